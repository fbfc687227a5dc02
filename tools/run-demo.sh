#!/usr/bin/env bash
# Lays out a demo BBS under the build tree (CONFIG.1 and HVDOOR.1 written by
# applydoor-records), points SYSTEM at it and runs the door for node 1 there,
# so the status bar shows above the form. The answers land in
# <build>/demo-bbs/applys.txt.
set -euo pipefail
shown=${1:-build}/demo-bbs/applys.txt  # as the user named the build
build=$(cd "${1:-build}" && pwd)
bbs="$build/demo-bbs"
mkdir -p "$bbs"

"$build/applydoor-records" write "$bbs" 1 \
  dropFileDir="$bbs" captureDir="$bbs" \
  fossilPort=1 modemSpeed=0 parity=N dataBits=8 stopBits=1 \
  barColor=15 barBackground=1 barAlertColor=14 \
  callerName="Demo Caller" callerDetail="Demo BBS, node 1" \
  conferenceAccess=abc securityLevel=20 \
  uploadCount=3 uploadAmount=1536 downloadCount=12 downloadAmount=20480 \
  timeAllowed=60m flagS=1 flagC=0 statusBarOn=1 captureOn=0 flagF=0 nameAlert=0 \
  emulation=ANS localSession=1 connectBaud=38400

cd "$bbs"
# No FOSSIL driver is needed: the demo node has no modem and a local caller.
# The terminal is asked its charset (APPLY_CHARSET=auto) unless the user set
# one: a UTF-8 terminal often runs with no UTF-8 locale (LANG unset).
# The door's exit code is told in words: Ctrl-C is a normal way to leave the
# demo, not a failure of make.
status=0
env -u APPLY_FOSSIL SYSTEM="$bbs" APPLY_CHARSET="${APPLY_CHARSET:-auto}" "$build/applydoor" 1 || status=$?
case $status in
0) echo "Demo ended: the application was appended to $shown." ;;
255) echo "Demo ended by Ctrl-C: nothing was written this time; applications go to $shown." ;;
*)
  echo "Demo stopped with exit code $status (a run-time error, shown above); applications go to $shown." >&2
  exit "$status"
  ;;
esac
