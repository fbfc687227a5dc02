# The DOS programs (make dos): a second tree from the same sources under
# BUILD/dos, configured with cmake/dos.cmake and built by this one's
# target dos_programs, with this build's EXE writer (tools/mzexe). The
# tests that run them in DOSBox depend on dos_programs as on any other
# program they run. A cross build makes none (its tests of them are
# skipped), and a machine without a tool the DOS build needs gets a target
# that names the Debian package to install.
set(APPLY_DOS_TOOLS clang++:clang ld.lld:lld llvm-objcopy:llvm llvm-nm:llvm objdump:binutils)
set(APPLY_DOS_PROGRAMS_TARGET "")
if(CMAKE_CROSSCOMPILING)
  add_custom_target(dos_programs
    COMMAND ${CMAKE_COMMAND} -E echo "make dos: the DOS programs are built by a native build, not a cross build")
  return()
endif()

set(apply_dos_missing "")
foreach(tool_package IN LISTS APPLY_DOS_TOOLS)
  string(REPLACE ":" ";" pair ${tool_package})
  list(GET pair 0 tool)
  list(GET pair 1 package)
  string(MAKE_C_IDENTIFIER "APPLY_TOOL_${tool}" var)
  find_program(${var} ${tool})
  if(NOT ${var} AND NOT apply_dos_missing)
    set(apply_dos_missing "make dos: ${tool} is missing: install the Debian package ${package}")
  endif()
endforeach()
if(apply_dos_missing)
  add_custom_target(dos_programs COMMAND ${CMAKE_COMMAND} -E echo "${apply_dos_missing}"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

include(ExternalProject)
ExternalProject_Add(dos_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos
  PREFIX ${CMAKE_BINARY_DIR}/dos-tree
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos.cmake -DAPPLY_MZEXE=$<TARGET_FILE:mzexe>
  # The tree's own build decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS mzexe
  # The configure step's report only when it fails; the build prints a line
  # for each step.
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON
  EXCLUDE_FROM_ALL ON)
# What a target that needs the DOS programs depends on (empty where there
# are none to build).
set(APPLY_DOS_PROGRAMS_TARGET dos_programs)
