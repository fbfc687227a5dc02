# Front door of the build. `make` builds everything into build/, `make run`
# starts the door on the bundled demo BBS, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
# Ninja when the machine has it, else CMake's Makefiles; a build directory
# that is already configured keeps the generator it was made with.
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)
GENERATOR_FLAG = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-G "$(GENERATOR)")
BUILD_TARGETS = cmake --build $(BUILD) -j $(JOBS) --target
# The DOS tree's build inside the Linux one runs as many jobs.
export CMAKE_BUILD_PARALLEL_LEVEL = $(JOBS)
# A build with CMake's Makefiles runs make inside make: one line a step, not
# two more for the directories it enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all configure run local test test-quick test-arm64 test-armhf bench install clean format format-check dos dos-bench \
  windows test-windows windows-bench

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@cmake -S . -B $(BUILD) $(GENERATOR_FLAG) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

# The demo and applylocal build what they run, nothing more.
run: configure
	@$(BUILD_TARGETS) applydoor applydoor-records
	@bash tools/run-demo.sh $(BUILD)

local: configure
	@$(BUILD_TARGETS) applylocal
	@bash tools/run-local.sh $(BUILD)

# Without GoogleTest the build leaves a note instead of the tests. What
# ctest runs under: TEST_RUNNER (empty: natively). `make test` is the whole
# suite; `make test-quick` leaves out the tests labelled slow (the long
# waits, the format check, the scratch builds, the DOS programs in DOSBox).
TEST_RUNNER ?=
CTEST_FLAGS ?=
TESTS_BUILT = if [ -f $(BUILD)/tests-not-built ]; then echo "make $@: $$(cat $(BUILD)/tests-not-built)" >&2; exit 1; fi
test: configure
	$(BUILD_TARGETS) all dos_programs
	@$(TESTS_BUILT)
	$(TEST_RUNNER) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

test-quick: all
	@$(TESTS_BUILT)
	$(TEST_RUNNER) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --label-exclude slow

# `make test-arm64`, `make test-armhf`: everything cross-compiled with
# Debian's cross compilers (cmake/arm64.cmake, cmake/armhf.cmake) into
# build-arm64/ or build-armhf/, and the whole suite run under qemu-user,
# programs started by the tests included (tests/emulated.sh). Under the
# emulator a program runs several times slower and its timing jitters with
# the machine's load, so a failed test is run once more; the failed run is
# printed with its output all the same. The native, sanitizer and clang
# runs of the same tests allow no second run.
test-arm64 test-armhf: test-%:
	@$(MAKE) --no-print-directory test BUILD=build-$* TEST_RUNNER="bash tests/emulated.sh $*" \
	  CTEST_FLAGS="--repeat until-pass:2" \
	  CMAKE_FLAGS="-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$*.cmake $(CMAKE_FLAGS)"

# `make dos`: the DOS programs under $(BUILD)/dos (a CMake tree of their
# own, cmake/dos_programs.cmake; Debian's clang, lld and llvm), and the
# Linux $(BUILD)/applydoor-records, which writes a node's records for the
# DOS door as for the Linux one (the README's DOS try-out starts with it).
dos: configure
	@$(BUILD_TARGETS) dos_programs applydoor-records

# `make windows`: the programs for 64-bit and 32-bit Windows under
# $(BUILD)/windows64 and $(BUILD)/windows32 (CMake trees of their own,
# cmake/windows_programs.cmake; Debian's mingw-w64 GCC), with the unit
# suite's test programs. `make test-windows` runs that suite under Wine in
# both, in a Wine prefix made afresh under $(BUILD)/wine.
windows: configure
	@$(BUILD_TARGETS) windows_programs

WINEPREFIX_DIR = $(abspath $(BUILD))/wine/prefix
test-windows: windows
	@bash tests/wine.sh --fresh $(WINEPREFIX_DIR)
	ctest --test-dir $(BUILD)/windows64 --output-on-failure -j $(JOBS)
	ctest --test-dir $(BUILD)/windows32 --output-on-failure -j $(JOBS)
	@if [ -s $(abspath $(BUILD))/wine/wine-retries.log ]; then echo "Wine start-ups retried:"; cat $(abspath $(BUILD))/wine/wine-retries.log; fi

bench: all
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done
	@$(MAKE) --no-print-directory dos-bench
	@$(MAKE) --no-print-directory windows-bench

# The Windows programs' sizes on disk.
windows-bench: windows
	@echo "== Windows programs (bytes on disk)"
	@for t in windows64 windows32; do for p in applydoor-run applydoor applylocal applydoor-records; do \
	  printf '%-10s %-22s %9d\n' $$t $$p.exe $$(stat -c %s $(BUILD)/$$t/$$p.exe); done; done

# The DOS programs' sizes and the stack's high-water mark of a run
# (bench/dos.sh), from their builds with the stack probe.
dos-bench: dos
	@cmake --build $(BUILD)/dos -j $(JOBS) --target dos_bench
	@echo "== DOS programs"
	@bash bench/dos.sh $(BUILD)

# Stripped programs: the build's optimised ones less their debugging
# information. Only what is installed is built for it.
install: configure
	@$(BUILD_TARGETS) install_programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD)

# The tree's C++ sources in the style of .clang-format.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')
format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)
