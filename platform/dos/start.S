// Program entry of the DOS build. DOS enters here with CS:IP, SS:SP from
// the EXE header (SS = the data segment, so DS = SS once DS is loaded) and
// DS = ES = the PSP. The CPU check runs first and is 8086 code only: no
// operand or address size prefix, no 0Fh opcode, no FS/GS, nothing an 8086
// or 286 cannot execute, until the CPU is known to be a 386 or later.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        movw    %ds, %bx                // the PSP, kept in BX through the check
        pushf                           // the flags as DOS gave them
        // 8086/8088: FLAGS bits 12-15 always read back set.
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lold_cpu
        // 80286 in real mode: FLAGS bits 12-15 always read back clear.
        movw    $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0xF000, %ax
        jz      .Lold_cpu
        popf                            // the interrupt flag back as it was
        jmp     .Lcpu_ok
.Lold_cpu:
        popf
        pushw   %cs
        popw    %ds
        movw    $__cpu_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
        .globl  __cpu_message
__cpu_message:
        .ascii  "This program needs an 80386 or later processor.\r\n$"
        .globl  __cpu_check_end
__cpu_check_end:
.Lcpu_ok:
        cli
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es                // ES = DS from here on (rep movs/stos)
        movzwl  %sp, %esp               // 32-bit addressing of the stack
        sti
        cld
        movw    %ax, %cs:dosDataSegment
        // Zero .bss before anything is stored there.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        movw    %bx, dosMachine         // pspSegment
        movw    %cs, dosMachine+2       // loadSegment
        // Shrink the program's memory block to code, data and stack, so the
        // rest of conventional memory is free (the heap figure asks for it).
        movw    %ds, %ax
        subw    %bx, %ax                // paragraphs from the PSP to the data
        addw    $__data_paragraphs, %ax
        movw    %bx, %es
        movw    %ax, %bx
        movb    $0x4A, %ah
        int     $0x21
        pushw   %ds
        popw    %es
        pushl   $0                      // main(0, nullptr, nullptr): the
        pushl   $0                      // command tail and the environment
        pushl   $0                      // are read from the PSP
        calll   main
        movb    $0x4C, %ah
        int     $0x21

// The data segment, for the interrupt handlers, which find DS unknown.
        .globl  dosDataSegment
dosDataSegment:
        .word   0
