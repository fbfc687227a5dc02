#!/usr/bin/env bash
# tools/layers.sh on small tables: each case writes a page with a table of
# the layers and expects the rows read from it, or a failure naming the
# fault; and the tree's own table reads with every folder of the build in
# it.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
layers="$here/tools/layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME EXPECT ROW...: a page whose table holds the ROWs; EXPECT is the
# output expected (lines joined by ;) or "fail: TEXT" for a failure whose
# message holds TEXT.
check() {
  local name=$1 expect=$2 page="$work/$1.md" out rc
  shift 2
  {
    printf '# A page\n\nSome text.\n\n'
    printf '| Folder | Library | Builds | May include | What it is |\n|---|---|---|---|---|\n'
    printf '%s\n' "$@"
    printf '\nMore text | with a bar.\n'
  } >"$page"
  out=$(bash "$layers" "$page" 2>&1); rc=$?
  if [[ $expect == fail:* ]]; then
    if [ $rc -eq 0 ] || [[ "$out" != *"${expect#fail: }"* ]]; then
      echo "FAIL $name: expected a failure with \"${expect#fail: }\", got (exit $rc):"; echo "$out"
      failures=$((failures + 1))
    fi
  elif [ $rc -ne 0 ] || [ "$(tr '\n' ';' <<<"$out")" != "$expect;" ]; then
    echo "FAIL $name: expected \"$expect\", got (exit $rc):"; echo "$out"
    failures=$((failures + 1))
  fi
}

check rows 'a|apply_a|Linux DOS|-;b/c|-|DOS|a;d|apply_d|Linux Windows|*' \
  '| `a/` | `apply_a` | Linux, DOS | nothing | the first |' \
  '| `b/c/` | — | DOS | `a/` | the second, with `code` in it |' \
  '| `d/` | `apply_d` | Linux, Windows | anything | the third |'
check list-of-folders 'a|-|Linux|-;b|-|Linux|-;c|-|Linux|a b' \
  '| `a/` | — | Linux | nothing | x |' \
  '| `b/` | — | Linux | nothing | x |' \
  '| `c/` | — | Linux | `a/`, `b/` | x |'
check circle 'fail: goes round a circle' \
  '| `a/` | — | Linux | `b/` | x |' \
  '| `b/` | — | Linux | `c/` | x |' \
  '| `c/` | — | Linux | `a/` | x |'
check unknown-folder 'fail: a may include b, which is not in the table' \
  '| `a/` | — | Linux | `b/` | x |'
check unknown-build 'fail: unknown build BeOS' \
  '| `a/` | — | Linux, BeOS | nothing | x |'
check no-build 'fail: no build' \
  '| `a/` | — |  | nothing | x |'
check bad-library 'fail: the library is neither' \
  '| `a/` | a_library | Linux | nothing | x |'
check folder-without-slash 'fail: the folder is not' \
  '| `a` | — | Linux | nothing | x |'
check prose-in-includes "fail: '(the' is not a" \
  '| `a/` | — | Linux | nothing | x |' \
  '| `b/` | — | Linux | `a/` (the door kit) | x |'

printf '# A page without the table\n' >"$work/none.md"
if out=$(bash "$layers" "$work/none.md" 2>&1) || [[ "$out" != *"has no table headed"* ]]; then
  echo "FAIL no-table: expected a failure naming the missing table, got: $out"
  failures=$((failures + 1))
fi

# The tree's own table: it reads, and names every folder that holds sources
# (outside tests/) as a layer.
if ! table=$(bash "$layers"); then
  echo "FAIL own-table: docs/architecture.md does not read"
  failures=$((failures + 1))
else
  while IFS= read -r dir; do
    if ! grep -q "^$dir|" <<<"$table"; then
      echo "FAIL own-table: $dir holds sources but is not in the table"
      failures=$((failures + 1))
    fi
  done < <(cd "$here" && find . -path ./tests -prune -o -path './build*' -prune -o -path ./.git -prune -o \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.S' \) -printf '%h\n' | sed 's|^\./||' | sort -u)
fi

[ $failures -eq 0 ] && echo "layers: every case as expected"
exit $((failures > 0))
