# 32-bit Windows (i686), cmake/windows.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(APPLY_WINDOWS_TRIPLE i686-w64-mingw32)
set(APPLY_WINDOWS_BITS 32)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
