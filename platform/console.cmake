# The console, the emulated video memory and the process's end; the POSIX
# terminal below them.
target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/console.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/video.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/charset.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/keys.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/renderer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/terminal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/process_posix.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/screen_size.cpp
)
