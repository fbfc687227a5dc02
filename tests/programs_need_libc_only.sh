#!/usr/bin/env bash
# The programs need the C library and nothing else: no shared library but
# libc among their NEEDED entries, and no C++ run-time linked in statically
# (no __cxxabiv1 symbol).
set -u
status=0
for prog in "$@"; do
  name=$(basename "$prog")
  needed=$(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ -z "$needed" ]; then
    echo "$name: no NEEDED entries read"
    status=1
  fi
  for lib in $needed; do
    case "$lib" in
      libc.so.*) ;;
      *) echo "$name needs $lib"; status=1 ;;
    esac
  done
  if ! symbols=$(nm -C "$prog" 2>&1); then
    echo "$name: nm failed: $symbols"
    status=1
  elif cxx=$(grep '__cxxabiv1' <<<"$symbols"); then
    echo "$name holds C++ run-time symbols:"
    sed 's/^/  /' <<<"$cxx"
    status=1
  fi
done
[ $status -eq 0 ] && echo "programs need only the C library"
exit $status
