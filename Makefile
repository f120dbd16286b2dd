# Thin wrapper over CMake: `make` builds, `make test` runs every test, `make run` starts the menu,
# `make package` makes the .deb.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
# The Release build's folder (build, run, package).
BUILD ?= build

.PHONY: all build test run package windows bench fuzz format clean

all: build

# The program alone: no test needs to be built, nor GoogleTest installed.
build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Tests are built with AddressSanitizer and UndefinedBehaviorSanitizer in their own folder.
test:
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKORVAL_SANITIZE=ON -DBUILD_TESTING=ON
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# Starts korval in run/, a scratch folder of the checkout: the first run configures it.
run: build
	mkdir -p run
	cd run && $(abspath $(BUILD))/korval $(ARGS)

# The .deb of the Release build: build/korval_<version>_<arch>.deb, installing into /usr.
package: build
	cd $(BUILD) && cpack -G DEB

# korval.exe for 64-bit Windows, cross-compiled with mingw-w64 and linked
# statically: build-windows/korval.exe needs no DLL beside it.
windows:
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build build-windows -j $(JOBS)

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build build-bench -j $(JOBS)

# Fuzzes the INI store with clang's libFuzzer for FUZZ_SECONDS (built into
# build-fuzz/, apart from the main build).  New inputs gather in
# build-fuzz/corpus; an input that fails a check is saved as build-fuzz/crash-*
# (copy it into tests/fuzz/corpus/ so that `make test` runs it from then on).
FUZZ_SECONDS ?= 60
fuzz:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ and its fuzzer runtime"; exit 1; }
	$(CMAKE) -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++
	$(CMAKE) --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/ini_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
		-dict=tests/fuzz/ini.dict -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-bench build-fuzz build-windows
