#!/usr/bin/env bash
# The hosted layer's header check on small source trees: it passes standard
# headers, quoted includes and a header named in a comment, and names each
# system header however the directive is spaced.
set -u
check=$(dirname "$0")/hosted_no_posix.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case NAME STATUS PATTERN FILE CONTENT: a tree of one file; the check ends
# with STATUS and (when PATTERN is not empty) its report matches PATTERN.
case_() {
  local name=$1 want=$2 pattern=$3 file=$4 content=$5
  local dir=$work/$name
  mkdir -p "$dir/$(dirname "$file")"
  printf '%s\n' "$content" >"$dir/$file"
  local out rc
  out=$(bash "$check" "$dir" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || { [ -n "$pattern" ] && ! echo "$out" | grep -qE -- "$pattern"; }; then
    echo "FAIL $name: exit $rc, expected $want${pattern:+ and /$pattern/}"
    echo "$out" | sed 's/^/  | /'
    failures=$((failures + 1))
  fi
}

case_ standard-headers 0 '' a.cpp '#include <stdio.h>
#include <cstdint>
#include "platform/hosted/host.h"
// the descriptor is unistd.h'"'"'s, see <unistd.h>
int f();'
case_ unistd 1 'a\.cpp:2:#include <unistd\.h>' a.cpp '#include <stdio.h>
#include <unistd.h>'
case_ spaced-sys 1 'sub/b\.h:1:  #  include <sys/stat\.h>' sub/b.h '  #  include <sys/stat.h>'
case_ signal 1 'signal\.h' c.cpp '#include <signal.h>'
case_ termios-in-header 1 'termios\.h' d.h '#include<termios.h>'
case_ windows 1 'windows\.h' e.cpp '#include <windows.h>'
if ! out=$(bash "$check" "$work/missing" 2>&1) && echo "$out" | grep -q 'no directory'; then :; else
  echo "FAIL missing-directory: passed or said nothing"
  failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
