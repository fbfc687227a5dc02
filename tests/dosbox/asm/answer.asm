; ANSWER.COM: what a BBS does on the line before it starts the door, for
; the tests. Initialises the FOSSIL driver on port 0 (04h), waits up to 20 s
; for the caller's first byte (DOSBox's nullmodem says nothing when a client
; connects, and drops what is sent before), then:
;   /T  as a telnet host: sends IAC WILL ECHO and IAC WILL SGA, so that the
;       caller's client sends each key as it is typed and shows only what
;       comes back, and takes in the client's answers for half a second;
; and empties the input buffer (0Ah). Exit code 0, or 1 when nobody called.

        cpu     386
        org     100h

WAIT_TICKS      equ 364
TELNET_TICKS    equ 9

start:
        mov     ah, 04h
        xor     bx, bx
        xor     dx, dx
        int     14h
        mov     si, 81h
.scan:
        lodsb
        cmp     al, 0Dh
        je      .wait
        cmp     al, '/'
        jne     .scan
        lodsb
        and     al, 0DFh
        cmp     al, 'T'
        jne     .scan
        mov     byte [telnet], 1
        jmp     .scan

.wait:
        call    now
        mov     [since], ax
.poll:
        mov     ah, 0Ch
        xor     dx, dx
        int     14h
        cmp     ax, 0FFFFh
        jne     .caller
        call    now
        sub     ax, [since]
        cmp     ax, WAIT_TICKS
        jb      .poll
        mov     ax, 4C01h
        int     21h

.caller:
        cmp     byte [telnet], 0
        je      .purge
        push    ds
        pop     es
        mov     ah, 19h
        mov     cx, will_len
        mov     di, will
        xor     dx, dx
        int     14h
        call    now
        mov     [since], ax
.answers:
        call    now
        sub     ax, [since]
        cmp     ax, TELNET_TICKS
        jb      .answers
.purge:
        mov     ah, 0Ah
        xor     dx, dx
        int     14h
        mov     ax, 4C00h
        int     21h

now:
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        pop     es
        ret

telnet          db 0
since           dw 0
will            db 0FFh, 0FBh, 01h, 0FFh, 0FBh, 03h
will_len        equ $ - will
