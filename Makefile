# KTV build entry points. Every target first installs missing Debian packages (as root) and
# configures the build once; the build tree is build/, the runnable tree build/bin/.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# The fuzz build (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and its time
# per target.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-loaded bench fuzz fuzz-build format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/with-display.sh $(BUILD_DIR)/bin/ktv $(ARGS)

# The suite on the plain build, then under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan) and ThreadSanitizer (build-tsan); see scripts/run-tests.sh.
test: build
	@bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS) $(BUILD_TYPE) $(CTEST_ARGS)

# The same suite beside a load of twice the machine's cores and a quarter of its memory (stress-ng),
# started and ended with it; see scripts/test-under-load.sh.
test-loaded: build
	@bash scripts/test-under-load.sh $(BUILD_DIR) $(JOBS) $(BUILD_TYPE) $(CTEST_ARGS)

# Every fuzz target of tests/fuzz for FUZZ_SECONDS each (FUZZ_TARGETS: only those), see
# scripts/run-fuzz.sh.
fuzz-build: deps
	@bash scripts/fuzz-build.sh $(FUZZ_DIR) $(BUILD_TYPE) $(JOBS)

fuzz: fuzz-build
	@bash scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(JOBS) $(FUZZ_TARGETS)

bench: build
	@bash scripts/with-display.sh bash scripts/run-benchmarks.sh $(BUILD_DIR)

format: deps
	@python3 scripts/format.py

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan $(FUZZ_DIR)
