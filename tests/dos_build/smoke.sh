#!/bin/bash
# Smoke runs of the DOS build in headless DOSBox, keys put into the BIOS
# keyboard buffer before the program starts:
#  - APPLYLOC.EXE answered through: exit code 0, the closing line on screen,
#    and an APPLYS.TXT byte-identical to the one the Linux applylocal leaves
#    for the same keys;
#  - Ctrl-C at the first question: 255, "^C" after the typed text, nothing
#    appended;
#  - APPLYS.TXT a directory: run-time error 5, its location a code address
#    in the form's code;
#  - TESTDOS.EXE, the platform layer's checks that only the 16-bit program
#    can make (memory routines, 64-bit helpers, the interrupt stub and
#    handlers, far addresses, command tail and environment, ticks, the pause,
#    free memory, file services);
# and after every run the Ctrl-Break and critical-error vectors are back as
# they were before it.
#   smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
work=$(mktemp -d)
trap "rm -rf \"$work\"" EXIT
. "$src/tests/dos_build/dosbox.sh"
dos_tools "$work"

fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# run NAME PROGRAM COMMAND KEYS [SETUP]: PROGRAM (under BUILD_DIR/dos/)
# run as COMMAND in $work/NAME; its exit code in $rc, its screen in
# $work/NAME/screen.txt.
run() {
    local dir=$work/$1
    mkdir -p "$dir"
    cp "$build/dos/$2" "$dir/"
    if [ -n "${5:-}" ]; then eval "$5"; fi
    rc=$(run_dos "$dir" "$3" "$4") || { echo "$1: $rc"; exit 1; }
    screen_text "$dir/SCREEN.BIN" >"$dir/screen.txt"
    check "$1: the vectors are restored" '[ "$(sed -n 1p "$dir/VECTORS.TXT")" = "$(sed -n 2p "$dir/VECTORS.TXT")" ]'
}

# The form answered: 8 answers in 14 keys.
run form APPLYLOC.EXE APPLYLOC.EXE 'Ana~Gil~~~~~~~'
check "form: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "form: the closing line is on screen" 'grep -q "Your Apply has saved. Wait for response." "$work/form/screen.txt"'
mkdir "$work/linux"
(cd "$work/linux" && printf 'Ana\rGil\r\r\r\r\r\r\r' | env -i PATH=/usr/bin:/bin "$build/applylocal" >/dev/null)
check "form: APPLYS.TXT equals the Linux build's applys.txt" 'cmp "$work/form/APPLYS.TXT" "$work/linux/applys.txt"'

run break APPLYLOC.EXE APPLYLOC.EXE 'Ana@'
check "break: ends with 255 (got $rc)" '[ "$rc" = 255 ]'
check "break: ^C is echoed after the typed text" 'grep -qx "Ana^C" "$work/break/screen.txt"'
check "break: nothing is appended" '[ ! -e "$work/break/APPLYS.TXT" ]'

run error APPLYLOC.EXE APPLYLOC.EXE '~~~~~~~~' 'mkdir "$dir/APPLYS.TXT"'
check "error: ends with 5 (got $rc)" '[ "$rc" = 5 ]'
line=$(grep -o 'Runtime error 005 at 0000:[0-9A-F]\{4\}\.' "$work/error/screen.txt" || true)
check "error: the stop's line is on screen" '[ -n "$line" ]'
if [ -n "$line" ]; then
    at=$((16#${line:26:4}))
    # The code symbol the location falls in (text symbols only: the data
    # segment's addresses start at 0 too).
    function=
    while read -r addr type name; do
        case $type in t | T) [ $((16#$addr)) -le "$at" ] && function=$name ;; esac
    done < <(llvm-nm -n -C "$build/dos/APPLYLOC.elf")
    check "error: the location is in AppendApplication (got '$function')" '[[ "$function" == AppendApplication* ]]'
fi

# The platform layer's own checks (tests/dos_build/platform_test.cpp).
run platform test/TESTDOS.EXE 'TESTDOS.EXE a  b' ''
check "platform: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "platform: every check ran" '[ "$(tail -n 1 "$work/platform/TESTDOS.TXT" | tr -d "\r")" = end ]'
check "platform: every check passed" '! grep -a "^FAIL" "$work/platform/TESTDOS.TXT"'

if [ $fail -ne 0 ]; then
    for d in form break error; do
        echo "== screen of $d"
        cat "$work/$d/screen.txt"
    done
fi
exit $fail
