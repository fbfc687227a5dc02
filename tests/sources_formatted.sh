#!/usr/bin/env bash
# Every C++ source of the tree is in the style of its .clang-format (what
# `make format` applies). Lists the files that are not.
set -u
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || exit 2
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing (Debian package clang-format)"
  exit 1
fi
if [ -e .git ]; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
bad=()
for f in $files; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "not formatted (make format):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "every source is formatted"
