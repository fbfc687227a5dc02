#!/bin/bash
# Checks a linked DOS image: only objects of the folders the table of the
# layers builds for DOS (docs/architecture.md: the core, the programs, the
# shared runtime, the platform-neutral ansi/, cp437/ and mirror/, and
# platform/dos/) went into it, nothing of the emulated PC (platform/hosted_pc/) or
# of a hosted backend; no floating-point instruction is in its code; the CPU
# check is 8086 code.
#   check-image.sh ELF MAP BUILDDIR [TESTDIR]
# BUILDDIR is the DOS tree; an object's folder is the one whose CMakeFiles/
# holds it there.
set -euo pipefail
elf=$1 map=$2 build=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
allowed=()
while IFS='|' read -r folder _ builds _; do
    [[ " $builds " == *" DOS "* ]] && allowed+=("$folder")
done < <(bash "$here/tools/layers.sh")
# A test program may name one more folder, its own.
if [ -n "${4:-}" ]; then allowed+=("$4"); fi

# The folder of each object of the tree, by the part of its path from
# CMakeFiles/ on (a target's name is the only one of its kind in a tree), so
# that the map may name an object relative to any directory.
declare -A folder_of=()
while IFS= read -r rel; do
    rel=/$rel
    folder_of[CMakeFiles/${rel#*/CMakeFiles/}]=${rel%%/CMakeFiles/*}
done < <(find "$build" \( -name '*.o' -o -name '*.obj' \) -path '*/CMakeFiles/*' -printf '%P\n')
bad=0
objects=0
while read -r obj; do
    objects=$((objects + 1))
    folder=${folder_of[CMakeFiles/${obj#*CMakeFiles/}]:-}
    folder=${folder#/}
    if [ -z "$folder" ] || [[ " ${allowed[*]} " != *" $folder "* ]]; then
        echo "check-image: $elf: $obj is not part of the DOS build" >&2
        bad=1
    fi
done < <(grep -oE '[^ ]+\.obj?:\(' "$map" | sed 's/:($//' | sort -u)
if [ $objects -eq 0 ]; then
    echo "check-image: $map names no object" >&2
    bad=1
fi
# The emulation's video memory (two 32 KB arrays) by name, in case a source
# that defines it ever joins the lists above.
if llvm-nm "$elf" | awk '{ print $NF }' | grep -qxE 'video|videoBios'; then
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
