; KEYECHO.COM: reads keys through int 16h until Esc and writes every word it
; got to KEYS.OUT: for each key the word a look (01h/11h) showed, then the
; word the read (00h/10h) returned. Printable keys are echoed with int 10h.
; Options: /E enhanced functions 10h/11h; /R read without looking first.
; A Ctrl-Break (int 1Bh) seen after a read ends it with exit code 255.

        cpu     386
        org     100h

start:
        mov     si, 81h
.option:
        lodsb
        cmp     al, 0Dh
        je      .options_done
        cmp     al, '/'
        jne     .option
        lodsb
        and     al, 0DFh
        cmp     al, 'E'
        jne     .not_e
        mov     byte [look_fn], 11h
        mov     byte [read_fn], 10h
        jmp     .option
.not_e:
        cmp     al, 'R'
        jne     .option
        mov     byte [no_look], 1
        jmp     .option
.options_done:
        mov     ax, 351Bh
        int     21h
        mov     [old1b], bx
        mov     [old1b + 2], es
        push    cs
        pop     es
        mov     dx, on_break
        mov     ax, 251Bh
        int     21h

        mov     di, words
.next:
        cmp     byte [no_look], 0
        jne     .read
.look:
        mov     ah, [look_fn]
        int     16h
        jz      .look
        stosw
.read:
        mov     ah, [read_fn]
        int     16h
        stosw
        cmp     byte [broken], 0
        jne     .broken
        cmp     ax, 011Bh
        je      .done
        cmp     al, 20h
        jb      .next
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     .next

.broken:
        mov     byte [code], 255
.done:
        push    ds
        lds     dx, [old1b]
        mov     ax, 251Bh
        int     21h
        pop     ds
        mov     dx, name_out
        mov     si, words
        mov     cx, di
        sub     cx, words
        call    write_file
        mov     al, [code]
        mov     ah, 4Ch
        int     21h

on_break:
        mov     byte [cs:broken], 1
        iret

%include "write_file.inc"

name_out db 'KEYS.OUT', 0
look_fn  db 01h
read_fn  db 00h
no_look  db 0
broken   db 0
code     db 0
old1b    dd 0
words:
