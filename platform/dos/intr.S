// The DOS build's interrupt plumbing: the stub that issues a software
// interrupt with a register set, and the handlers for Ctrl-Break (int 1Bh,
// int 23h) and critical errors (int 24h).
        .code16

// void DosInterrupt(uint32_t number, Registers* regs)
// Every 32-bit register is saved and restored: BIOS and driver code may
// change the upper halves the compiled code keeps values in.
        .section .text.DosInterrupt,"ax",@progbits
        .globl  DosInterrupt
DosInterrupt:
        pushal
        pushw   %ds
        pushw   %es
        movb    40(%esp), %al           // the interrupt number
        movb    %al, %cs:.Lnumber
        jmp     .Lload                  // the jump refetches the patched byte
.Lload:
        movw    44(%esp), %si           // Registers: ax bx cx dx si di bp ds es flags
        movw    2(%si), %bx
        movw    4(%si), %cx
        movw    6(%si), %dx
        movw    10(%si), %di
        movw    12(%si), %bp
        movw    16(%si), %es
        movw    0(%si), %ax
        pushw   14(%si)
        movw    8(%si), %si
        popw    %ds
        stc                             // a handler that does not answer
                                        // leaves carry set: not supported
        .byte   0xCD                    // int imm8
.Lnumber:
        .byte   0
        pushfw
        pushw   %ds
        pushw   %si
        pushw   %bx
        pushw   %ss
        popw    %ds                     // DS = SS = the data segment
        movw    52(%esp), %bx
        movw    %ax, 0(%bx)
        popw    2(%bx)
        movw    %cx, 4(%bx)
        movw    %dx, 6(%bx)
        popw    8(%bx)
        movw    %di, 10(%bx)
        movw    %bp, 12(%bx)
        popw    14(%bx)
        movw    %es, 16(%bx)
        popw    18(%bx)
        popw    %es
        popw    %ds
        popal
        cld
        retl

// Ctrl-Break (int 1Bh from the keyboard BIOS) and Ctrl-C (int 23h from
// DOS): recorded for the console, which acts on it at its next read or
// write. IRET makes DOS go on with the interrupted call.
        .section .text.DosBreakHandler,"ax",@progbits
        .globl  DosBreakHandler
DosBreakHandler:
        pushw   %ds
        movw    %cs:dosDataSegment, %ds
        movb    $1, dosMachine+8        // breakSeen
        popw    %ds
        iretw

// Critical error (int 24h): the device error code (low byte of DI) is
// recorded and the call is failed (AL = 3), so DOS returns error 83 to the
// program instead of asking Abort, Retry, Fail. Where DOS does not allow
// Fail (AH bit 3 clear) only Abort is left, which ends the program without
// passing PlatformExit: the int 1Bh vector, which DOS does not restore, is
// put back first, straight into the vector table (a critical-error handler
// may not call the DOS function that sets it).
        .section .text.DosCriticalHandler,"ax",@progbits
        .globl  DosCriticalHandler
DosCriticalHandler:
        pushw   %ds
        movw    %cs:dosDataSegment, %ds
        pushw   %ax
        movw    %di, %ax
        movb    %al, dosMachine+10      // criticalCode
        movb    $1, dosMachine+9        // criticalSeen
        popw    %ax
        testb   $0x08, %ah
        jz      .Labort
        movb    $3, %al
        popw    %ds
        iretw
.Labort:
        pushw   %es
        pushw   %bx
        xorw    %bx, %bx
        movw    %bx, %es
        cli
        movw    dosMachine+4, %bx       // savedBreakVector
        movw    %bx, %es:0x6C           // int 1Bh: 0000:006Ch, offset first
        movw    dosMachine+6, %bx
        movw    %bx, %es:0x6E
        sti
        popw    %bx
        popw    %es
        movb    $2, %al
        popw    %ds
        iretw
