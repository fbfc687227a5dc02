#!/usr/bin/env bash
# tests/wine.sh's retry of a failed Wine start-up, with a stand-in loader
# that fails as each case tells it: a start-up failure (an error and no
# output) is tried once more and the retry written on standard error and to
# the log; a program that wrote something and failed is a failure as it
# is, never tried again; two start-up failures fail the test.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
mkdir -p "$work/wine/prefix"
touch "$work/wine/prefix/system.reg"  # a prefix that is there already

# The loader fails its first FAILS runs with "wine: ..." on standard error
# and no output; then it prints "ran: ARGS" and exits with RC. With
# STANDIN_CRASH=N its first N runs print the program's output (and
# "[  FAILED  ] x" when STANDIN_FAILED is set), then the loader dies of
# SIGSEGV, as a Wine that crashes while its program ends.
cat >"$work/loader" <<'LOADER'
#!/usr/bin/env bash
count=$(cat "$STANDIN_DIR/count" 2>/dev/null || echo 0)
echo $((count + 1)) >"$STANDIN_DIR/count"
if [ "$count" -lt "$STANDIN_FAILS" ]; then
  echo "wine: could not load kernel32.dll, status c0000135" >&2
  exit 1
fi
echo "ran: $*"
if [ "$count" -lt "${STANDIN_CRASH:-0}" ]; then
  [ -n "${STANDIN_FAILED:-}" ] && echo "[  FAILED  ] x"
  kill -SEGV $$
fi
exit "$STANDIN_RC"
LOADER
chmod +x "$work/loader"

# check NAME FAILS RC EXPECT_RC EXPECT_RUNS EXPECT_LOGGED
check() {
  local name=$1 fails=$2 rc=$3 want_rc=$4 want_runs=$5 want_logged=$6 out err got_rc runs logged
  rm -f "$work/count" "$work/wine/wine-retries.log"
  out=$(STANDIN_DIR=$work STANDIN_FAILS=$fails STANDIN_RC=$rc APPLY_WINE_LOADER=$work/loader \
    bash "$here/tests/wine.sh" 64 "$work/wine/prefix" prog.exe --flag 2>"$work/err")
  got_rc=$?
  runs=$(cat "$work/count")
  logged=$(grep -c 'Wine did not start prog.exe' "$work/wine/wine-retries.log" 2>/dev/null || true)
  logged=${logged:-0}
  if [ "$got_rc" != "$want_rc" ] || [ "$runs" != "$want_runs" ] || [ "$logged" != "$want_logged" ]; then
    echo "FAIL $name: exit $got_rc (want $want_rc), runs $runs (want $want_runs), logged $logged (want $want_logged)"
    failures=$((failures + 1))
  fi
  if [ "$want_logged" -gt 0 ] && ! grep -q 'Wine did not start prog.exe (exit 1, no output): wine: could not load kernel32.dll' "$work/err"; then
    echo "FAIL $name: the retry is not on standard error with Wine's words:"; cat "$work/err"
    failures=$((failures + 1))
  fi
  if [ "$want_rc" = 0 ] && [ "$out" != "ran: prog.exe --flag" ]; then
    echo "FAIL $name: the program's output is \"$out\""
    failures=$((failures + 1))
  fi
}

check starts 0 0 0 1 0
check fails-once-then-runs 1 0 0 2 1
check fails-twice 2 0 1 2 1
check test-fails 0 3 3 1 0

# crash NAME CRASHES FAILED EXPECT_RC EXPECT_RUNS EXPECT_LOGGED: Wine dying
# of a signal after the program's output.
crash() {
  local name=$1 crashes=$2 failed=$3 want_rc=$4 want_runs=$5 want_logged=$6 got_rc runs logged
  rm -f "$work/count" "$work/wine/wine-retries.log"
  STANDIN_DIR=$work STANDIN_FAILS=0 STANDIN_RC=0 STANDIN_CRASH=$crashes STANDIN_FAILED=$failed \
    APPLY_WINE_LOADER=$work/loader bash "$here/tests/wine.sh" 64 "$work/wine/prefix" prog.exe >/dev/null 2>"$work/err"
  got_rc=$?
  runs=$(cat "$work/count")
  logged=$(grep -c 'Wine crashed running prog.exe (killed by signal 11' "$work/wine/wine-retries.log" 2>/dev/null || true)
  logged=${logged:-0}
  if [ "$got_rc" != "$want_rc" ] || [ "$runs" != "$want_runs" ] || [ "$logged" != "$want_logged" ]; then
    echo "FAIL $name: exit $got_rc (want $want_rc), runs $runs (want $want_runs), logged $logged (want $want_logged)"
    failures=$((failures + 1))
  fi
  if [ "$want_logged" -gt 0 ] && ! grep -q 'Wine crashed running prog.exe' "$work/err"; then
    echo "FAIL $name: the retry is not on standard error:"; cat "$work/err"
    failures=$((failures + 1))
  fi
}

crash crashes-once-then-runs 1 "" 0 2 1
crash crashes-twice 2 "" 139 2 1
crash crashes-after-a-failed-test 1 yes 139 1 0

[ $failures -eq 0 ] && echo "wine.sh: every case as expected"
exit $((failures > 0))
