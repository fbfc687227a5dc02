#!/bin/bash
# Smoke runs of the DOS build in headless DOSBox: APPLYLOC.EXE runs the form
# from keys put into the BIOS keyboard buffer, and the Linux applylocal fed
# the same keys must leave a byte-identical applys.txt; Ctrl-C at the first
# question ends it with 255 and "^C" on screen.
#   smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$src/tests/dos_build/dosbox.sh"
dos_tools "$work"

fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# The form, answered: 8 answers in 14 keys.
mkdir "$work/form"
cp "$build/dos/APPLYLOC.EXE" "$work/form/"
rc=$(run_dos "$work/form" APPLYLOC.EXE 'Ana~Gil~~~~~~~') || { echo "$rc"; exit 1; }
check "the form ends with 0 (got $rc)" '[ "$rc" = 0 ]'
screen_text "$work/form/SCREEN.BIN" > "$work/form/screen.txt"
check "the thanks line is on screen" 'grep -q "Your Apply has saved. Wait for response." "$work/form/screen.txt"'
mkdir "$work/linux"
(cd "$work/linux" && printf 'Ana\rGil\r\r\r\r\r\r\r' | env -i PATH=/usr/bin:/bin "$build/applylocal" >/dev/null)
check "APPLYS.TXT equals the Linux build's applys.txt" 'cmp "$work/form/APPLYS.TXT" "$work/linux/applys.txt"'

# Ctrl-C at the first question.
mkdir "$work/break"
cp "$build/dos/APPLYLOC.EXE" "$work/break/"
rc=$(run_dos "$work/break" APPLYLOC.EXE 'Ana@') || { echo "$rc"; exit 1; }
check "Ctrl-C ends with 255 (got $rc)" '[ "$rc" = 255 ]'
screen_text "$work/break/SCREEN.BIN" > "$work/break/screen.txt"
check "^C is echoed after the typed text" 'grep -qx "Ana^C" "$work/break/screen.txt"'
check "nothing is appended" '[ ! -e "$work/break/APPLYS.TXT" ]'

if [ $fail -ne 0 ]; then
    for d in form break; do echo "== screen of $d"; cat "$work/$d/screen.txt"; done
fi
exit $fail
