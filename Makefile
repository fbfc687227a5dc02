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

.PHONY: all configure run local test test-arm64 test-armhf bench install clean format format-check dos

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@cmake -S . -B $(BUILD) $(GENERATOR_FLAG) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

run: all
	@bash tools/run-demo.sh $(BUILD)

local: all
	@bash tools/run-local.sh $(BUILD)

# Without GoogleTest the build leaves a note instead of the tests. What
# ctest runs under: TEST_RUNNER (empty: natively).
TEST_RUNNER ?=
test: all dos
	@if [ -f $(BUILD)/tests-not-built ]; then echo "make test: $$(cat $(BUILD)/tests-not-built)" >&2; exit 1; fi
	$(TEST_RUNNER) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# `make test-arm64`, `make test-armhf`: everything cross-compiled with
# Debian's cross compilers (cmake/arm64.cmake, cmake/armhf.cmake) into
# build-arm64/ or build-armhf/, and the whole suite run under qemu-user,
# programs started by the tests included (tests/emulated.sh).
test-arm64 test-armhf: test-%:
	@$(MAKE) --no-print-directory test BUILD=build-$* TEST_RUNNER="bash tests/emulated.sh $*" \
	  CMAKE_FLAGS="-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$*.cmake $(CMAKE_FLAGS)"

bench: all
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done
	@$(MAKE) --no-print-directory dos-bench

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

# The tree's C++ sources in the style of .clang-format.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')
format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

# `make dos`: the DOS programs (Debian's clang, lld and llvm).
include platform/dos/dos.mk
