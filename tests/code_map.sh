#!/usr/bin/env bash
# docs/code-map.md names every file of the tree once, folder by folder: a
# file with no line there, or a line naming a file that is gone, is listed
# and fails the check. Test fixtures (tests/fixtures/) are left to their
# own READMEs. code_map.sh [ROOT]
set -u
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root" || exit 2
map=docs/code-map.md
[ -f "$map" ] || { echo "no $map"; exit 1; }
if [ -e .git ] && command -v git >/dev/null; then
  files=$( (git ls-files; git ls-files --others --exclude-standard) | sort -u)
else
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||' | sort)
fi
files=$(printf '%s\n' "$files" | grep -v -e '^tests/fixtures/' -e '^$')
# The map's files: "## `DIR/`" (or "## The top") then "- `NAME` `NAME`: what".
named=$(awk '
  /^## The top/ { dir = ""; next }
  /^## `/ { dir = $0; sub(/^## `/, "", dir); sub(/`.*$/, "", dir); next }
  /^- `/ {
    line = $0; sub(/^- /, "", line)
    while (match(line, /^`[^`]+`/)) {
      print dir substr(line, 2, RLENGTH - 2)
      line = substr(line, RLENGTH + 1); sub(/^ /, "", line)
    }
  }' "$map" | sort)
missing=$(comm -23 <(printf '%s\n' "$files") <(printf '%s\n' "$named"))
gone=$(comm -13 <(printf '%s\n' "$files") <(printf '%s\n' "$named"))
twice=$(printf '%s\n' "$named" | uniq -d)
status=0
if [ -n "$missing" ]; then echo "files with no line in $map:"; printf '  %s\n' $missing; status=1; fi
if [ -n "$gone" ]; then echo "lines in $map naming no file:"; printf '  %s\n' $gone; status=1; fi
if [ -n "$twice" ]; then echo "files named twice in $map:"; printf '  %s\n' $twice; status=1; fi
[ $status -eq 0 ] && echo "every file has its line in $map"
exit $status
