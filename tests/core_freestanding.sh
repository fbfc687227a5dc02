#!/usr/bin/env bash
# The core (form, door kit, video probe) must build for a 16-bit DOS platform
# layer too: no hosted header, heap, exceptions, RTTI, C++ library, C library
# or floating point. This check reads the core's sources and disassembles its
# built objects, and lists everything that breaks that rule.
#
# core_freestanding.sh [--nm NM] [--objdump OBJDUMP] [--libc SHARED_LIB]...
#                      [--sources DIR]... [LIBRARY_OR_OBJECT]...
#   --sources  the core's source directories: only the freestanding headers
#              below may be included with <...>
#   --libc     the target's C and maths libraries: a symbol they define may not
#              be needed by the core, except memcpy, memmove, memset, memcmp
#              (compilers emit calls to those on their own)
#   NM, OBJDUMP  the target's binutils (cross builds pass theirs)
set -u
export LC_ALL=C
nm=nm
objdump=objdump
sources=()
libc=()
objects=()
while [ $# -gt 0 ]; do
  case "$1" in
    --nm) nm=$2; shift 2 ;;
    --objdump) objdump=$2; shift 2 ;;
    --sources) sources+=("$2"); shift 2 ;;
    --libc) libc+=("$2"); shift 2 ;;
    *) objects+=("$1"); shift ;;
  esac
done

status=0
report() {  # report TITLE LINES
  if [ -n "$2" ]; then
    echo "$1"
    echo "$2" | sed 's/^/  /'
    status=1
  fi
}

# Headers a freestanding implementation provides and that hold no floating
# point: fixed-width integers, sizes, limits, variadic arguments.
allowed_headers='stdint.h|stddef.h|limits.h|stdarg.h|stdbool.h|iso646.h|stdalign.h|cstdint|cstddef|climits|cstdarg|type_traits'
for dir in "${sources[@]}"; do
  bad=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' -r --include='*.cpp' --include='*.h' "$dir" \
    | grep -vE "<($allowed_headers)>" | sort)
  report "$dir includes hosted headers:" "$bad"
done

# What the core needs from outside itself: its undefined symbols less those
# one of its own objects defines.
defined=$(for o in "${objects[@]}"; do "$nm" --defined-only "$o" 2>/dev/null; done \
  | awk 'NF >= 3 { print $3 }' | sort -u)
undefined=$(for o in "${objects[@]}"; do "$nm" --undefined-only "$o" 2>/dev/null; done \
  | awk 'NF >= 2 { print $NF }' | sort -u)
needed=$(comm -23 <(echo "$undefined") <(echo "$defined") | grep -v '^$')

for o in "${objects[@]}"; do
  name=$(basename "$o")
  bad=$("$nm" -C --undefined-only "$o" 2>/dev/null \
    | awk '{ $1=""; sub(/^ /, ""); print }' \
    | grep -E '^(operator new|operator delete|malloc$|calloc$|realloc$|free$|__cxa_throw|__cxa_allocate_exception|__cxa_begin_catch|__gxx_personality|typeinfo |vtable for __cxxabiv1|std::)' \
    | sort -u)
  report "$name needs what the core may not use:" "$bad"
done

# C library and maths functions, and the compiler's floating-point helpers
# (software floating point on targets without it, and wider types: __adddf3,
# __aeabi_dmul, __multf3, ...).
for l in "${libc[@]}"; do
  [ -r "$l" ] || { echo "no C library at $l"; status=1; }
done
if [ ${#libc[@]} -gt 0 ]; then
  library=$(for l in "${libc[@]}"; do "$nm" -D --defined-only "$l" 2>/dev/null; done \
    | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u)
  bad=$(comm -12 <(echo "$needed") <(echo "$library") | grep -vxE 'memcpy|memmove|memset|memcmp')
  report "the core needs C library functions:" "$bad"
fi
bad=$(echo "$needed" | grep -E '^__aeabi_([dfh][a-z0-9]*|u?[il]2[dfh]|ul2[dfh])$|^__[a-z]+(sf|df|xf|tf|hf|bf|sc|dc|xc|tc)[0-9]?$')
report "the core needs floating-point helpers:" "$bad"

# Floating-point arithmetic, comparison and conversion instructions, found by
# disassembling the objects (moves between registers and memory are allowed:
# compilers copy plain data through those registers).
for o in "${objects[@]}"; do
  arch=$("$objdump" -f "$o" 2>/dev/null | sed -n 's/.*architecture: \([^,]*\).*/\1/p' | head -n 1)
  case "$arch" in
    *x86-64* | *x86_64* | i386*)
      # x87 (every f... mnemonic), SSE and AVX scalar and packed arithmetic,
      # comparisons and conversions, the MXCSR control register.
      pattern='^f|^v?(add|sub|mul|div|sqrt|max|min|rcp|rsqrt|round|cmp[a-z]*|u?comi|hadd|hsub|addsub|dp|fn?m(add|sub)[0-9]*|fmaddsub[0-9]*|fmsubadd[0-9]*)(ss|sd|ps|pd|sh|ph)$|^v?cvt|^v?(ld|st)mxcsr$' ;;
    *aarch64*)
      # Every f... mnemonic but fmov, and the integer-to-float conversions.
      pattern='^f|^[su]cvtf$' ;;
    arm*)
      # VFP and NEON operations on floating-point data, conversions and the
      # status register moves that follow comparisons.
      pattern='\.f(16|32|64)|^vcvt|^vmrs$|^vmsr$' ;;
    *)
      echo "$(basename "$o"): cannot tell floating point in architecture '$arch'"
      status=1
      continue ;;
  esac
  bad=$("$objdump" -d -C --no-show-raw-insn "$o" 2>/dev/null | awk -v pattern="$pattern" '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
    /^[[:space:]]*[0-9a-f]+:/ {
      line = $0
      sub(/^[[:space:]]*[0-9a-f]+:[[:space:]]*/, "", line)
      n = split(line, word, /[[:space:]]+/)
      m = 1
      while (m < n && word[m] ~ /^(rep|repz|repe|repnz|repne|lock|notrack|bnd|data16|addr32|cs|ds|es|ss|fs|gs|rex.*)$/) m++
      op = word[m]
      if (op ~ pattern && op != "fmov") print fn ": " line
    }' | sort -u | head -n 20)
  report "$(basename "$o") has floating-point instructions:" "$bad"
done

[ $status -eq 0 ] && echo "core: freestanding sources; no heap, exceptions, RTTI, C++ or C library; no floating point"
exit $status
