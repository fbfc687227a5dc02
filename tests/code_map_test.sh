#!/usr/bin/env bash
# code_map.sh on small trees: a complete map passes; a file left out, a
# line for a file that is gone and a file named twice each fail, naming it.
set -u
check="$(cd "$(dirname "$0")" && pwd)/code_map.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# case NAME EXPECTED-STATUS EXPECTED-TEXT MAP-TEXT: a tree of a.cpp, a.h,
# lib/b.h and the map, checked.
case_() {
  local name=$1 want=$2 text=$3 map=$4 tree="$scratch/$1"
  mkdir -p "$tree/docs" "$tree/lib" "$tree/tests/fixtures"
  touch "$tree/a.cpp" "$tree/a.h" "$tree/lib/b.h" "$tree/tests/fixtures/data.bin"
  printf '%s\n' "$map" > "$tree/docs/code-map.md"
  local out status
  out=$("$check" "$tree" 2>&1)
  status=$?
  if [ $status -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: status $status (wanted $want), output:"
    printf '%s\n' "$out" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

case_ complete 0 "every file has its line" '# Code map
## The top
- `a.cpp` `a.h`: a module
## `docs/`
- `code-map.md`: this map
## `lib/`
- `b.h`: a header'
case_ file-left-out 1 "  lib/b.h" '## The top
- `a.cpp` `a.h`: a module
## `docs/`
- `code-map.md`: this map'
case_ file-gone 1 "  lib/c.h" '## The top
- `a.cpp` `a.h`: a module
## `docs/`
- `code-map.md`: this map
## `lib/`
- `b.h` `c.h`: headers'
case_ named-twice 1 "named twice" '## The top
- `a.cpp` `a.h`: a module
- `a.h`: again
## `docs/`
- `code-map.md`: this map
## `lib/`
- `b.h`: a header'

[ $failures -eq 0 ] && echo "all cases pass"
exit $((failures > 0))
