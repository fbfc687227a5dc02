# Interrupt 14h: the BIOS serial services stand-in, the FOSSIL driver over
# POSIX serial devices, the interrupt trace, and the BIOS pause.
target_sources(apply_platform PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_startup.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_bios.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_fossil.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_device.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_trace.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/posix/serial_delay.cpp
)
