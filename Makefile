# Thin wrapper over CMake: `make` builds, `make test` runs every test, `make run` starts the menu.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all build test run bench fuzz format clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS)

# Tests are built with AddressSanitizer and UndefinedBehaviorSanitizer in their own folder.
test:
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKORVAL_SANITIZE=ON
	$(CMAKE) --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# Starts korval in run/, a scratch folder of the checkout: the first run configures it.
run: build
	mkdir -p run
	cd run && ../build/korval $(ARGS)

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVAL_BENCH=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build build-bench -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-bench build-fuzz
