/* Small-model DOS program: one code segment at the load segment, then one
   data segment holding initialised data, .bss and the stack (DS = SS).
   Both start at offset 0 of their segment; in the flat binary the data
   follows the code at the next paragraph. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

/* STACK_BYTES comes from the command line (--defsym). */

SECTIONS
{
    .text 0 : AT(0) {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    __code_bytes = SIZEOF(.text);
    __code_paragraphs = (__code_bytes + 15) / 16;

    .data 0 : AT(__code_paragraphs * 16) {
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(2);
    }
    __data_file_bytes = SIZEOF(.data);

    .bss : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    __stack_bottom = __bss_end;
    __stack_top = __bss_end + STACK_BYTES;
    __data_paragraphs = (__stack_top + 15) / 16;

    /* Static constructors would need a run-time that calls them; there is
       none, so any such table fails the link. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "a static constructor is not supported in the DOS build")

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.debug*)
        *(.fini_array*) *(.dtors*)
    }
}
ASSERT(__code_bytes <= 0xFFF0, "code does not fit one 64 KB segment")
ASSERT(__stack_top <= 0xFFF0, "data, bss and stack do not fit one 64 KB segment")
