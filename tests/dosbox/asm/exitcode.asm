; EXITCODE.COM n: ends with exit code n (decimal, 0..255).

        cpu     386
        org     100h

start:
        mov     si, 81h
        xor     bx, bx
.digit:
        lodsb
        cmp     al, ' '
        je      .digit
        sub     al, '0'
        jb      .done
        cmp     al, 9
        ja      .done
        imul    bx, 10
        movzx   ax, al
        add     bx, ax
        jmp     .digit
.done:
        mov     al, bl
        mov     ah, 4Ch
        int     21h
