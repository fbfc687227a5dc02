#!/usr/bin/env bash
# The core's freestanding check, run on small fixtures: it passes clean
# integer code and names each fault of the others.
#   check_test.sh CHECK CLEAN_LIB FLOATING_LIB LIBC_LIB HOSTED_DIR -- TARGET_ARGS...
# TARGET_ARGS (--nm, --objdump, --libc) are the ones the core's check gets.
set -u
check=$1 clean=$2 floating=$3 libc=$4 hosted=$5
shift 5
[ "$1" = "--" ] && shift
failures=0

# expect NAME STATUS ARGS... -- PATTERNS...: the check ends with STATUS and
# its report matches every pattern (extended regular expressions).
expect() {
  local name=$1 want=$2
  shift 2
  local args=()
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  local out rc
  out=$("$check" "${target[@]}" "${args[@]}" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ]; then
    echo "FAIL $name: exit $rc, expected $want"; echo "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
    return
  fi
  local missed=0
  for pattern in "$@"; do
    if ! echo "$out" | grep -qE -- "$pattern"; then
      echo "FAIL $name: no line matches /$pattern/"; echo "$out" | sed 's/^/  | /'
      missed=1
    fi
  done
  if [ $missed -eq 0 ]; then echo "ok   $name"; else failures=$((failures + 1)); fi
}
target=("$@")

expect "clean integer code passes" 0 "$clean" -- 'no floating point'
expect "floating point is found" 1 "$floating" -- \
  'Scaled' 'Whole' 'FromWhole' 'Wide|__divtf3'
expect "C library calls are named" 1 "$libc" -- \
  'C library functions' '^  strlen$' '^  frexp$'
expect "hosted includes are named" 1 --sources "$hosted" -- \
  'uses_math.h:2:#include <math.h>' 'uses_cstring.cpp:2:#include <cstring>'
out=$("$check" "${target[@]}" --sources "$hosted" 2>&1)
if echo "$out" | grep -qE 'stdint|stddef|limits|clean\.h'; then
  echo "FAIL freestanding headers are reported"; echo "$out" | sed 's/^/  | /'
  failures=$((failures + 1))
fi
exit $((failures > 0))
