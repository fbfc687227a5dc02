; SCREEN.COM: fills the text page straight in video memory with a pattern
; the tests compute as well, then puts the cursor at column 10, row 5
; (0-based). Cell (row r, column c): character 'A' + (r * 3 + c) mod 26,
; attribute (r * 16 + c) mod 256. Option 50: first switch a VGA to 50 rows
; (8x8 font). Mode 7 writes B000h, any other mode B800h.

        cpu     386
        org     100h

start:
        cmp     byte [80h], 0
        je      .rows_done
        cmp     word [82h], '50'
        jne     .rows_done
        mov     ax, 1112h
        xor     bl, bl
        int     10h
.rows_done:
        mov     ax, 40h
        mov     es, ax
        mov     cl, [es:84h]
        inc     cl
        cmp     cl, 25
        jae     .rows
        mov     cl, 25
.rows:
        mov     ch, [es:4Ah]            ; columns
        mov     bx, 0B800h
        cmp     byte [es:49h], 7
        jne     .seg
        mov     bx, 0B000h
.seg:
        mov     es, bx
        xor     di, di
        xor     dh, dh                  ; row
.row:
        xor     dl, dl                  ; column
.cell:
        movzx   ax, dh
        imul    ax, 3
        add     al, dl
        adc     ah, 0
        mov     bl, 26
        div     bl
        mov     al, ah
        add     al, 'A'
        mov     ah, dh
        shl     ah, 4
        add     ah, dl
        stosw
        inc     dl
        cmp     dl, ch
        jb      .cell
        inc     dh
        cmp     dh, cl
        jb      .row

        mov     ah, 02h
        xor     bh, bh
        mov     dx, 050Ah
        int     10h
        mov     ax, 4C00h
        int     21h
