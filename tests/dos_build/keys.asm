; KEYS.COM: puts the command tail's bytes into the BIOS keyboard buffer
; (int 16h AH=05h), '~' standing for Enter and '@' for Ctrl-C. The buffer
; holds 15 keys.
        org     100h
        mov     si, 81h
        xor     ch, ch
        mov     cl, [80h]
        jcxz    done
skip:   cmp     byte [si], ' '          ; the blank DOS puts before the tail
        jne     next
        inc     si
        dec     cx
        jnz     skip
        jmp     done
next:   lodsb
        mov     ah, 0
        cmp     al, '~'
        jne     ctrlc
        mov     ax, 1C0Dh
ctrlc:  cmp     al, '@'
        jne     store
        mov     ax, 2E03h
store:  push    cx
        mov     cx, ax
        mov     ah, 05h
        int     16h
        pop     cx
        loop    next
done:   mov     ax, 4C00h
        int     21h
