#!/usr/bin/env bash
# The table of the layers, as docs/architecture.md shows it, one layer a
# line for the checks that hold the tree to it (tests/include_rules.sh,
# platform/dos/check-image.sh, the CMake build):
#   FOLDER|LIBRARY|BUILDS|MAY-INCLUDE
# FOLDER without its closing slash; LIBRARY the CMake target or -; BUILDS
# the builds that link the folder (Linux, DOS, Windows), space-separated;
# MAY-INCLUDE the other folders it may include, space-separated, - for none
# or * for any. Fails, naming the row, on a row it cannot read, on a folder
# that is not in the table, and on a circle in what may include what.
#   layers.sh [TABLE]   (default: docs/architecture.md of this tree)
set -euo pipefail
table=${1:-"$(cd "$(dirname "$0")/.." && pwd)/docs/architecture.md"}
header='| Folder | Library | Builds | May include | What it is |'

rows=$(awk -v header="$header" '
  $0 == header { found = 1; getline; next }
  found && !/^\|/ { exit }
  found { print }
  END { if (!found) exit 3 }' "$table") || {
  echo "layers.sh: $table has no table headed '$header'" >&2
  exit 1
}

folder_re='^`([a-z0-9_]+(/[a-z0-9_]+)*)/`$'
# trim NAME...: each variable NAME without its leading and trailing blanks.
trim() {
  local name value
  for name in "$@"; do
    value=${!name}
    value=${value#"${value%%[![:space:]]*}"}
    printf -v "$name" '%s' "${value%"${value##*[![:space:]]}"}"
  done
}
bad() { echo "layers.sh: $table: $1 in the row: $row" >&2; exit 1; }
declare -A known=()
out=()
edges=()
while IFS= read -r row; do
  IFS='|' read -r _ folder library builds may _ <<<"$row"
  trim folder library builds may
  [[ $folder =~ $folder_re ]] || bad "the folder is not a \`path/\`"
  folder=${BASH_REMATCH[1]}
  case $library in
  —) library=- ;;
  \`apply_*\`) library=${library//\`/} ;;
  *) bad "the library is neither \`apply_...\` nor —" ;;
  esac
  list=""
  for b in ${builds//,/ }; do
    case $b in Linux | DOS | Windows) list+="$b " ;; *) bad "unknown build $b" ;; esac
  done
  [ -n "$list" ] || bad "no build"
  case $may in
  nothing) includes=- ;;
  anything) includes='*' ;;
  *)
    includes=""
    for item in ${may//,/ }; do
      [[ $item =~ $folder_re ]] || bad "'$item' is not a \`path/\`"
      includes+="${BASH_REMATCH[1]} "
      edges+=("$folder ${BASH_REMATCH[1]}")
    done
    includes=${includes% }
    ;;
  esac
  known[$folder]=1
  out+=("$folder|$library|${list% }|$includes")
done <<<"$rows"

for edge in "${edges[@]}"; do
  to=${edge#* }
  [ -n "${known[$to]+set}" ] || { echo "layers.sh: $table: ${edge% *} may include $to, which is not in the table" >&2; exit 1; }
done
# A folder that may include another must not be included by it, however
# far round: the libraries link as the folders include, so a circle here
# would be one in the link.
if [ ${#edges[@]} -gt 0 ] && ! printf '%s\n' "${edges[@]}" | tsort >/dev/null 2>&1; then
  echo "layers.sh: $table: what may include what goes round a circle:" >&2
  printf '%s\n' "${edges[@]}" | tsort 2>&1 >/dev/null | grep -v '^tsort: -: input contains a loop:$' >&2 || true
  exit 1
fi
printf '%s\n' "${out[@]}"
