#!/usr/bin/env bash
# include_rules.sh on small trees: each case writes a few files and expects
# the check to pass or to name the fault.
set -u
rules="$(cd "$(dirname "$0")" && pwd)/include_rules.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# put FILE LINE...: FILE holds the include lines given.
put() {
  local f=$1; shift
  mkdir -p "$(dirname "$f")"
  printf '#include "%s"\n' "$@" > "$f"
}

# check NAME EXPECT SETUP: EXPECT is "pass" or a text the output must hold.
check() {
  local name=$1 expect=$2 setup=$3 tree="$work/$1" out rc
  mkdir -p "$tree"
  (cd "$tree" && put platform/runtime/pstring.h stdint.h && eval "$setup")
  out=$(bash "$rules" "$tree" 2>&1); rc=$?
  if [ "$expect" = pass ]; then
    [ $rc -eq 0 ] || { echo "FAIL $name: expected to pass, got:"; echo "$out"; failures=$((failures + 1)); }
  elif [ $rc -eq 0 ] || [[ "$out" != *"$expect"* ]]; then
    echo "FAIL $name: expected failure with \"$expect\", got (exit $rc):"; echo "$out"
    failures=$((failures + 1))
  fi
}

check clean-tree pass '
  put platform/runtime/console.h platform/runtime/pstring.h
  put platform/runtime/console.cpp platform/runtime/console.h
  put platform/posix/terminal.cpp platform/runtime/console.h platform/hosted_pc/video_memory.h
  put platform/hosted_pc/video_memory.h platform/runtime/pstring.h
  put form/form.cpp platform/runtime/console.h'
check core-includes-backend "form/form.cpp includes platform/posix/terminal.h" '
  put platform/posix/terminal.h platform/runtime/pstring.h
  put form/form.cpp platform/posix/terminal.h'
check core-includes-emulated-pc "doorkit may not include platform/hosted_pc" '
  put platform/hosted_pc/video_memory.h platform/runtime/pstring.h
  put doorkit/fields.cpp platform/hosted_pc/video_memory.h'
check runtime-includes-backend "platform/runtime may not include platform/posix" '
  put platform/posix/process_posix.h platform/runtime/pstring.h
  put platform/runtime/process.cpp platform/posix/process_posix.h'
check dos-backend-includes-emulated-pc "platform/dos may not include platform/hosted_pc" '
  put platform/hosted_pc/interrupts.h platform/runtime/pstring.h
  put platform/dos/startup.cpp platform/hosted_pc/interrupts.h'
check folder-not-in-table "folder extra is not in the include table" '
  put extra/thing.cpp platform/runtime/pstring.h'
check circle-through-cpp "include circle: platform/runtime/console -> platform/runtime/process -> platform/runtime/console" '
  put platform/runtime/console.h platform/runtime/pstring.h
  put platform/runtime/console.cpp platform/runtime/process.h
  put platform/runtime/process.h stdint.h
  put platform/runtime/process.cpp platform/runtime/console.h'
check circle-of-three "include circle: platform/runtime/a -> platform/runtime/b -> platform/runtime/c -> platform/runtime/a" '
  put platform/runtime/a.h platform/runtime/b.h
  put platform/runtime/b.h platform/runtime/c.h
  put platform/runtime/c.h stdint.h
  put platform/runtime/c.cpp platform/runtime/c.h platform/runtime/a.h'
check tests-are-left-out pass '
  put tests/console/console_test.cpp platform/posix/terminal.h'

[ $failures -eq 0 ] && echo "include rules: every case as expected"
exit $(( failures > 0 ))
