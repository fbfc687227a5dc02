# The DOS build (make dos): a second tree from the same CMakeLists.txt files,
# compiled as 16-bit code for a 386 with Debian's clang and clang's own
# freestanding headers only, linked by ld.lld with platform/dos/link.ld as a
# small-model program (docs/dos-build.md). The host tree configures it with
# this file and APPLY_MZEXE, its EXE writer (tools/mzexe).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(APPLY_DOS ON)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang++)
find_program(CMAKE_LINKER ld.lld)
find_program(CMAKE_OBJCOPY llvm-objcopy)
find_program(CMAKE_NM llvm-nm)
# There is no C library to link a test program with: the compiler is tried
# on a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND clang++ -print-resource-dir OUTPUT_VARIABLE apply_clang_resources
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(apply_dos_target "--target=i386-unknown-none-code16 -march=i386")
# -mno-x87: any floating point left in the code becomes a call to a
# soft-float routine that does not exist, so the link fails on it. Static
# locals need no guard (one thread), and no unwind tables or stack
# protector: there is no run-time for them.
set(CMAKE_CXX_FLAGS_INIT "${apply_dos_target} -mno-x87 -Oz -ffreestanding -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables \
-fno-stack-protector -nostdinc -nostdinc++ -isystem ${apply_clang_resources}/include")
set(CMAKE_ASM_FLAGS_INIT "${apply_dos_target}")
# ld.lld itself links: the options are the image's (apply_dos_image).
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> -o <TARGET> <OBJECTS>")
