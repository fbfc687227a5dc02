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
#  - APPLYDOR.EXE on a node with the status bar: 0, the bar, the same block
#    as the form program's; without a node number: the refusal screen; with
#    a modem and no FOSSIL driver (DOSBox has none): the missing-driver line;
#    a missing capture directory: run-time error 3 in the door kit's code;
#  - APPLYDOR.EXE with the idle limit (no key for 2 s) and with the time
#    limit (2 s left): 0, the closing line, nothing appended; a bad limit
#    value: 1 and the line naming it, before anything is shown; under the
#    time limit the bar's minutes rounded up;
#  - DROPDOS.EXE, the drop-file reader on real drop files read through DOS;
#  - TESTDOS.EXE, the platform layer's checks that only the 16-bit program
#    can make (memory routines, 64-bit helpers, the interrupt stub and
#    handlers, far addresses, command tail and environment, ticks, the pause,
#    free memory, file services, the commit under each DOS version, the
#    room a drive has left);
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
# run as COMMAND in $work/NAME after the function SETUP prepared that
# directory; its exit code in $rc, its screen in $work/NAME/screen.txt.
run() {
    local dir=$work/$1
    mkdir -p "$dir"
    cp "$build/dos/$2" "$dir/"
    if [ -n "${5:-}" ]; then "$5" "$dir"; fi
    rc=$(run_dos "$dir" "$3" "$4") || { echo "$1: $rc"; exit 1; }
    screen_text "$dir/SCREEN.BIN" >"$dir/screen.txt"
    check "$1: the vectors are restored" '[ "$(sed -n 1p "$dir/VECTORS.TXT")" = "$(sed -n 2p "$dir/VECTORS.TXT")" ]'
}

# code_symbol_check NAME PROGRAM CODE PATTERN: the run-time error stop with
# CODE is on NAME's screen, and its location is a code address in a
# function whose name matches PATTERN (text symbols only: the data
# segment's addresses start at 0 too).
code_symbol_check() {
    local line at function= pattern=$4
    line=$(grep -o "Runtime error $3 at 0000:[0-9A-F]\{4\}\." "$work/$1/screen.txt" || true)
    check "$1: the stop's line is on screen" '[ -n "$line" ]'
    [ -n "$line" ] || return 0
    at=$((16#${line:26:4}))
    while read -r addr type name; do
        case $type in t | T) [ $((16#$addr)) -le "$at" ] && function=$name ;; esac
    done < <(llvm-nm -n -C "$build/dos/$2.elf")
    # shellcheck disable=SC2053
    check "$1: the location is in $4 (got '$function')" '[[ "$function" == $pattern ]]'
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

log_is_directory() { mkdir "$1/APPLYS.TXT"; }
run error APPLYLOC.EXE APPLYLOC.EXE '~~~~~~~~' log_is_directory
check "error: ends with 5 (got $rc)" '[ "$rc" = 5 ]'
code_symbol_check error APPLYLOC 005 'AppendApplication*'

# The door: a node's records as a BBS leaves them (drive C: is the run's
# directory), with the status bar and the capture file on.
records() {
    local dir=$1
    shift
    "$build/applydoor-records" write "$dir" 1 'dropFileDir=C:' 'captureDir=C:' \
        callerName="Demo Caller" callerDetail="Demo BBS, node 1" securityLevel=20 timeAllowed=60m \
        statusBarOn=1 captureOn=1 emulation=ANS localSession=1 modemSpeed=0 "$@" >/dev/null
}

run door APPLYDOR.EXE 'APPLYDOR.EXE 1' 'Ana~Gil~~~~~~~' records
check "door: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "door: the status bar names the caller" 'head -n 1 "$work/door/screen.txt" | grep -q "^Demo Caller .*SecLvl:\[20 \] Left: 60"'
check "door: the closing line is on screen" 'grep -q "Your Apply has saved. Wait for response." "$work/door/screen.txt"'
check "door: the block equals the form program's" 'cmp "$work/door/APPLYS.TXT" "$work/form/APPLYS.TXT"'
check "door: the capture file is created" '[ -f "$work/door/HVCAP1.CAP" ]'

run usage APPLYDOR.EXE APPLYDOR.EXE ''
check "usage: a refusal ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "usage: the refusal screen says how to start it" 'grep -q "Usage  : DOORNAME <Node Number>" "$work/usage/screen.txt"'

modem() { records "$1" modemSpeed=2400; }
run nodriver APPLYDOR.EXE 'APPLYDOR.EXE 1' '' modem
check "nodriver: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "nodriver: the missing-driver line is on screen" 'grep -q "ERROR: There is no Fossil Driver Resident in Memory." "$work/nodriver/screen.txt"'

no_capture_dir() { records "$1" 'captureDir=C:\NODIR'; }
run nocapture APPLYDOR.EXE 'APPLYDOR.EXE 1' '' no_capture_dir
check "nocapture: a missing capture directory is run-time error 3 (got $rc)" '[ "$rc" = 3 ]'
code_symbol_check nocapture APPLYDOR 003 'DoorStartup*'

# The limits, read from the DOS environment as on Linux.
run idle APPLYDOR.EXE $'SET APPLY_IDLE_SECONDS=2\r\nAPPLYDOR.EXE 1' '' records
check "idle: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "idle: the closing line is on screen" 'grep -q "^» Sesión cerrada por inactividad. »$" "$work/idle/screen.txt"'
check "idle: nothing is appended" '[ ! -e "$work/idle/APPLYS.TXT" ]'

two_seconds() { records "$1" timeAllowed=2; }
run timeout APPLYDOR.EXE $'SET APPLY_TIME_LIMIT=on\r\nAPPLYDOR.EXE 1' '' two_seconds
check "timeout: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "timeout: the closing line is on screen" 'grep -q "^» Tu tiempo se terminó. »$" "$work/timeout/screen.txt"'
check "timeout: nothing is appended" '[ ! -e "$work/timeout/APPLYS.TXT" ]'
check "timeout: under the limit the bar rounds the 2 s left up to 1 minute" 'head -n 1 "$work/timeout/screen.txt" | grep -q "Left: 1 "'

run badlimit APPLYDOR.EXE $'SET APPLY_TIME_LIMIT=maybe\r\nAPPLYDOR.EXE 1' '' records
check "badlimit: ends with 1 (got $rc)" '[ "$rc" = 1 ]'
check "badlimit: the refusal names the setting" 'grep -q "^applydoor: APPLY_TIME_LIMIT=MAYBE: on or off$\|^applydoor: APPLY_TIME_LIMIT=maybe: on or off$" "$work/badlimit/screen.txt"'
check "badlimit: no status bar was painted" '! grep -q "SecLvl" "$work/badlimit/screen.txt"'

# The drop-file reader in the 16-bit program (tests/dos_build/dropfile_test.cpp),
# on drop files real BBSes wrote.
drops() {
    local real=$src/tests/fixtures/realdrops
    cp "$real/synchronet/doorsys-stdio/DOOR.SYS" "$real/wwiv/chain.txt" "$real/synchronet/tribbs-stdio/TRIBBS.SYS" \
        "$real/synchronet/pcboard-stdio/PCBOARD.SYS" "$real/synchronet/pcboard-stdio/USERS.SYS" \
        "$real/synchronet/dorinfo-stdio/EXITINFO.BBS" "$1/"
    mv "$1/chain.txt" "$1/CHAIN.TXT"
}
run dropfile test/DROPDOS.EXE DROPDOS.EXE '' drops
check "dropfile: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "dropfile: every check ran" '[ "$(tail -n 1 "$work/dropfile/DROPDOS.TXT" | tr -d "\r")" = end ]'
check "dropfile: every check passed" '! grep -a "^FAIL" "$work/dropfile/DROPDOS.TXT"'

# The platform layer's own checks (tests/dos_build/platform_test.cpp).
run platform test/TESTDOS.EXE 'TESTDOS.EXE a  b' ''
check "platform: ends with 0 (got $rc)" '[ "$rc" = 0 ]'
check "platform: every check ran" '[ "$(tail -n 1 "$work/platform/TESTDOS.TXT" | tr -d "\r")" = end ]'
check "platform: every check passed" '! grep -a "^FAIL" "$work/platform/TESTDOS.TXT"'

if [ $fail -ne 0 ]; then
    for d in form break error door usage nodriver nocapture idle timeout badlimit dropfile; do
        echo "== screen of $d"
        cat "$work/$d/screen.txt"
    done
fi
exit $fail
