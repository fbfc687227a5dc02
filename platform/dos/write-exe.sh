#!/bin/bash
# Writes a DOS EXE from a linked image: the flat binary (objcopy), then the
# MZ header on it (tools/mzexe) with the code's paragraphs and the stack's
# top from the image's symbols (link.ld).
#   write-exe.sh OBJCOPY NM MZEXE ELF BIN EXE
set -euo pipefail
objcopy=$1 nm=$2 mzexe=$3 elf=$4 bin=$5 exe=$6
symbol() { "$nm" "$elf" | awk -v name="$1" '$3 == name { print "0x" $1 }'; }
"$objcopy" -O binary "$elf" "$bin"
"$mzexe" "$bin" "$exe" "$(symbol __code_paragraphs)" "$(symbol __stack_top)"
