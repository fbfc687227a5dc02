; FOSSIL.COM: a small resident FOSSIL driver for the tests, over the 16550
; UART of COM1 (3F8h, IRQ 4) as DOSBox emulates it. Received bytes and bytes
; to send go through two ring buffers filled and emptied by the UART's
; interrupt, so nothing is lost while the program under test is busy.
;
;   FOSSIL [/D] [/N]
;
; /D  the carrier bit of the port status is taken from DSR instead of DCD:
;     DOSBox's nullmodem holds DCD still and drops DSR when the TCP client
;     goes away.
; /N  a driver without the block write: 19h is not answered (the registers
;     come back as they went).
;
; Functions (AH), for port 0 (DX = 0000h) only; other ports go to the
; interrupt's previous owner:
;   00h line settings (AL: rate, parity, stop bits, data bits) -> AX status
;   01h send AL, waiting for room                                -> AX status
;   02h receive, waiting for a byte                              -> AX byte
;   03h port status                                              -> AX status
;   04h initialise: DTR up, interrupts on        -> AX 1954h, BL 1Bh, BH 5
;   05h deinitialise: the UART's interrupts off (DTR as it is)
;   06h DTR: AL 1 raise, 0 lower
;   08h wait until everything is sent
;   09h purge the output buffer
;   0Ah purge the input buffer
;   0Bh send AL if there is room                         -> AX 1 sent, 0 not
;   0Ch next byte without taking it                      -> AX byte or FFFFh
;   19h send CX bytes from ES:DI, as many as fit          -> AX bytes taken
;   1Bh driver information: CX bytes of it to ES:DI       -> AX bytes given
; Status word: AH bit 0 data waiting, bit 1 overrun, bit 5 room in the
; output buffer, bit 6 output buffer and UART empty; AL bit 7 carrier, bit 3
; always set.

        cpu     386
        org     100h

UART            equ 3F8h
RBR             equ UART + 0
THR             equ UART + 0
IER             equ UART + 1
IIR             equ UART + 2
FCR             equ UART + 2
LCR             equ UART + 3
MCR             equ UART + 4
LSR             equ UART + 5
MSR             equ UART + 6
IRQ_VECTOR      equ 0Ch
IRQ_MASK        equ 10h

RX_SIZE         equ 2048            ; powers of two
TX_SIZE         equ 512

start:
        jmp     install

; ---- resident part ---------------------------------------------------------

old14           dd 0
old_irq         dd 0
carrier_bit     db 80h              ; MSR bit taken as the carrier
initialised     db 0
overrun         db 0
line_byte       db 0E3h
rx_head         dw 0                ; next byte to take
rx_count        dw 0
tx_head         dw 0
tx_count        dw 0
ident           db "Tests' FOSSIL for COM1", 0

info:                               ; the 1Bh structure
info_size       dw info_end - info
info_major      db 5
info_minor      db 0
info_ident      dd 0
info_ibufr      dw RX_SIZE
info_ifree      dw 0
info_obufr      dw TX_SIZE
info_ofree      dw 0
info_width      db 80
info_height     db 25
info_baud       db 0
info_end:

rx_buffer       times RX_SIZE db 0
tx_buffer       times TX_SIZE db 0

; The UART's interrupt: every received byte into the ring (counted as an
; overrun when it is full), the next byte to send out when the transmitter
; is empty, its transmit interrupt off once there is nothing left.
irq_handler:
        push    ax
        push    bx
        push    dx
        push    ds
        push    cs
        pop     ds
.again:
        mov     dx, LSR
        in      al, dx
        test    al, 01h
        jz      .send
        mov     dx, RBR
        in      al, dx
        cmp     word [rx_count], RX_SIZE
        jb      .store
        mov     byte [overrun], 1
        jmp     .again
.store:
        mov     bx, [rx_head]
        add     bx, [rx_count]
        and     bx, RX_SIZE - 1
        mov     [rx_buffer + bx], al
        inc     word [rx_count]
        jmp     .again
.send:
        test    al, 20h
        jz      .check
        call    send_next
.check:
        mov     dx, IIR
        in      al, dx
        test    al, 01h
        jz      .again
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     dx
        pop     bx
        pop     ax
        iret

; With the transmitter empty: the next byte out, or its interrupt off.
; DS = CS, interrupts off.
send_next:
        push    ax
        push    bx
        push    dx
        cmp     word [tx_count], 0
        je      .idle
        mov     bx, [tx_head]
        mov     al, [tx_buffer + bx]
        inc     bx
        and     bx, TX_SIZE - 1
        mov     [tx_head], bx
        dec     word [tx_count]
        mov     dx, THR
        out     dx, al
        mov     al, 03h             ; received data and transmitter empty
        jmp     .ier
.idle:
        mov     al, 01h
.ier:
        mov     dx, IER
        out     dx, al
        pop     dx
        pop     bx
        pop     ax
        ret

; Puts AL into the output ring and starts the transmitter when it is idle;
; CF set when there is no room. DS = CS.
queue_byte:
        cli
        cmp     word [tx_count], TX_SIZE
        jae     .full
        push    bx
        mov     bx, [tx_head]
        add     bx, [tx_count]
        and     bx, TX_SIZE - 1
        mov     [tx_buffer + bx], al
        inc     word [tx_count]
        pop     bx
        call    kick
        sti
        clc
        ret
.full:
        sti
        stc
        ret

; Starts sending when the transmitter is empty. Interrupts off, DS = CS.
kick:
        push    ax
        push    dx
        mov     dx, LSR
        in      al, dx
        test    al, 20h
        jz      .busy
        call    send_next
        jmp     .done
.busy:
        mov     al, 03h
        mov     dx, IER
        out     dx, al
.done:
        pop     dx
        pop     ax
        ret

; AX := the port status word.
status:
        push    dx
        xor     ax, ax
        cmp     word [rx_count], 0
        je      .no_data
        or      ah, 01h
.no_data:
        cmp     byte [overrun], 0
        je      .no_overrun
        or      ah, 02h
.no_overrun:
        cmp     word [tx_count], TX_SIZE
        jae     .full
        or      ah, 20h
.full:
        cmp     word [tx_count], 0
        jne     .sending
        push    ax
        mov     dx, LSR
        in      al, dx
        test    al, 40h
        pop     ax
        jz      .sending
        or      ah, 40h
.sending:
        push    ax
        mov     dx, MSR
        in      al, dx
        test    al, [carrier_bit]
        pop     ax
        jz      .no_carrier
        or      al, 80h
.no_carrier:
        or      al, 08h
        pop     dx
        ret

int14_handler:
        test    dx, dx
        jnz     .chain
        cmp     ah, 1Bh
        ja      .chain
        push    ds
        push    cs
        pop     ds
        mov     [saved_bx], bx
        movzx   bx, ah
        shl     bx, 1
        mov     bx, [functions + bx]
        mov     [target], bx
        mov     bx, [saved_bx]
        cmp     word [target], 0
        je      .unknown
        call    [target]
.unknown:
        pop     ds
        iret
.chain:
        jmp     far [cs:old14]

saved_bx        dw 0
target          dw 0

functions:
        dw      f_line, f_send, f_receive, f_status, f_init, f_deinit, f_dtr, 0
        dw      f_flush, f_purge_out, f_purge_in, f_send_nowait, f_peek, 0, 0, 0
        dw      0, 0, 0, 0, 0, 0, 0, 0
        dw      0, f_write_block, 0, f_info

; 00h: AL bits 7-5 the rate, bits 4-0 the line control register's own.
f_line:
        push    bx
        push    cx
        push    dx
        mov     [line_byte], al
        mov     cl, al
        movzx   bx, al
        shr     bx, 5
        shl     bx, 1
        mov     bx, [divisors + bx]
        cli
        mov     dx, LCR
        mov     al, 80h
        out     dx, al
        mov     dx, UART
        mov     al, bl
        out     dx, al
        inc     dx
        mov     al, bh
        out     dx, al
        mov     dx, LCR
        mov     al, cl
        and     al, 1Fh
        out     dx, al
        sti
        pop     dx
        pop     cx
        pop     bx
        jmp     status

divisors:       dw 6, 3, 384, 192, 96, 48, 24, 12   ; 19200 38400 300 ... 9600

f_send:
.wait:
        call    queue_byte
        jnc     status
        sti
        jmp     .wait

f_receive:
        sti
        cmp     word [rx_count], 0
        je      f_receive
        cli
        push    bx
        mov     bx, [rx_head]
        movzx   ax, byte [rx_buffer + bx]
        inc     bx
        and     bx, RX_SIZE - 1
        mov     [rx_head], bx
        dec     word [rx_count]
        pop     bx
        sti
        ret

f_status:
        jmp     status

f_init:
        push    dx
        cli
        mov     dx, FCR
        mov     al, 07h             ; FIFOs on and cleared
        out     dx, al
        mov     dx, MCR
        mov     al, 0Bh             ; DTR, RTS, OUT2 (the interrupt line)
        out     dx, al
        mov     dx, LSR             ; clear what is pending
        in      al, dx
        mov     dx, MSR
        in      al, dx
        mov     dx, RBR
        in      al, dx
        mov     dx, IER
        mov     al, 01h
        out     dx, al
        in      al, 21h
        and     al, ~IRQ_MASK
        out     21h, al
        mov     byte [initialised], 1
        sti
        pop     dx
        mov     ax, 1954h
        mov     bx, 051Bh
        ret

f_deinit:
        push    dx
        mov     dx, IER
        xor     al, al
        out     dx, al
        mov     byte [initialised], 0
        pop     dx
        ret

f_dtr:
        push    dx
        mov     ah, al
        mov     dx, MCR
        in      al, dx
        and     al, ~01h
        test    ah, ah
        jz      .set
        or      al, 01h
.set:
        out     dx, al
        pop     dx
        ret

f_flush:
        sti
        cmp     word [tx_count], 0
        jne     f_flush
        push    dx
.shift:
        mov     dx, LSR
        in      al, dx
        test    al, 40h
        jz      .shift
        pop     dx
        ret

f_purge_out:
        cli
        mov     word [tx_count], 0
        sti
        ret

f_purge_in:
        cli
        mov     word [rx_count], 0
        mov     byte [overrun], 0
        sti
        ret

f_send_nowait:
        call    queue_byte
        mov     ax, 0
        jc      .not
        inc     ax
.not:
        ret

f_peek:
        cli
        mov     ax, 0FFFFh
        cmp     word [rx_count], 0
        je      .none
        push    bx
        mov     bx, [rx_head]
        movzx   ax, byte [rx_buffer + bx]
        pop     bx
.none:
        sti
        ret

; 19h: CX bytes from ES:DI, as many as the output ring takes.
f_write_block:
        push    bx
        xor     bx, bx
.next:
        cmp     bx, cx
        jae     .done
        mov     al, [es:bx + di]
        call    queue_byte
        jc      .done
        inc     bx
        jmp     .next
.done:
        mov     ax, bx
        pop     bx
        ret

; 1Bh: the information structure, with the free space of the moment.
f_info:
        push    cx
        push    si
        push    di
        cli
        mov     ax, RX_SIZE
        sub     ax, [rx_count]
        mov     [info_ifree], ax
        mov     ax, TX_SIZE
        sub     ax, [tx_count]
        mov     [info_ofree], ax
        sti
        mov     al, [line_byte]
        mov     [info_baud], al
        mov     word [info_ident], ident
        mov     [info_ident + 2], cs
        cmp     cx, info_end - info
        jbe     .size
        mov     cx, info_end - info
.size:
        mov     ax, cx
        mov     si, info
        cld
        rep     movsb
        pop     di
        pop     si
        pop     cx
        ret

resident_end:

; ---- installation ----------------------------------------------------------

install:
        mov     si, 81h
.scan:
        lodsb
        cmp     al, 0Dh
        je      .hook
        cmp     al, '/'
        jne     .scan
        lodsb
        and     al, 0DFh
        cmp     al, 'D'
        jne     .not_d
        mov     byte [carrier_bit], 20h
        jmp     .scan
.not_d:
        cmp     al, 'N'
        jne     .scan
        mov     word [functions + 19h * 2], 0
        jmp     .scan
.hook:
        mov     ax, 3514h
        int     21h
        mov     [old14], bx
        mov     [old14 + 2], es
        mov     ax, 3500h + IRQ_VECTOR
        int     21h
        mov     [old_irq], bx
        mov     [old_irq + 2], es
        mov     dx, int14_handler
        mov     ax, 2514h
        int     21h
        mov     dx, irq_handler
        mov     ax, 2500h + IRQ_VECTOR
        int     21h
        mov     dx, installed
        mov     ah, 09h
        int     21h
        mov     dx, (resident_end - start + 100h + 15) / 16
        mov     ax, 3100h
        int     21h

installed       db "FOSSIL: COM1 resident", 0Dh, 0Ah, "$"
