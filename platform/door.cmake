# The door kit's platform pieces: command tail and environment, the BIOS
# tick count, the free-heap figure.
target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/dos_args.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/ticks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/heap.cpp
)
