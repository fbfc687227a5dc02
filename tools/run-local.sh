#!/usr/bin/env bash
# Runs applylocal in a scratch directory under the build tree. As for the
# demo, the exit code is told in words: Ctrl-C is a normal way to leave,
# not a failure of make.
set -euo pipefail
shown=${1:-build}/local/applys.txt  # as the user named the build
build=$(cd "${1:-build}" && pwd)
dir="$build/local"
mkdir -p "$dir"
cd "$dir"
status=0
# The terminal is asked its charset unless the user set one, as in the demo.
APPLY_CHARSET="${APPLY_CHARSET:-auto}" "$build/applylocal" || status=$?
case $status in
0) echo "applylocal ended: the application was appended to $shown." ;;
255) echo "applylocal ended by Ctrl-C: nothing was written this time; applications go to $shown." ;;
*)
  echo "applylocal stopped with exit code $status (a run-time error, shown above); applications go to $shown." >&2
  exit "$status"
  ;;
esac
