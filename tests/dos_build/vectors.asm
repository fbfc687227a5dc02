; VECTORS.COM: appends the int 1Bh, 23h and 24h vectors (segment:offset in
; hex) as one line to VECTORS.TXT.
        org     100h
        mov     ax, 3D01h               ; open for writing
        mov     dx, name
        int     21h
        jnc     opened
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      fail
opened: mov     [handle], ax
        mov     bx, ax
        mov     ax, 4202h               ; to the end
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     di, line
        mov     al, 1Bh
        call    vector
        mov     al, 23h
        call    vector
        mov     al, 24h
        call    vector
        mov     ax, 0A0Dh
        stosw
        mov     cx, di
        sub     cx, line
        mov     bx, [handle]
        mov     dx, line
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

; AL = vector number; writes "SSSS:OOOO " at DI.
vector: mov     ah, 35h
        int     21h                     ; ES:BX = the vector
        mov     dx, es
        push    cs
        pop     es
        mov     ax, dx
        call    hex4
        mov     al, ':'
        stosb
        mov     ax, bx
        call    hex4
        mov     al, ' '
        stosb
        ret

; AX as four hex digits at DI.
hex4:   mov     cx, 4
.next:  rol     ax, 4
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .digit
        add     al, 7
.digit: stosb
        pop     ax
        loop    .next
        ret

name:   db      "VECTORS.TXT", 0
handle: dw      0
line:   times 40 db 0
