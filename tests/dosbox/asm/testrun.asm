; TESTRUN.COM: runs one DOS program under test inside DOSBox, standing in
; for the person at the keyboard and recording what the run left behind.
;
;   TESTRUN [/F | /P] [/W] program [arguments]
;
; Keys come from C:\TR_KEYS.BIN, a run of 16-bit little-endian words as
; int 16h returns them (ASCII in the low byte, scan code in the high byte,
; so extended keys are words such as 4800h for Up). Two words are commands:
;   FFFFh  dump the text page now (to C:\TR_SCR1.BIN .. TR_SCR4.BIN)
;   FFFEh  Ctrl-Break: int 1Bh is issued as the BIOS keyboard handler
;          would, and the key word 0000h the BIOS stores for it is served
; Int 16h functions 00h/10h read a key and 01h/11h look at the next one;
; the other functions go to the BIOS. When the child wants a key and none
; is left (a read, or 1000 looks in a row at an empty queue), the child is
; ended with exit code 0F9h and the run is marked as out of keys. With /W
; looks at an empty queue never end it (its keys come from elsewhere, such
; as the serial line); a read still does.
;
; /F  int 14h stand-in for a FOSSIL driver: function 04h answers AX=1954h,
;     BX=051Bh; the port status functions answer AX=6080h; every call is
;     logged. /P logs every int 14h call and passes it on to the BIOS.
;
; After the child ends (C:\ is the scratch directory of the test):
;   C:\TR_EXIT.TXT   "exit <code> <type> <keys out 0/1> <keys served>"
;                    from int 21h AH=4Dh, or "exec-error <DOS error>"
;   C:\TR_SCRN.BIN   the text page at the end
;   C:\TR_INT14.BIN  with /F or /P: 32 bytes a call, 16 words: AX BX CX DX
;                    SI DI BP DS ES FL going in, AX BX CX DX ES FL coming out
; A dump is an 8-byte header (mode, columns, rows, cursor column, cursor
; row, page, 0, 0; cursor 0-based) and then rows x columns cells of two
; bytes (character, attribute) as the page holds them.
;
; The whole interrupt vector table is put back as it was when the child
; started, so whatever the child hooked and did not unhook is undone.

        cpu     386
        org     100h

KEYS_OUT_CODE   equ 0F9h
EMPTY_LOOKS     equ 1000
MAX_KEYS        equ 2048
MAX_DUMPS       equ 4
DUMP_SIZE       equ 8 + 50 * 80 * 2
MAX_CALLS       equ 128
CALL_SIZE       equ 32

start:
        mov     sp, stack_top
        ; keep only this program's own block, so the child gets the rest
        mov     bx, image_end + 15
        shr     bx, 4
        mov     ah, 4Ah
        int     21h

        call    parse_command_line
        jc      usage

        call    load_keys

        ; hook int 16h (and int 14h when asked)
        mov     ax, 3516h
        int     21h
        mov     [old16], bx
        mov     [old16 + 2], es
        mov     dx, int16_handler
        mov     ax, 2516h
        int     21h
        cmp     byte [fossil_mode], 0
        je      .no14
        mov     ax, 3514h
        int     21h
        mov     [old14], bx
        mov     [old14 + 2], es
        mov     dx, int14_handler
        mov     ax, 2514h
        int     21h
.no14:
        push    cs
        pop     es

        ; the vectors as the child finds them, to put back afterwards
        call    save_vectors

        mov     [exec_block + 4], cs
        mov     [exec_block + 8], cs
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     dx, prog_name
        mov     bx, exec_block
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, bx
        mov     es, bx
        jnc     .ran
        mov     [exec_error], ax
        mov     byte [exec_failed], 1
        jmp     .after
.ran:
        mov     ah, 4Dh
        int     21h
        mov     [child_code], al
        mov     [child_type], ah
.after:
        call    restore_vectors
        ; our own hooks off again
        push    ds
        lds     dx, [old16]
        mov     ax, 2516h
        int     21h
        pop     ds
        cmp     byte [fossil_mode], 0
        je      .unhooked
        push    ds
        lds     dx, [old14]
        mov     ax, 2514h
        int     21h
        pop     ds
.unhooked:
        mov     di, final_dump
        call    dump_screen
        mov     dx, name_screen
        mov     si, final_dump
        mov     cx, DUMP_SIZE
        call    write_dump

        call    write_requested_dumps
        call    write_int14_log
        call    write_exit_file

        mov     al, [child_code]
        mov     ah, 4Ch
        int     21h

usage:
        mov     dx, usage_text
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

; ---------------------------------------------------------------- set-up

; Options, the program's name (ASCIIZ) and the child's command tail.
parse_command_line:
        mov     si, 81h
        movzx   cx, byte [80h]
        mov     bx, si
        add     bx, cx
        mov     byte [bx], 0Dh          ; the tail may lack its CR
.skip:
        call    skip_blanks
        cmp     byte [si], '/'
        jne     .name
        mov     al, [si + 1]
        and     al, 0DFh
        cmp     al, 'F'
        jne     .notf
        mov     byte [fossil_mode], 1
        jmp     .opt_done
.notf:
        cmp     al, 'W'
        jne     .notw
        mov     byte [wait_mode], 1
        jmp     .opt_done
.notw:
        cmp     al, 'P'
        jne     .bad
        mov     byte [fossil_mode], 2
.opt_done:
        add     si, 2
        jmp     .skip
.name:
        mov     di, prog_name
        mov     cx, 79
.copy_name:
        mov     al, [si]
        cmp     al, ' '
        jbe     .name_end
        mov     [di], al
        inc     si
        inc     di
        loop    .copy_name
.name_end:
        cmp     di, prog_name
        je      .bad
        mov     byte [di], 0
        ; the rest of the line, from the blank before the first argument
        mov     di, child_tail + 1
        xor     cx, cx
.copy_tail:
        mov     al, [si]
        cmp     al, 0Dh
        je      .tail_end
        cmp     cx, 126
        jae     .tail_end
        mov     [di], al
        inc     si
        inc     di
        inc     cx
        jmp     .copy_tail
.tail_end:
        mov     byte [di], 0Dh
        mov     [child_tail], cl
        clc
        ret
.bad:
        stc
        ret

skip_blanks:
        cmp     byte [si], ' '
        je      .next
        cmp     byte [si], 9
        jne     .done
.next:
        inc     si
        jmp     skip_blanks
.done:
        ret

; Reads C:\TR_KEYS.BIN into the key queue; a missing file is no keys.
load_keys:
        mov     dx, name_keys
        mov     ax, 3D00h
        int     21h
        jc      .none
        mov     bx, ax
        mov     dx, key_queue
        mov     cx, MAX_KEYS * 2
        mov     ah, 3Fh
        int     21h
        jc      .close
        shr     ax, 1
        mov     [key_count], ax
.close:
        mov     ah, 3Eh
        int     21h
.none:
        ret

save_vectors:
        push    ds
        push    es
        xor     si, si
        mov     ds, si
        push    cs
        pop     es
        mov     di, vector_copy
        call    copy_vectors
        pop     es
        pop     ds
        ret

restore_vectors:
        push    es
        xor     di, di
        mov     es, di
        mov     si, vector_copy
        call    copy_vectors
        pop     es
        ret

; The 256 vectors from DS:SI to ES:DI, with interrupts off.
copy_vectors:
        mov     cx, 512
        cld
        cli
        rep     movsw
        sti
        ret

; ---------------------------------------------------------------- int 16h

int16_handler:
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
        cmp     ah, 01h
        je      .look
        cmp     ah, 11h
        je      .look
        jmp     far [cs:old16]

.read:
        sti
        call    next_key
        jc      out_of_keys
        inc     word [cs:key_index]
        inc     word [cs:keys_served]
        mov     word [cs:empty_looks], 0
        iret

.look:
        sti
        push    bp
        mov     bp, sp                  ; [bp+2] IP, [bp+4] CS, [bp+6] flags
        call    next_key
        jc      .empty
        mov     word [cs:empty_looks], 0
        and     word [bp + 6], ~40h     ; ZF clear: a key is waiting
        pop     bp
        iret
.empty:
        cmp     byte [cs:wait_mode], 0
        jne     .no_key
        inc     word [cs:empty_looks]
        cmp     word [cs:empty_looks], EMPTY_LOOKS
        jae     out_of_keys
.no_key:
        or      word [bp + 6], 40h      ; ZF set: no key
        pop     bp
        iret

; The child asked for a key that will never come: end it.
out_of_keys:
        mov     byte [cs:keys_out], 1
        mov     ax, 4C00h + KEYS_OUT_CODE
        int     21h

; AX := the next key word, acting on the command words before it; CF set
; when the queue is empty.
next_key:
        push    bx
.again:
        mov     bx, [cs:key_index]
        cmp     bx, [cs:key_count]
        jae     .none
        shl     bx, 1
        mov     ax, [cs:key_queue + bx]
        cmp     ax, 0FFFFh
        je      .dump
        cmp     ax, 0FFFEh
        je      .break
        pop     bx
        clc
        ret
.none:
        pop     bx
        stc
        ret
.dump:
        inc     word [cs:key_index]
        call    request_dump
        jmp     .again
.break:
        mov     word [cs:key_queue + bx], 0     ; what the BIOS stores for it
        int     1Bh
        jmp     .again

request_dump:
        push    ax
        push    di
        mov     al, [cs:dump_count]
        cmp     al, MAX_DUMPS
        jae     .full
        movzx   ax, al
        push    dx
        mov     di, DUMP_SIZE
        mul     di
        pop     dx
        add     ax, requested_dumps
        mov     di, ax
        call    dump_screen
        inc     byte [cs:dump_count]
.full:
        pop     di
        pop     ax
        ret

; ---------------------------------------------------------------- screen

; Copies the shown text page to CS:DI (header, then the cells).
dump_screen:
        push    ax
        push    bx
        push    cx
        push    si
        push    ds
        push    es
        push    cs
        pop     es
        mov     ax, 40h
        mov     ds, ax
        cld
        mov     al, [49h]               ; mode
        mov     [es:di], al
        mov     ax, [4Ah]               ; columns
        cmp     ax, 80
        jbe     .cols
        mov     ax, 80
.cols:
        mov     [es:di + 1], al
        mov     cl, [84h]               ; rows - 1, where the BIOS keeps it
        inc     cl
        cmp     cl, 25
        jb      .rows25
        cmp     cl, 50
        jbe     .rows
.rows25:
        mov     cl, 25
.rows:
        mov     [es:di + 2], cl
        movzx   bx, byte [62h]          ; page
        and     bx, 7
        mov     [es:di + 5], bl
        shl     bx, 1
        mov     bx, [50h + bx]          ; cursor: column, row
        mov     [es:di + 3], bx
        mov     word [es:di + 6], 0
        mul     cl                      ; cells = columns * rows
        mov     cx, ax
        mov     si, [4Eh]               ; page start
        cmp     byte [49h], 7
        mov     ax, 0B800h
        jne     .seg
        mov     ax, 0B000h
.seg:
        add     di, 8
        mov     ds, ax
        rep     movsw
        pop     es
        pop     ds
        pop     si
        pop     cx
        pop     bx
        pop     ax
        ret

; ---------------------------------------------------------------- int 14h

int14_handler:
        mov     [cs:caller_di], di
        mov     di, [cs:call_count]
        inc     word [cs:call_count]
        cmp     di, MAX_CALLS
        jae     .unlogged
        shl     di, 5
        add     di, call_log
        mov     [cs:di], ax
        mov     [cs:di + 2], bx
        mov     [cs:di + 4], cx
        mov     [cs:di + 6], dx
        mov     [cs:di + 8], si
        mov     [cs:di + 12], bp
        mov     [cs:di + 14], ds
        mov     [cs:di + 16], es
        push    bp
        mov     bp, sp                  ; [bp+2] IP, [bp+4] CS, [bp+6] flags
        push    ax
        mov     ax, [cs:caller_di]
        mov     [cs:di + 10], ax
        mov     ax, [bp + 6]
        mov     [cs:di + 18], ax
        pop     ax
        pop     bp
        jmp     .slot
.unlogged:
        xor     di, di                  ; no slot
.slot:
        mov     [cs:call_slot], di
        mov     di, [cs:caller_di]
        cmp     byte [cs:fossil_mode], 2
        je      .pass
        call    fossil_answer
        jmp     .answered
.pass:
        pushf
        call    far [cs:old14]
.answered:
        pushf
        pop     word [cs:answer_flags]
        push    di
        mov     di, [cs:call_slot]
        or      di, di
        jz      .done
        mov     [cs:di + 20], ax
        mov     [cs:di + 22], bx
        mov     [cs:di + 24], cx
        mov     [cs:di + 26], dx
        mov     [cs:di + 28], es
        push    ax
        mov     ax, [cs:answer_flags]
        mov     [cs:di + 30], ax
        pop     ax
.done:
        pop     di
        iret

; What a FOSSIL driver with no line attached answers.
fossil_answer:
        cmp     ah, 04h
        jne     .status
        mov     ax, 1954h
        mov     bx, 051Bh
        ret
.status:
        cmp     ah, 00h
        je      .port
        cmp     ah, 03h
        je      .port
        cmp     ah, 0Ch
        je      .nothing
        cmp     ah, 0Dh
        je      .nothing
        xor     ax, ax
        ret
.port:
        mov     ax, 6080h               ; transmitter empty, carrier
        ret
.nothing:
        mov     ax, 0FFFFh
        ret

; ---------------------------------------------------------------- results

write_dump:
%include "write_file.inc"

write_requested_dumps:
        xor     cx, cx
        mov     si, requested_dumps
.next:
        cmp     cl, [dump_count]
        jae     .done
        push    cx
        push    si
        mov     al, cl
        add     al, '1'
        mov     [name_request + 9], al
        mov     dx, name_request
        mov     cx, DUMP_SIZE
        call    write_file
        pop     si
        pop     cx
        add     si, DUMP_SIZE
        inc     cx
        jmp     .next
.done:
        ret

write_int14_log:
        cmp     byte [fossil_mode], 0
        je      .done
        mov     cx, [call_count]
        cmp     cx, MAX_CALLS
        jbe     .count
        mov     cx, MAX_CALLS
.count:
        shl     cx, 5
        mov     dx, name_int14
        mov     si, call_log
        call    write_file
.done:
        ret

write_exit_file:
        mov     di, text_buffer
        cmp     byte [exec_failed], 0
        je      .exit
        mov     si, word_exec_error
        call    append_text
        mov     ax, [exec_error]
        call    append_number
        jmp     .write
.exit:
        mov     si, word_exit
        call    append_text
        movzx   ax, byte [child_code]
        call    append_number
        mov     byte [di], ' '
        inc     di
        movzx   ax, byte [child_type]
        call    append_number
        mov     byte [di], ' '
        inc     di
        movzx   ax, byte [keys_out]
        call    append_number
        mov     byte [di], ' '
        inc     di
        mov     ax, [keys_served]
        call    append_number
.write:
        mov     word [di], 0A0Dh
        add     di, 2
        mov     cx, di
        sub     cx, text_buffer
        mov     dx, name_exit
        mov     si, text_buffer
        jmp     write_file

; Copies the zero-ended text at SI to DI.
append_text:
        lodsb
        or      al, al
        jz      .done
        stosb
        jmp     append_text
.done:
        ret

; AX in decimal at DI.
append_number:
        mov     bx, 10
        xor     cx, cx
.digits:
        xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .digits
.put:
        pop     ax
        add     al, '0'
        stosb
        loop    .put
        ret

; ---------------------------------------------------------------- data

usage_text      db 'usage: TESTRUN [/F|/P] program [arguments]', 13, 10, '$'
name_keys       db 'C:\TR_KEYS.BIN', 0
name_screen     db 'C:\TR_SCRN.BIN', 0
name_request    db 'C:\TR_SCR1.BIN', 0
name_int14      db 'C:\TR_INT14.BIN', 0
name_exit       db 'C:\TR_EXIT.TXT', 0
word_exit       db 'exit ', 0
word_exec_error db 'exec-error ', 0

fossil_mode     db 0            ; 0 none, 1 stand-in, 2 log and pass on
wait_mode       db 0            ; /W: an empty queue never ends the child
keys_out        db 0
exec_failed     db 0
child_code      db 0
child_type      db 0
dump_count      db 0
exec_error      dw 0
key_count       dw 0
key_index       dw 0
keys_served     dw 0
empty_looks     dw 0
call_count      dw 0
saved_sp        dw 0
caller_di       dw 0
call_slot       dw 0
answer_flags    dw 0
old16           dd 0
old14           dd 0
exec_block      dw 0, child_tail, 0, 5Ch, 0, 6Ch, 0

        section .bss
        alignb  2
prog_name       resb 80
child_tail      resb 128
text_buffer     resb 64
vector_copy     resb 1024
key_queue       resw MAX_KEYS
call_log        resb MAX_CALLS * CALL_SIZE
final_dump      resb DUMP_SIZE
requested_dumps resb MAX_DUMPS * DUMP_SIZE
                resb 1024
stack_top:
image_end:
