; SCREEN.COM: writes the shown text page (80x25 cells from B800h, or B000h
; in mode 7) to SCREEN.BIN.
        org     100h
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, name
        int     21h
        jc      fail
        mov     bx, ax
        mov     ah, 0Fh
        int     10h
        mov     dx, 0B800h
        cmp     al, 7
        jne     colour
        mov     dx, 0B000h
colour: mov     ds, dx
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        int     21h
        push    cs
        pop     ds
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h
name:   db      "SCREEN.BIN", 0
