# The Windows build (make windows): a tree of its own from the same
# CMakeLists.txt files, cross-compiled with Debian's mingw-w64 GCC 12 for
# 64-bit or 32-bit Windows. cmake/windows-x86_64.cmake and
# cmake/windows-i686.cmake name the target and include this file. The
# programs are linked static: they need only the system's DLLs. The posix
# thread model's compiler (winpthreads, linked in statically) gives the
# tests std::thread; the programs themselves start no thread.
set(CMAKE_SYSTEM_NAME Windows)
set(APPLY_WINDOWS ON)

set(CMAKE_CXX_COMPILER ${APPLY_WINDOWS_TRIPLE}-g++-posix)
# GoogleTest's project enables C as well.
set(CMAKE_C_COMPILER ${APPLY_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${APPLY_WINDOWS_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${APPLY_WINDOWS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs run under Wine (tests/wine.sh: the prefix APPLY_WINEPREFIX,
# a failed Wine start-up retried once and logged).
get_filename_component(apply_windows_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${apply_windows_source}/tests/wine.sh ${APPLY_WINDOWS_BITS} "${APPLY_WINEPREFIX}")
