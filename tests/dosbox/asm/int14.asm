; INT14.COM: makes five FOSSIL calls on int 14h and writes, for each, the
; AX and BX of the answer to INT14.OUT (20 bytes).
;   1. AH=04h init, BX=4F50h, DX=0000h, ES:CX = a counter byte here
;   2. AH=00h line settings, AL=E3h, DX=0001h
;   3. AH=03h status, DX=0000h
;   4. AH=0Ch peek, DX=0000h
;   5. AH=19h write block, CX=0003h, ES:DI = three bytes here, DX=0000h

        cpu     386
        org     100h

start:
        mov     di, answers
        mov     ah, 04h
        mov     bx, 4F50h
        mov     cx, counter
        xor     dx, dx
        call    call14
        mov     ax, 00E3h
        mov     dx, 0001h
        call    call14
        mov     ah, 03h
        xor     dx, dx
        call    call14
        mov     ah, 0Ch
        xor     dx, dx
        call    call14
        mov     ah, 19h
        mov     cx, 3
        xor     dx, dx
        push    di
        mov     di, block
        int     14h
        pop     di
        call    store
        mov     dx, name_out
        mov     si, answers
        mov     cx, 20
        call    write_file
        mov     ax, 4C00h
        int     21h

call14:
        push    di
        int     14h
        pop     di
store:
        push    cs
        pop     es
        stosw
        mov     ax, bx
        stosw
        ret

%include "write_file.inc"

name_out db 'INT14.OUT', 0
counter  db 0
block    db 'ATZ'
answers:
