; VPROBE.COM: issues the video probe's interrupt 10h calls and writes, for
; each, the four registers going in and coming out (AX BX CX DX, 16 bytes a
; call), then the BIOS data bytes 0040:0049 (mode), 004A (columns),
; 0084 (rows - 1) and 0063/0064 (CRT controller port): VPROBE.OUT.
; Registers the call does not set go in as 5A5Ah, so an answer shows.

        cpu     386
        org     100h

start:
        mov     si, calls
        mov     di, results
.next:
        cmp     si, calls_end
        jae     .bios
        mov     ax, [si]
        mov     bx, [si + 2]
        mov     cx, [si + 4]
        mov     dx, [si + 6]
        movsd
        movsd
        push    si
        push    di
        int     10h
        pop     di
        pop     si
        push    cs
        pop     es
        stosw
        mov     ax, bx
        stosw
        mov     ax, cx
        stosw
        mov     ax, dx
        stosw
        jmp     .next
.bios:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     al, [49h]
        stosb
        mov     al, [4Ah]
        stosb
        mov     al, [84h]
        stosb
        mov     ax, [63h]
        stosw
        pop     ds
        mov     dx, name_out
        mov     si, results
        mov     cx, di
        sub     cx, results
        call    write_file
        mov     ax, 4C00h
        int     21h

%include "write_file.inc"

calls:
        dw      0F00h, 5A5Ah, 5A5Ah, 5A5Ah      ; get mode
        dw      1A00h, 5A5Ah, 5A5Ah, 5A5Ah      ; display combination
        dw      1C00h, 5A5Ah, 0FFFFh, 5A5Ah     ; state buffer size
        dw      1200h, 5A32h, 5A5Ah, 5A5Ah      ; video addressing
        dw      1200h, 0FF10h, 0FFFFh, 5A5Ah    ; EGA information
calls_end:
name_out db 'VPROBE.OUT', 0
results:
