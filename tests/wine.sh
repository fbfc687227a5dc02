#!/usr/bin/env bash
# Runs a Windows test program under Wine: wine.sh BITS PREFIX PROGRAM ARGS...
# `wine.sh --fresh PREFIX` makes PREFIX anew (its Wine server stopped first)
# and prints how long that took: make test-windows starts with it.
# BITS is 64 or 32 (the loader: /usr/lib/wine/wine64, or wine for 32-bit
# programs); PREFIX the Wine prefix of the build (made here with wineboot
# when it is missing; empty: $WINEPREFIX or ~/.wine). Wine's own messages are
# off (WINEDEBUG=-all).
#
# A Wine that fails to start the program (it ends with an error and the
# program wrote nothing at all: a test program always writes its header) is
# tried once more, and so is a Wine that crashes itself (the loader killed
# by a signal: a Windows program's own fault is an exit code, never a
# signal of the loader) when the program's output names no failed test.
# Each such retry is written on standard error and to
# PREFIX/../wine-retries.log, with Wine's own words; a second failure is
# the test's. APPLY_WINE_LOADER names another loader (tests/wine_retry_test.sh
# gives it one that fails as it is told).
set -u
if [ "${1:-}" = --fresh ]; then
  export WINEPREFIX=$2 WINEDEBUG=-all
  [ -d "$WINEPREFIX" ] && /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$WINEPREFIX" "$(dirname "$WINEPREFIX")/wine-retries.log"
  mkdir -p "$(dirname "$WINEPREFIX")"
  start=$(date +%s%N)
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || { echo "wine.sh: wineboot -i failed for $WINEPREFIX" >&2; exit 1; }
  echo "Wine prefix $WINEPREFIX made in $((($(date +%s%N) - start) / 1000000)) ms"
  exit 0
fi
bits=$1 prefix=$2
shift 2
export WINEPREFIX=${prefix:-${WINEPREFIX:-$HOME/.wine}}
export WINEDEBUG=-all
case $bits in
64) loader=/usr/lib/wine/wine64 ;;
32) loader=/usr/lib/wine/wine ;;
*) echo "wine.sh: BITS is 64 or 32, not $bits" >&2; exit 2 ;;
esac
loader=${APPLY_WINE_LOADER:-$loader}
[ -x "$loader" ] || { echo "wine.sh: $loader is missing: install the Debian package wine64 (wine32:i386 for 32-bit programs)" >&2; exit 2; }

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  ) 9>"$WINEPREFIX.lock"
fi

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2; do
  "$loader" "$@" >"$out" 2>"$err" </dev/null
  rc=$?
  crashed=0
  if [ $rc -gt 128 ] && [ $rc -lt 192 ] && ! grep -q '^\[  FAILED  \]' "$out"; then
    crashed=1
  fi
  if [ $rc -eq 0 ] || [ $try -eq 2 ] || { [ -s "$out" ] && [ $crashed -eq 0 ]; }; then
    break
  fi
  if [ $crashed -eq 1 ]; then
    note="wine.sh: Wine crashed running $1 (killed by signal $((rc - 128)) after $(wc -l <"$out") lines of output): $(tr '\n' ' ' <"$err" | cut -c1-300); trying once more"
  else
    note="wine.sh: Wine did not start $1 (exit $rc, no output): $(tr '\n' ' ' <"$err" | cut -c1-300); trying once more"
  fi
  echo "$note" >&2
  echo "$(date -u +%FT%TZ) $note" >>"$(dirname "$WINEPREFIX")/wine-retries.log"
done
cat "$out"
cat "$err" >&2
exit $rc
