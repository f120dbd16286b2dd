# Thin wrapper over CMake: `make` builds, `make test` runs every test, `make run` starts the menu,
# `make package` makes the .deb.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The nested makes of CMake's builds print no "Entering directory" lines.
MAKEFLAGS += --no-print-directory
# pipefail: a pipe's status is its first failure's.
SHELL := /bin/bash
CMAKE ?= cmake
# The Release build's folder (build, run, package).
BUILD ?= build

.PHONY: all build test run package vm-test windows bench fuzz fuzz-build format clean

all: build

# The program alone: no test needs to be built, nor GoogleTest installed.
build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# Tests are built with AddressSanitizer and UndefinedBehaviorSanitizer in their own folder.
# The build says nothing unless a compiler does (no line per file or target, no
# directory lines of the nested makes).  ctest shows one line per test, or on a
# terminal one progress line rewritten in place, cut to the terminal's width
# (tests/ctest_lines.awk); a failed test's output in full; the summary at the
# end.  LABEL=unit (e2e, windows, reliability, contrib, emulators, or a regex of them)
# runs only those tests.  Last, no process of the build folder may be left.
LABEL ?=
ctest_options = --output-on-failure -j $(JOBS) $(if $(LABEL),-L '$(LABEL)')

test:
	@$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKORVAL_SANITIZE=ON -DBUILD_TESTING=ON \
		-DCMAKE_RULE_MESSAGES=OFF -DCMAKE_TARGET_MESSAGES=OFF
	@$(CMAKE) --build build-test -j $(JOBS)
	@cd build-test && columns=0 && if [ -t 1 ]; then columns=$${COLUMNS:-$$(tput cols 2>/dev/null || echo 80)}; fi; \
		set -o pipefail; ctest $(ctest_options) | awk -v columns=$$columns -f ../tests/ctest_lines.awk; \
		status=$$?; sh ../tests/no_process_left.sh . || status=1; exit $$status

# Starts korval in run/, a scratch folder of the checkout: the first run configures it.
run: build
	mkdir -p run
	cd run && $(abspath $(BUILD))/korval $(ARGS)

# The source package and the .deb, made by dpkg-buildpackage from debian/
# as from a clean clone (dh's CMake build, hardened, linked to the shared
# ncursesw, stripped into a debug-symbol package, the unit tests run unless
# DEB_BUILD_OPTIONS has nocheck), installing into /usr:
# build/korval_<version>_<arch>.deb and korval-dbgsym_<version>_<arch>.deb.
# It builds in a copy of the checkout's files in $(BUILD)/deb/korval (those
# git tracks or would, as the work tree holds them), where its .dsc,
# .changes and .buildinfo stay, leaving the checkout and its parent
# untouched.  Outside a git checkout every file but the build folders is
# copied.
DEB_WORK = $(BUILD)/deb
package:
	rm -rf $(DEB_WORK) $(BUILD)/korval_*.deb $(BUILD)/korval-dbgsym_*.deb
	mkdir -p $(DEB_WORK)/korval
	set -o pipefail; if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
		git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -cf -; \
	else tar --exclude='./build*' --exclude=./run -cf - .; fi | tar -xf - -C $(DEB_WORK)/korval
	cd $(DEB_WORK)/korval && dpkg-buildpackage --no-sign -J$(JOBS)
	cp $(DEB_WORK)/*.deb $(BUILD)/

# The package booting a Debian 12 virtual machine under qemu (tests/vm/): the
# .deb installed into an image made with mmdebstrap from this machine's apt
# mirror, the README's units enabled, and the menu checked on a serial line,
# the console and a USB adapter, through stop, isolate, hot-plug and purge.
# The image's base is kept in $(BUILD)/vm/, with the logs of the last run.
# Needs root, qemu-system-x86, mmdebstrap and python3-pyte; KVM where it works.
vm-test: package
	/usr/bin/python3 tests/vm/vm_test.py --deb $$(ls $(BUILD)/korval_*.deb) --work $(BUILD)/vm

# korval.exe for 64-bit Windows, cross-compiled with mingw-w64 and linked
# statically: build-windows/korval.exe needs no DLL beside it.
windows:
	$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	$(CMAKE) --build build-windows -j $(JOBS)

# Builds the benchmarks and korval (Release, in build-bench/), then measures
# the boot's cost against dialog (bench/boot_cost.sh, BENCH_RUNS runs each:
# about 20 seconds a run).
BENCH_RUNS ?= 7
bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	bench/boot_cost.sh build-bench/korval $(BENCH_RUNS)

# Fuzzing with clang's libFuzzer, built apart from the main build.  Four
# passes share FUZZ_SECONDS: the INI store (a third, inputs up to 4096
# bytes), the store on files at its size limit (a sixth: inputs up to 64 KB,
# grown from tests/fuzz/corpus_large), whole runs of the program (a third)
# and the key decoder (a sixth, inputs up to 4096 bytes).
# FUZZ_SANITIZE=0 builds without AddressSanitizer and UBSan, for throughput
# (in build-fuzz-fast/); FUZZ_JOBS=N runs N workers on each corpus.  New
# inputs gather in build-fuzz/corpus-*; an input that fails a check is saved
# as build-fuzz/crash-* (copy it into the matching tests/fuzz/corpus* folder
# so that `make test` runs it from then on).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_SANITIZE ?= 1
fuzz_sanitized := $(if $(filter 0 OFF off,$(FUZZ_SANITIZE)),OFF,ON)
FUZZ_BUILD := build-fuzz$(if $(filter OFF,$(fuzz_sanitized)),-fast)
# Sixths of FUZZ_SECONDS, at least one second each (libFuzzer takes 0 as no limit).
fuzz_sixths = $$(( $(FUZZ_SECONDS) * $(1) / 6 > 0 ? $(FUZZ_SECONDS) * $(1) / 6 : 1 ))
fuzz_run = -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	$(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS))

fuzz-build:
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ and its fuzzer runtime"; exit 1; }
	$(CMAKE) -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ_SANITIZE=$(fuzz_sanitized)
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target ini_fuzz run_fuzz key_fuzz
	mkdir -p build-fuzz/corpus-ini build-fuzz/corpus-size-limit build-fuzz/corpus-run \
		build-fuzz/corpus-keys

fuzz: fuzz-build
	$(FUZZ_BUILD)/ini_fuzz $(fuzz_run) -max_total_time=$(call fuzz_sixths,2) -max_len=4096 \
		-dict=tests/fuzz/ini.dict build-fuzz/corpus-ini tests/fuzz/corpus
	$(FUZZ_BUILD)/ini_fuzz $(fuzz_run) -max_total_time=$(call fuzz_sixths,1) -max_len=65536 \
		-len_control=0 -dict=tests/fuzz/ini.dict build-fuzz/corpus-size-limit tests/fuzz/corpus_large
	$(FUZZ_BUILD)/run_fuzz $(fuzz_run) -max_total_time=$(call fuzz_sixths,2) -max_len=4096 \
		-dict=tests/fuzz/run.dict build-fuzz/corpus-run tests/fuzz/corpus_run
	$(FUZZ_BUILD)/key_fuzz $(fuzz_run) -max_total_time=$(call fuzz_sixths,1) -max_len=4096 \
		-dict=tests/fuzz/keys.dict build-fuzz/corpus-keys tests/fuzz/corpus_keys

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-bench build-fuzz build-fuzz-fast build-windows
