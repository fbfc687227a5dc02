#!/usr/bin/env bash
# platform/dos/check-image.sh on the DOS tree's images: the programs as
# linked pass; a link map that names an object of a folder outside the DOS
# build, an object the tree does not hold, or no object at all fails, and
# so does a test program checked without its own folder.
#   check_image_test.sh DOS_TREE SOURCE_DIR
set -u
tree=$1 src=$2
check="$src/platform/dos/check-image.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME pass|TEXT ARGS...: check-image.sh ARGS passes, or fails with
# TEXT in its message.
expect() {
  local name=$1 want=$2 out rc
  shift 2
  out=$(bash "$check" "$@" 2>&1); rc=$?
  if [ "$want" = pass ]; then
    [ $rc -eq 0 ] || { echo "FAIL $name: expected to pass, got:"; echo "$out"; failures=$((failures + 1)); }
  elif [ $rc -eq 0 ] || [[ "$out" != *"$want"* ]]; then
    echo "FAIL $name: expected a failure with \"$want\", got (exit $rc):"; echo "$out"
    failures=$((failures + 1))
  fi
}

for program in APPLYLOC APPLYDOR; do
  expect "$program" pass "$tree/$program.elf" "$tree/$program.map" "$tree"
done
expect TESTDOS pass "$tree/test/TESTDOS.elf" "$tree/test/TESTDOS.map" "$tree" tests/dos_build
expect DROPDOS pass "$tree/test/DROPDOS.elf" "$tree/test/DROPDOS.map" "$tree" tests/dos_build
expect TESTDOS-without-its-folder "testdos_main.dir/platform_test.cpp" \
  "$tree/test/TESTDOS.elf" "$tree/test/TESTDOS.map" "$tree"

# A tree beside the real one with the same objects (by path) and one of the
# emulated PC's, and APPLYLOC's map with the DOS console's object swapped
# for it.
elf=$tree/APPLYLOC.elf map=$tree/APPLYLOC.map
(cd "$tree" && find . -path '*/CMakeFiles/*' \( -name '*.o' -o -name '*.obj' \)) | while read -r obj; do
  mkdir -p "$work/tree/$(dirname "$obj")" && : >"$work/tree/$obj"
done
console=$(grep -oE '[^ ]*platform/dos/CMakeFiles/apply_dos\.dir/console\.cpp\.obj?' "$map" | head -n 1)
if [ -z "$console" ]; then
  echo "FAIL: APPLYLOC.map names no object of the DOS console"
  exit 1
fi
pc_rel=platform/hosted_pc/CMakeFiles/apply_hosted_pc.dir/${console##*/}
mkdir -p "$work/tree/$(dirname "$pc_rel")" && : >"$work/tree/$pc_rel"
pc=${console%%platform/*}$pc_rel
sed "s|$console|$pc|" "$map" >"$work/pc.map"
expect emulated-pc-object "${pc} is not part of the DOS build" "$elf" "$work/pc.map" "$work/tree"
expect same-tree-passes pass "$elf" "$map" "$work/tree"

sed "s|$console|${console/console/elsewhere}|" "$map" >"$work/unknown.map"
expect object-not-in-tree "is not part of the DOS build" "$elf" "$work/unknown.map" "$work/tree"

grep -v '\.o' "$map" >"$work/empty.map"
expect no-object "names no object" "$elf" "$work/empty.map" "$tree"

[ $failures -eq 0 ] && echo "check-image: every case as expected"
exit $((failures > 0))
