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
nasm -f bin "$src/tests/dos_build/keys.asm" -o "$work/KEYS.COM"
nasm -f bin "$src/tests/dos_build/screen.asm" -o "$work/SCREEN.COM"

# run_dos DIR PROGRAM KEYS: one DOSBox session in DIR (mounted as C:), the
# exit code in RC.TXT, the text page in SCREEN.BIN.
run_dos() {
    local dir=$1 program=$2 keys=$3
    cp "$work/KEYS.COM" "$work/SCREEN.COM" "$build/dos/$program" "$dir/"
    {
        printf '@echo off\r\n'
        printf 'KEYS %s\r\n' "$keys"
        printf '%s\r\n' "$program"
        for n in $(seq 255 -1 1); do printf 'IF ERRORLEVEL %d GOTO e%d\r\n' "$n" "$n"; done
        printf 'echo 0 > RC.TXT\r\nGOTO end\r\n'
        for n in $(seq 255 -1 1); do printf ':e%d\r\necho %d > RC.TXT\r\nGOTO end\r\n' "$n" "$n"; done
        printf ':end\r\nSCREEN\r\n'
    } > "$dir/RUN.BAT"
    cat > "$dir/dosbox.conf" <<CONF
[dosbox]
machine=svga_s3
memsize=4
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$dir"
c:
CALL RUN.BAT
exit
CONF
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf "$dir/dosbox.conf" -exit \
        >"$dir/dosbox.log" 2>&1 || { echo "dosbox did not finish (see its log below)"; cat "$dir/dosbox.log"; return 1; }
    [ -f "$dir/RC.TXT" ] || { echo "no exit code recorded"; return 1; }
    tr -d ' \r\n' < "$dir/RC.TXT"
}

# The screen's rows as text.
screen_text() { python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
for r in range(25): print(bytes(d[r*160 + c*2] for c in range(80)).decode("cp437").rstrip())' "$1"; }

fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

# The form, answered: 8 answers in 11 keys.
mkdir "$work/form"
rc=$(run_dos "$work/form" APPLYLOC.EXE 'Ana~Gil~~~~~~~') || { echo "$rc"; exit 1; }
check "the form ends with 0 (got $rc)" '[ "$rc" = 0 ]'
screen_text "$work/form/SCREEN.BIN" > "$work/form/screen.txt"
check "the thanks line is on screen" 'grep -q "Your Apply has saved. Wait for response." "$work/form/screen.txt"'
mkdir "$work/linux"
(cd "$work/linux" && printf 'Ana\rGil\r\r\r\r\r\r\r' | env -i PATH=/usr/bin:/bin "$build/applylocal" >/dev/null)
check "APPLYS.TXT equals the Linux build's applys.txt" 'cmp "$work/form/APPLYS.TXT" "$work/linux/applys.txt"'

# Ctrl-C at the first question.
mkdir "$work/break"
rc=$(run_dos "$work/break" APPLYLOC.EXE 'Ana@') || { echo "$rc"; exit 1; }
check "Ctrl-C ends with 255 (got $rc)" '[ "$rc" = 255 ]'
screen_text "$work/break/SCREEN.BIN" > "$work/break/screen.txt"
check "^C is echoed after the typed text" 'grep -qx "Ana^C" "$work/break/screen.txt"'
check "nothing is appended" '[ ! -e "$work/break/APPLYS.TXT" ]'

if [ $fail -ne 0 ]; then
    for d in form break; do echo "== screen of $d"; cat "$work/$d/screen.txt"; done
fi
exit $fail
