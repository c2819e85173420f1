# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-asan fuzz-smoke screenshots package package-check clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# Tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGF_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)

# Builds the libFuzzer targets with clang, replays their seed corpora and runs
# each for a bounded time.
FUZZ_SECONDS ?= 30
fuzz-smoke: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DGF_FUZZ=ON -DGF_BUILD_GUI=OFF -DGF_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS)
	@scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# The Debian package dist/gleanfield_VERSION_ARCH.deb (a build of its own,
# outside $(BUILD)), and the check that installs, uses and purges it (root).
DIST ?= dist
package: deps
	@scripts/build-package.sh $(DIST) $(JOBS)

package-check: package
	@scripts/package-check.sh $(DIST)

run: build
	@scripts/run.sh $(BUILD)

# PNGs of the windowed program's pages in $(BUILD)/screenshots/.
screenshots: build
	@scripts/screenshots.sh $(BUILD)

clean:
	rm -rf build build-asan build-fuzz $(DIST)
