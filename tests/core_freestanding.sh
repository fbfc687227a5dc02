#!/usr/bin/env bash
# The core libraries (form, door kit, video probe) must not need the heap,
# exceptions, RTTI or the C++ library: they also build for a 16-bit DOS
# platform layer. Lists every undefined symbol of theirs that would.
set -u
status=0
for lib in "$@"; do
  bad=$(nm -C --undefined-only "$lib" 2>/dev/null \
    | awk '{ $1=""; sub(/^ /, ""); print }' \
    | grep -E '^(operator new|operator delete|malloc$|calloc$|realloc$|free$|__cxa_throw|__cxa_allocate_exception|__cxa_begin_catch|__gxx_personality|typeinfo |vtable for __cxxabiv1|std::)' \
    | sort -u)
  if [ -n "$bad" ]; then
    echo "$(basename "$lib") needs what the core may not use:"
    echo "$bad" | sed 's/^/  /'
    status=1
  fi
done
[ $status -eq 0 ] && echo "core libraries: no heap, exceptions, RTTI or C++ library symbols"
exit $status
