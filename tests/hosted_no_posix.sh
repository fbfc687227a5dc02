#!/usr/bin/env bash
# The hosted layer (and the emulated PC under it) is what every hosted build
# shares, whatever its operating system: it includes the C and C++ standard
# library's headers only, never a system's own (unistd.h, fcntl.h,
# termios.h, signal.h, sys/..., poll.h, pthread.h, dirent.h, windows.h ...).
# What it needs of the system goes through platform/hosted/host.h.
#
# hosted_no_posix.sh DIR...   lists each include of another header and fails
set -u
export LC_ALL=C
# ISO C's headers but signal.h (signals are the system backend's), and the
# C++ library's forms of them.
c='assert|ctype|errno|float|inttypes|iso646|limits|locale|math|stdalign|stdarg|stdbool|stddef|stdint|stdio|stdlib|string|time|wchar|wctype'
allowed="(($c)\.h|c($c)|new|utility|type_traits|limits)"
status=0
for dir in "$@"; do
  if [ ! -d "$dir" ]; then
    echo "no directory $dir"
    status=1
    continue
  fi
  bad=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' -r --include='*.cpp' --include='*.h' "$dir" \
    | grep -vE "<$allowed>" | sort)
  if [ -n "$bad" ]; then
    echo "$dir includes a system's own headers:"
    echo "$bad" | sed 's/^/  /'
    status=1
  fi
done
exit $status
