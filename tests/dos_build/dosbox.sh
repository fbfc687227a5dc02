# Headless DOSBox runs for the DOS build's smoke tests and benchmark
# (sourced). Keys go into the BIOS keyboard buffer by KEYS.COM before the
# program starts (15 at most), the exit code is recorded by the batch file
# and SCREEN.COM dumps the text page after the program ends.
#   dos_tools WORKDIR          assembles KEYS.COM, SCREEN.COM and VECTORS.COM
#                              there
#   run_dos DIR COMMAND KEYS   one session in DIR (mounted as C:); prints the
#                              exit code; SCREEN.BIN holds the text page and
#                              VECTORS.TXT two lines: the int 1Bh, 23h and
#                              24h vectors before and after
#   screen_text FILE           the page's 25 rows as text
# SYSTEM=C:\ is set for the session.

dos_tools() {
    local here
    here=$(dirname "${BASH_SOURCE[0]}")
    nasm -f bin "$here/keys.asm" -o "$1/KEYS.COM"
    nasm -f bin "$here/screen.asm" -o "$1/SCREEN.COM"
    nasm -f bin "$here/vectors.asm" -o "$1/VECTORS.COM"
    dos_tools_dir=$1
}

run_dos() {
    local dir=$1 command=$2 keys=$3
    cp "$dos_tools_dir/KEYS.COM" "$dos_tools_dir/SCREEN.COM" "$dos_tools_dir/VECTORS.COM" "$dir/"
    {
        printf '@echo off\r\nSET SYSTEM=C:\\\r\n'
        printf 'VECTORS\r\nKEYS %s\r\n' "$keys"
        printf '%s\r\n' "$command"
        for n in $(seq 255 -1 1); do printf 'IF ERRORLEVEL %d GOTO e%d\r\n' "$n" "$n"; done
        printf 'echo 0 > RC.TXT\r\nGOTO end\r\n'
        for n in $(seq 255 -1 1); do printf ':e%d\r\necho %d > RC.TXT\r\nGOTO end\r\n' "$n" "$n"; done
        printf ':end\r\nSCREEN\r\nVECTORS\r\n'
    } >"$dir/RUN.BAT"
    cat >"$dir/dosbox.conf" <<CONF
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
        >"$dir/dosbox.log" 2>&1 || {
        echo "dosbox did not finish (see its log below)"
        cat "$dir/dosbox.log"
        return 1
    }
    [ -f "$dir/RC.TXT" ] || {
        echo "no exit code recorded"
        return 1
    }
    tr -d ' \r\n' <"$dir/RC.TXT"
}

screen_text() {
    python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
for r in range(25): print(bytes(d[r*160 + c*2] for c in range(80)).decode("cp437").rstrip())' "$1"
}
