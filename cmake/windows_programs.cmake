# The Windows programs and the unit suite's test programs (make windows,
# make test-windows): a tree for each of 64-bit and 32-bit Windows under
# BUILD/windows64 and BUILD/windows32, configured with
# cmake/windows-x86_64.cmake or cmake/windows-i686.cmake and built by this
# tree's target windows_programs. Their tests run under Wine with the prefix
# BUILD/wine/prefix. A cross build makes none, and a machine without the
# cross compilers gets a target that names the Debian packages.
if(CMAKE_CROSSCOMPILING)
  add_custom_target(windows_programs
    COMMAND ${CMAKE_COMMAND} -E echo "make windows: the Windows programs are built by a native build, not a cross build")
  return()
endif()

set(apply_windows_missing "")
foreach(tool_package x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 i686-w64-mingw32-g++-posix:g++-mingw-w64-i686)
  string(REPLACE ":" ";" pair ${tool_package})
  list(GET pair 0 tool)
  list(GET pair 1 package)
  string(MAKE_C_IDENTIFIER "APPLY_TOOL_${tool}" var)
  find_program(${var} ${tool})
  if(NOT ${var} AND NOT apply_windows_missing)
    set(apply_windows_missing "make windows: ${tool} is missing: install the Debian package ${package}")
  endif()
endforeach()
if(apply_windows_missing)
  add_custom_target(windows_programs COMMAND ${CMAKE_COMMAND} -E echo "${apply_windows_missing}"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

include(ExternalProject)
set(APPLY_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
foreach(arch_bits x86_64:64:32 i686:32:64)
  string(REPLACE ":" ";" pair ${arch_bits})
  list(GET pair 0 arch)
  list(GET pair 1 bits)
  list(GET pair 2 other)
  ExternalProject_Add(windows${bits}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows${bits}
    PREFIX ${CMAKE_BINARY_DIR}/windows${bits}-tree
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/windows-${arch}.cmake
      # Optimised for size: the programs wait on the caller, not the CPU
      # (-Os: applydoor.exe 120 KB against 199 KB at -O3).
      -DAPPLY_WINEPREFIX=${APPLY_WINEPREFIX} -DCMAKE_BUILD_TYPE=MinSizeRel
      # The other bitness's tree, whose door the socket tests start too.
      -DAPPLY_WINDOWS_OTHER_TREE=${CMAKE_BINARY_DIR}/windows${other}
      # This tree, whose records tool writes a node's records for the
      # Windows door's console test and whose applylocal writes the block
      # the door's end-to-end cases expect.
      -DAPPLY_LINUX_TREE=${CMAKE_BINARY_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    LOG_CONFIGURE ON
    LOG_OUTPUT_ON_FAILURE ON
    DEPENDS applydoor-records applylocal
    EXCLUDE_FROM_ALL ON)
endforeach()
add_custom_target(windows_programs DEPENDS windows64 windows32)
