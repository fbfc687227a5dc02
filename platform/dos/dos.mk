# The DOS build: the core, the shared runtime and platform/dos/ compiled as
# 16-bit code for a 386, linked as a small-model program (one code segment,
# DS = SS) and wrapped in an MZ header by tools/mzexe. Included by the
# top-level Makefile; `make dos` builds $(DOS_BUILD)/APPLYLOC.EXE and
# $(DOS_BUILD)/APPLYDOR.EXE, and the Linux $(BUILD)/applydoor-records.
DOS_BUILD ?= $(BUILD)/dos
DOS_CXX ?= clang++
DOS_LD ?= ld.lld
DOS_OBJCOPY ?= llvm-objcopy
DOS_NM ?= llvm-nm
HOST_CXX ?= c++
DOS_STACK_BYTES ?= 8192

DOS_RESOURCE_DIR = $(shell $(DOS_CXX) -print-resource-dir 2>/dev/null)
# -mno-x87: any floating point left in the code becomes a call to a
# soft-float routine that does not exist, so the link fails on it.
DOS_CXXFLAGS = --target=i386-unknown-none-code16 -march=i386 -mno-x87 -Oz \
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
  -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables \
  -fno-stack-protector -nostdinc -nostdinc++ -isystem $(DOS_RESOURCE_DIR)/include \
  -std=c++20 -Wall -Wextra -Werror -I. -DAPPLY_RENDERER_CELLS=2000 -DAPPLY_RENDERER_OUT_BYTES=1024
DOS_ASFLAGS = --target=i386-unknown-none-code16 -march=i386

# The shared runtime: what every platform links.
DOS_RUNTIME_SRC = $(addprefix platform/runtime/,console.cpp events.cpp process.cpp runtime.cpp runtime_stop.cpp session_end.cpp)
DOS_PLATFORM_SRC = $(wildcard platform/dos/*.cpp) $(wildcard platform/dos/*.S)
DOS_BASE_SRC = $(DOS_RUNTIME_SRC) $(DOS_PLATFORM_SRC)
DOS_LOCAL_SRC = programs/applylocal.cpp $(wildcard form/*.cpp) $(DOS_BASE_SRC)
# The door also mirrors its window to a caller on the FOSSIL line, with the
# terminal logic sized for one 80x25 screen.
DOS_MIRROR_SRC = platform/mirror/line_mirror.cpp $(wildcard platform/ansi/*.cpp) $(wildcard platform/cp437/*.cpp)
DOS_DOOR_SRC = programs/applydoor.cpp $(wildcard form/*.cpp) $(wildcard doorkit/*.cpp) \
  $(wildcard videoprobe/*.cpp) $(DOS_MIRROR_SRC) $(DOS_BASE_SRC)

dos_obj = $(patsubst %,$(DOS_BUILD)/obj/%.o,$(1))
# The benchmark's builds: the same objects but the process start and end,
# which measure the stack (platform/dos/stack_probe.h).
dos_probe_obj = $(patsubst $(DOS_BUILD)/obj/platform/dos/process.cpp.o,$(DOS_BUILD)/obj-probe/platform/dos/process.cpp.o,$(call dos_obj,$(1)))

DOS_DEPS = $(wildcard $(DOS_BUILD)/obj/*/*.d $(DOS_BUILD)/obj/*/*/*.d)
-include $(DOS_DEPS)

$(DOS_BUILD)/obj/%.cpp.o: %.cpp
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_CXXFLAGS) -MMD -MP -MF $(@:.o=.d) -c $< -o $@

$(DOS_BUILD)/obj-probe/%.cpp.o: %.cpp
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_CXXFLAGS) -DAPPLY_DOS_STACK_PROBE -MMD -MP -MF $(@:.o=.d) -c $< -o $@

$(DOS_BUILD)/obj/%.S.o: %.S
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_ASFLAGS) -c $< -o $@

$(DOS_BUILD)/mzexe: tools/mzexe/mzexe.cpp
	@mkdir -p $(dir $@)
	$(HOST_CXX) -std=c++20 -O2 -Wall -Wextra -Werror $< -o $@

# link_dos(NAME, OBJECTS[, TESTDIR]): ELF with a map, flat image, then the EXE. The
# image check confirms what went in (platform/dos/check-image.sh).
define link_dos
$(DOS_BUILD)/$(1).elf: $(2) platform/dos/link.ld
	@mkdir -p $$(dir $$@)
	$(DOS_LD) -T platform/dos/link.ld --gc-sections --no-check-sections --defsym=STACK_BYTES=$(DOS_STACK_BYTES) \
	  -Map=$(DOS_BUILD)/$(1).map -o $$@ $(2)
	bash platform/dos/check-image.sh $$@ $(DOS_BUILD)/$(1).map $(DOS_BUILD) $(3)

$(DOS_BUILD)/$(1).EXE: $(DOS_BUILD)/$(1).elf $(DOS_BUILD)/mzexe
	$(DOS_OBJCOPY) -O binary $$< $(DOS_BUILD)/$(1).bin
	$(DOS_BUILD)/mzexe $(DOS_BUILD)/$(1).bin $$@ \
	  $$$$($(DOS_NM) $$< | awk '$$$$3 == "__code_paragraphs" { print "0x" $$$$1 }') \
	  $$$$($(DOS_NM) $$< | awk '$$$$3 == "__stack_top" { print "0x" $$$$1 }')
endef

DOS_PROGRAMS = $(DOS_BUILD)/APPLYLOC.EXE $(DOS_BUILD)/APPLYDOR.EXE
# The platform layer's own checks in DOSBox (tests/dos_build/platform_test.cpp).
DOS_TEST_PROGRAMS = $(DOS_BUILD)/test/TESTDOS.EXE

DOS_BENCH_PROGRAMS = $(subst $(DOS_BUILD)/,$(DOS_BUILD)/bench/,$(DOS_PROGRAMS))

.PHONY: dos dos-tools dos-bench dos-records
dos: dos-tools dos-records $(DOS_PROGRAMS) $(DOS_TEST_PROGRAMS)

# The Linux build's applydoor-records, which writes a node's records for the
# DOS door as for the Linux one (the README's DOS try-out starts with it).
# With a goal that builds the Linux side anyway on the same command line
# (`make test`, `make all dos`), this waits for that build rather than run
# a second one in the same directory beside it.
DOS_RECORDS_AFTER = $(if $(filter-out dos dos-tools dos-records dos-bench,$(MAKECMDGOALS)),all)
dos-records: configure $(DOS_RECORDS_AFTER)
	cmake --build $(BUILD) -j $(JOBS) --target applydoor-records

# Sizes and the stack's high-water mark (bench/dos.sh).
dos-bench: dos $(DOS_BENCH_PROGRAMS)
	@echo "== DOS programs"
	@bash bench/dos.sh $(BUILD)

dos-tools:
	@command -v $(DOS_CXX) >/dev/null || { echo "make dos: $(DOS_CXX) is missing: install the Debian package clang"; exit 1; }
	@command -v $(DOS_LD) >/dev/null || { echo "make dos: $(DOS_LD) is missing: install the Debian package lld"; exit 1; }
	@command -v $(DOS_OBJCOPY) >/dev/null || { echo "make dos: $(DOS_OBJCOPY) is missing: install the Debian package llvm"; exit 1; }
	@command -v $(DOS_NM) >/dev/null || { echo "make dos: $(DOS_NM) is missing: install the Debian package llvm"; exit 1; }
	@command -v objdump >/dev/null || { echo "make dos: objdump is missing: install the Debian package binutils"; exit 1; }

$(eval $(call link_dos,APPLYLOC,$(call dos_obj,$(DOS_LOCAL_SRC))))
$(eval $(call link_dos,APPLYDOR,$(call dos_obj,$(DOS_DOOR_SRC))))
$(eval $(call link_dos,test/TESTDOS,$(call dos_obj,tests/dos_build/platform_test.cpp $(DOS_BASE_SRC)),tests/dos_build))
$(eval $(call link_dos,bench/APPLYLOC,$(call dos_probe_obj,$(DOS_LOCAL_SRC))))
$(eval $(call link_dos,bench/APPLYDOR,$(call dos_probe_obj,$(DOS_DOOR_SRC))))
