# DOS file services and the run-time's file I/O.
target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/runtime.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/runtime_stop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/dos_files.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/code_address.cpp
)
