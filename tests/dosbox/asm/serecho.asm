; SERECHO.COM: exercises the FOSSIL driver on port 0 the way a door would.
; Initialises it (04h, with a ^C counter), sets 38400 8N1 (00h), writes the
; driver information (1Bh) to C:\ECHO.OUT, sends "READY" CR LF as one block
; (19h) once the first byte has come from the other side (DOSBox's
; nullmodem drops what is sent before a client has connected, and says
; nothing when one does), then sends back every byte it receives (0Ch peek, 02h receive, 01h
; send) until:
;   'Q' arrives         -> "BYE" CR LF sent (19h), all of it out (08h), exit 0
;   the carrier is gone -> exit 1 (03h, AL bit 7)
;   nothing for 20 s    -> exit 2
; An answer of 04h other than 1954h ends it at once with exit 3. Before it
; starts, the input buffer is purged (0Ah).

        cpu     386
        org     100h

IDLE_TICKS      equ 364             ; 20 s

start:
        mov     ah, 04h
        mov     bx, 4F50h
        mov     cx, counter
        xor     dx, dx
        int     14h
        cmp     ax, 1954h
        je      .found
        mov     ax, 4C03h
        int     21h
.found:
        mov     ax, 0023h
        xor     dx, dx
        int     14h
        mov     ah, 0Ah
        xor     dx, dx
        int     14h

        mov     ah, 1Bh
        mov     cx, info_size
        mov     di, info
        xor     dx, dx
        int     14h
        mov     [info_given], ax
        mov     dx, name_out
        mov     si, info_given
        mov     cx, 2 + info_size
        call    write_file

.greet:
        call    restart_idle
.first:
        mov     ah, 0Ch
        xor     dx, dx
        int     14h
        cmp     ax, 0FFFFh
        jne     .caller
        call    idle_over
        jc      .idle
        jmp     .first
.caller:
        mov     ah, 02h
        xor     dx, dx
        int     14h
        mov     si, ready
        mov     cx, ready_len
        call    send_block
        call    restart_idle

.loop:
        mov     ah, 03h
        xor     dx, dx
        int     14h
        test    al, 80h
        jz      .no_carrier
        mov     ah, 0Ch
        xor     dx, dx
        int     14h
        cmp     ax, 0FFFFh
        jne     .byte
        call    idle_over
        jc      .idle
        jmp     .loop
.byte:
        mov     ah, 02h
        xor     dx, dx
        int     14h
        cmp     al, 'Q'
        je      .quit
        mov     ah, 01h
        xor     dx, dx
        int     14h
        call    restart_idle
        jmp     .loop

.quit:
        mov     si, bye
        mov     cx, bye_len
        call    send_block
        mov     ah, 08h
        xor     dx, dx
        int     14h
        mov     ax, 4C00h
        int     21h
.no_carrier:
        mov     ax, 4C01h
        int     21h
.idle:
        mov     ax, 4C02h
        int     21h

; CX bytes at DS:SI through 19h, again until the driver took them all.
send_block:
        push    ds
        pop     es
.more:
        jcxz    .done
        mov     di, si
        mov     ah, 19h
        xor     dx, dx
        int     14h
        add     si, ax
        sub     cx, ax
        jmp     .more
.done:
        ret

restart_idle:
        push    es
        push    ax
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        mov     [idle_start], ax
        pop     ax
        pop     es
        ret

; CF set once IDLE_TICKS have passed since restart_idle.
idle_over:
        push    es
        push    ax
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        sub     ax, [idle_start]
        cmp     ax, IDLE_TICKS
        cmc
        pop     ax
        pop     es
        ret

%include "write_file.inc"

counter         db 0
idle_start      dw 0
name_out        db "C:\ECHO.OUT", 0
ready           db "READY", 0Dh, 0Ah
ready_len       equ $ - ready
bye             db "BYE", 0Dh, 0Ah
bye_len         equ $ - bye
info_given      dw 0
info            times 19 db 0
info_size       equ $ - info
