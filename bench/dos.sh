#!/bin/bash
# The DOS programs' figures: the size of each EXE, its code and its data
# segment (initialised data, .bss, stack), and the stack's high-water mark
# in a full run in headless DOSBox (the benchmark builds under
# BUILD/dos/bench/ measure it; see platform/dos/stack_probe.h).
#   bench/dos.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$src/tests/dos_build/dosbox.sh"
dos_tools "$work"

symbol() { echo $((0x$(llvm-nm "$1" | awk -v name="$2" '$3 == name { print $1 }'))); }

layout() {
    local elf=$build/dos/$1.elf exe=$build/dos/$1.EXE
    local code data bss stack top
    code=$(symbol "$elf" __code_bytes)
    data=$(symbol "$elf" __data_file_bytes)
    bss=$(($(symbol "$elf" __bss_end) - $(symbol "$elf" __bss_start)))
    top=$(symbol "$elf" __stack_top)
    stack=$((top - $(symbol "$elf" __stack_bottom)))
    printf '%s: %d bytes on disk; code %d bytes; data segment %d of 65536 bytes (data %d, bss %d, stack %d)\n' \
        "$1.EXE" "$(stat -c %s "$exe")" "$code" "$top" "$data" "$bss" "$stack"
}

# stack_run NAME COMMAND KEYS [SETUP]: a run of the benchmark build.
stack_run() {
    local name=$1 command=$2 keys=$3 dir=$work/$1
    mkdir -p "$dir"
    cp "$build/dos/bench/$name.EXE" "$dir/"
    if [ -n "${4:-}" ]; then "$4" "$dir"; fi
    local rc
    rc=$(run_dos "$dir" "$command" "$keys")
    printf '%s: exit code %s, %s' "$name.EXE" "$rc" "$(tr -d '\r' <"$dir/STACKUSE.TXT")"
    echo
}

# A door node as the demo BBS has it, with the status bar on.
door_bbs() {
    "$build/applydoor-records" write "$1" 1 'dropFileDir=C:\' 'captureDir=C:\' \
        fossilPort=1 modemSpeed=0 parity=N dataBits=8 stopBits=1 \
        barColor=15 barBackground=1 barAlertColor=14 \
        callerName="Demo Caller" callerDetail="Demo BBS, node 1" \
        conferenceAccess=abc securityLevel=20 \
        uploadCount=3 uploadAmount=1536 downloadCount=12 downloadAmount=20480 \
        timeAllowed=60m flagS=1 flagC=0 statusBarOn=1 captureOn=1 flagF=0 nameAlert=0 \
        emulation=ANS localSession=1 connectBaud=38400 >/dev/null
}

# A node's drop files as WWIV writes them, for the bridge to choose from.
bridge_drop() {
    mkdir -p "$1/BBS"
    for f in "$src"/tests/fixtures/realdrops/wwiv/*; do
        [ "$(basename "$f")" = README.txt ] || cp "$f" "$1/BBS/"
    done
}

for program in APPLYLOC APPLYDOR APPLYBRG; do
    [ -f "$build/dos/$program.EXE" ] && layout "$program"
done
stack_run APPLYLOC APPLYLOC.EXE 'Ana~Gil~~~~~~~'
if [ -f "$build/dos/bench/APPLYDOR.EXE" ]; then
    stack_run APPLYDOR 'APPLYDOR.EXE 1' 'Ana~Gil~~~~~~~' door_bbs
fi
if [ -f "$build/dos/bench/APPLYBRG.EXE" ]; then
    stack_run APPLYBRG 'APPLYBRG.EXE C:\BBS C:\NODE1' '' bridge_drop
fi
