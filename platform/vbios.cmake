# The emulated video BIOS: interrupt 10h, BIOS video data, port 3DAh.
target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/video_bios.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/video_bios.cpp
)
