# Entry points for building, testing and benchmarking tamrix. Every target installs what it
# needs through scripts/install-deps first (a no-op once the packages are there).
JOBS ?= $(shell nproc)
BUILD ?= build
SAN_BUILD ?= build-sanitize
CMAKE_FLAGS ?=

.PHONY: deps build run-sample test test-sanitize install-check bench fuzz-smoke ci

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the tool and inspects the bundled sample image.
run-sample: build
	$(BUILD)/bin/tamrix samples/sample.png

# Builds everything and runs every test; fails on any failure.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON -DTAMRIX_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Installs into a staging tree and builds the example consumer against it.
install-check: build
	rm -rf $(BUILD)/stage $(BUILD)/consumer
	cmake --install $(BUILD) --prefix $(CURDIR)/$(BUILD)/stage
	cmake -S examples/consumer -B $(BUILD)/consumer -G Ninja -DCMAKE_PREFIX_PATH=$(CURDIR)/$(BUILD)/stage
	cmake --build $(BUILD)/consumer
	$(BUILD)/consumer/consumer

# Runs every benchmark with its peers in the same run.
bench: build
	./bench/run $(BUILD)

# Runs each fuzz target for a short while.
fuzz-smoke: deps
	./fuzz/run

ci: test test-sanitize install-check fuzz-smoke
