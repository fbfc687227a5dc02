#!/usr/bin/env bash
# A local session on the Windows console, under Wine in a terminal of tmux:
# the program draws the form through the console's screen buffer, takes
# the typed keys from its input events (Backspace edits), ends with 0 and
# appends the block the other builds write for the same answers.
#   console_session.sh BITS PREFIX PROGRAM [RECORDS]
# PROGRAM is applylocal.exe, or applydoor.exe with RECORDS, the Linux
# build's applydoor-records, which writes node 1's records for it: then the
# status bar on the first row is in the records' colours too (white on
# blue).
set -u
bits=$1 prefix=$2 program=$3 records=${4:-}
export WINEPREFIX=$prefix WINEDEBUG=-all
loader=/usr/lib/wine/wine64
[ "$bits" = 32 ] && loader=/usr/lib/wine/wine
command -v tmux >/dev/null || { echo "console_session.sh: tmux is missing: install the Debian package tmux" >&2; exit 1; }
work=$(mktemp -d)
socket=apply-wine-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# wait_for TEXT SECONDS: until the screen shows TEXT.
wait_for() {
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt "$end" ]; do
    tmux -L "$socket" capture-pane -p -t s 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  echo "console_session.sh: \"$1\" not on the screen within $2 s; it shows:"
  tmux -L "$socket" capture-pane -p -t s
  return 1
}

command=("'$loader'" "'$program'")
if [ -n "$records" ]; then
  # The records name the directory as Wine shows it: drive Z: is /.
  dos=$(printf 'Z:%s' "$work" | tr / '\\')
  "$records" write "$work" 1 dropFileDir="$dos" captureDir="$dos" callerName="Demo Caller" securityLevel=20 \
    timeAllowed=60m statusBarOn=1 barColor=15 barBackground=1 emulation=ANS localSession=1 modemSpeed=0 || exit 1
  command=(env "SYSTEM='$dos'" "${command[@]}" 1)
fi
tmux -L "$socket" new-session -d -s s -x 80 -y 25 \
  "cd '$work' && ${command[*]}; echo \$? >'$work/status'; sleep 60"
wait_for "Handle:" 30 || exit 1
if [ -n "$records" ]; then
  bar=$(tmux -L "$socket" capture-pane -p -e -t s | head -1)
  case $bar in
  *$'\e[97m'*$'\e[44m'*"Demo Caller"* | *$'\e[44m'*$'\e[97m'*"Demo Caller"*) ;;
  *) echo "the status bar is not white on blue: $(printf '%s' "$bar" | cat -v)"; exit 1 ;;
  esac
fi
tmux -L "$socket" send-keys -t s 'Anx' BSpace 'na' Enter
wait_for "Nombre:" 10 || exit 1
# The typed answer is on the screen where the console cursor put it.
tmux -L "$socket" capture-pane -p -t s | grep -qx 'Anna' || { echo "the answer is not shown as edited"; exit 1; }
for answer in 'Calle 1' 555 BBS sysop 10 'me gusta' hola; do
  tmux -L "$socket" send-keys -t s "$answer" Enter
done
end=$((SECONDS + 10))
while [ ! -s "$work/status" ] && [ $SECONDS -lt $end ]; do sleep 0.2; done
[ "$(cat "$work/status" 2>/dev/null)" = 0 ] || { echo "exit code: $(cat "$work/status" 2>/dev/null || echo none)"; exit 1; }

labels=(Handle Nombre Tel Board Grupos Oficio Razones Otros)
answers=(Anna 'Calle 1' 555 BBS sysop 10 'me gusta' hola)
{
  printf -- '-%.0s' $(seq 55)
  printf '\r\n'
  for i in "${!labels[@]}"; do printf '%s:\r\n%s\r\n' "${labels[$i]}" "${answers[$i]}"; done
  printf -- '- End Of Apply Of: Anna -\r\n'
} >"$work/expected"
if ! cmp -s "$work/applys.txt" "$work/expected"; then
  echo "applys.txt is not the block of these answers:"; od -c "$work/applys.txt" | head -20
  exit 1
fi
echo "console session: the form answered, the block as expected"
