#!/bin/bash
# Checks a linked DOS image: only the core, the shared runtime and
# platform/dos/ (with the platform-neutral ansi/ and cp437/) went into it,
# nothing of the emulated PC (platform/pc/) or of a hosted backend; no
# floating-point instruction is in its code; the CPU check is 8086 code.
#   check-image.sh ELF MAP BUILDDIR [TESTDIR]   (objects under BUILDDIR/obj*/)
set -euo pipefail
elf=$1 map=$2 build=$3
allowed='^(form|doorkit|videoprobe|programs|platform/runtime|platform/ansi|platform/cp437|platform/mirror|platform/dos)/'
# A test program may name one more folder, its own.
if [ -n "${4:-}" ]; then allowed="$allowed|^$4/"; fi
bad=0
while read -r obj; do
    rel=${obj#"$build"/obj*/}
    if ! [[ $rel =~ $allowed ]]; then
        echo "check-image: $elf: $rel is not part of the DOS build" >&2
        bad=1
    fi
done < <(grep -oE "$build/obj[a-z-]*/[^ :()]*\.o" "$map" | sort -u)
# The emulation's video memory (two 32 KB arrays) by name, in case a source
# that defines it ever joins the lists above.
if llvm-nm "$elf" | awk '{ print $NF }' | grep -qxE 'video|videoTouched|videoBios'; then
    echo "check-image: $elf: holds the emulated PC's video state" >&2
    bad=1
fi
# x87 instructions all start with f (fld, fadd, fnstcw, fwait, ...); the
# SSE registers are named xmm. The code is decoded as 16-bit code.
fp=$(objdump -d -M i8086 "$elf" | awk -F'\t' 'NF >= 3 { print $3 }' | grep -E '^f[a-z0-9]*( |$)|%xmm|%st' || true)
if [ -n "$fp" ]; then
    echo "check-image: $elf: floating-point instructions in the code:" >&2
    echo "$fp" | head >&2
    bad=1
fi
# The start-up's CPU check runs on any CPU, so up to its refusal message it
# must be 8086 code only: decoded as 8086 code, every instruction is one an
# 8086 has, with no operand or address size prefix.
stop=0x$(llvm-nm "$elf" | awk '$3 == "__cpu_message" { print $1 }')
check=$(objdump -d -M i8086 --start-address=0 --stop-address="$stop" "$elf" | awk -F'\t' 'NF >= 3 { print $3 }')
if [ -z "$check" ] || echo "$check" | grep -qvE '^(mov|push|pushf|pop|popf|and|or|xor|cmp|test|je|jne|jmp|int)( |$)'; then
    echo "check-image: $elf: the CPU check is not 8086 code:" >&2
    echo "$check" | grep -vE '^(mov|push|pushf|pop|popf|and|or|xor|cmp|test|je|jne|jmp|int)( |$)' >&2
    bad=1
fi
exit $bad
