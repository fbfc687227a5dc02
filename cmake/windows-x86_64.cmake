# 64-bit Windows (x86-64), cmake/windows.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(APPLY_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(APPLY_WINDOWS_BITS 64)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
