; LINGER.COM: run after a program that used the FOSSIL line, before DOSBox
; quits. Waits until the driver has sent everything (08h on port 0), then
; five timer ticks more: DOSBox's nullmodem gathers bytes for a few
; milliseconds before it hands them to the TCP connection, and what it still
; holds when DOSBox quits is lost.

        cpu     386
        org     100h

        mov     ah, 08h
        xor     dx, dx
        int     14h
        mov     ax, 40h
        mov     es, ax
        mov     bx, [es:6Ch]
.wait:
        sti
        hlt
        mov     ax, [es:6Ch]
        sub     ax, bx
        cmp     ax, 5
        jb      .wait
        mov     ax, 4C00h
        int     21h
