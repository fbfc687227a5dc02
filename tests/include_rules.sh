#!/usr/bin/env bash
# The include rules of the tree, read from the #include "..." lines of every
# source outside tests/:
#  - a folder includes only the folders the table of the layers allows it
#    (the core never a backend or the emulated PC);
#  - no circle between modules (a module is x.h with x.cpp: a file's includes
#    are its module's).
# Usage: include_rules.sh [SOURCE_DIR]   (default: the tree this script is in)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$here}
cd "$root" || exit 2

# folder: the folders it may include besides itself, from the table of the
# layers (docs/architecture.md of the tree this script is in, read by
# tools/layers.sh).
layers=$(bash "$here/tools/layers.sh") || exit 2
declare -A allowed=()
while IFS='|' read -r folder _ _ may; do
  [ "$may" = - ] && may=""
  allowed[$folder]=$may
done <<<"$layers"

status=0
declare -A edges=()

files=$(find . -path ./tests -prune -o -path './build*' -prune -o -path ./.git -prune -o \
  \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
for f in $files; do
  dir=$(dirname "$f")
  module=${f%.*}
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    if [ ! -f "$inc" ]; then
      # A name relative to the including file's folder.
      [ -f "$dir/$inc" ] && inc="$dir/$inc" || continue
    fi
    incdir=$(dirname "$inc")
    if [ "$incdir" != "$dir" ]; then
      if [ -z "${allowed[$dir]+set}" ]; then
        echo "$f: folder $dir is not in the include table"
        status=1
      elif [ "${allowed[$dir]}" != "*" ] && [[ " ${allowed[$dir]} " != *" $incdir "* ]]; then
        echo "$f includes $inc: $dir may not include $incdir"
        status=1
      fi
    fi
    target=${inc%.*}
    [ "$target" != "$module" ] && edges[$module]+="$target "
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done

# Depth-first search; a module met again while still on the path closes a
# circle, which is printed from where it starts.
declare -A state=()  # 1 = on the path, 2 = done
path=()
visit() {
  local m=$1 n
  state[$m]=1
  path+=("$m")
  for n in ${edges[$m]:-}; do
    if [ "${state[$n]:-0}" = 1 ]; then
      local i start=0 cycle=""
      for i in "${!path[@]}"; do [ "${path[$i]}" = "$n" ] && start=$i; done
      for i in $(seq "$start" $((${#path[@]} - 1))); do cycle+="${path[$i]} -> "; done
      echo "include circle: $cycle$n"
      status=1
    elif [ "${state[$n]:-0}" = 0 ]; then
      visit "$n"
    fi
  done
  unset 'path[${#path[@]}-1]'
  state[$m]=2
}
for m in $(printf '%s\n' "${!edges[@]}" | sort); do
  [ "${state[$m]:-0}" = 0 ] && visit "$m"
done

[ $status -eq 0 ] && echo "include rules hold: folders include only what they may, no module circle"
exit $status
