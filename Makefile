# Entry points for building, testing, packaging and benchmarking tamrix. Every target installs
# what it needs through scripts/install-deps first: it looks the packages up and does nothing
# (no apt-get, no sudo) once they are there; `make SKIP_DEPS=1 <target>` does not call it at all.
# `make bench` also installs the benchmarks' peers (scripts/install-deps --bench).
#
# Example consumers (make install-check, see scripts/check-install): every examples/<name>/
# with a CMakeLists.txt is built as a standalone find_package(tamrix) project against the
# staged install, and examples/<name>/check, if executable, runs from the repository root as
# `examples/<name>/check <build>/consumers/<name>`; a failing check fails the target.
JOBS ?= $(shell n=$$(nproc); [ $$n -gt 6 ] && n=6; echo $$n)
BUILD ?= build
SAN_BUILD ?= build-sanitize
SHARED_BUILD ?= build-shared
TSAN_BUILD ?= build-tsan
# Seconds the stress program runs under ThreadSanitizer.
TSAN_SECONDS ?= 60
CMAKE_FLAGS ?=
# ccache, when installed, lets the sanitizer and shared-library builds reuse compilations.
ifneq ($(shell command -v ccache),)
LAUNCHER := -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR ?= $(CURDIR)
endif

.PHONY: deps bench-deps build run-sample test check-style test-sanitize stress-tsan build-shared test-shared install-check install-check-shared \
	docs deb deb-check bench fuzz-smoke ci

SKIP_DEPS ?=
empty :=
space := $(empty) $(empty)
deps:
ifneq ($(SKIP_DEPS),1)
	./scripts/install-deps
endif

bench-deps:
ifneq ($(SKIP_DEPS),1)
	./scripts/install-deps --bench
endif

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the tool and inspects the bundled sample image.
run-sample: build
	$(BUILD)/bin/tamrix samples/sample.png

# Builds everything and runs every test; fails on any failure.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The style checks: clang-format-16 in check mode and clang-tidy-16 (.clang-tidy) over every
# source of the build's compile commands; fails on any finding (see scripts/check-style).
check-style: build
	./scripts/check-style $(BUILD)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, built at -O1 as the
# sanitizers' own guides advise: the table tests that stream whole images run about three
# times faster than at -O0, with the same checks.
#
# The stream's byte tables (AdjustFile/...) leave out their largest ordinary pictures here:
# the 517x211 shards of the resize, blur and combination tables and the full-size previews,
# 270 of the suite's 620 CPU seconds under the sanitizers. Their small, odd, thin, tall and
# 129x67 pictures stay, and the other builds run every shard.
SAN_CTEST_EXCLUDE ?= ^AdjustFile/((ResizedImages|BlurredImages|ResizedAndBlurredImages|EveryCombination)[.].*/517x211_|FilledLargeImages[.])
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DTAMRIX_SANITIZE=ON -DTAMRIX_BENCH=OFF $(LAUNCHER)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS) -E '$(SAN_CTEST_EXCLUDE)'

# The stress program (bench/stress.cpp) under ThreadSanitizer for TSAN_SECONDS: every mix on
# 8 caller threads over small pictures, the library-wide zone and the overlay changed beside
# them, every result checked; fails on a race report or a wrong result. Only the program and
# the libraries it links are built.
stress-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DTAMRIX_TSAN=ON -DTAMRIX_TESTS=OFF -DTAMRIX_TOOL=OFF -DTAMRIX_BENCH=ON $(LAUNCHER)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target stress
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$(CURDIR)/scripts/tsan-suppressions.txt" \
	  $(TSAN_BUILD)/bench/stress --soak $(TSAN_SECONDS) --threads 8 --small

# Shared libraries (libtamrix_<lib>.so.1), built for installation under /usr: the build that
# `make deb` packages, with the hardening of Debian's own packages (stack protector, fortified
# libc calls, read-only relocations bound at start; what dpkg-buildflags gives with
# hardening=+all, at the project's optimisation level). The test programs are compiled as in
# the build above, so that ccache serves them from its compilations (see TAMRIX_SHIPPED_FLAGS).
HARDENING_FLAGS ?= -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security
HARDENING_LINK ?= -Wl,-z,relro -Wl,-z,now
build-shared: deps
	cmake -S . -B $(SHARED_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
	  -DTAMRIX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr $(LAUNCHER) "-DTAMRIX_SHIPPED_FLAGS=$(subst $(space),;,$(strip $(HARDENING_FLAGS)))" \
	  -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= \
	  "-DCMAKE_SHARED_LINKER_FLAGS=$(HARDENING_LINK)" "-DCMAKE_EXE_LINKER_FLAGS=$(HARDENING_LINK)" \
	  "-DCMAKE_MODULE_LINKER_FLAGS=$(HARDENING_LINK)"
	cmake --build $(SHARED_BUILD) -j $(JOBS)

# Every test against the shared libraries.
test-shared: build-shared
	ctest --test-dir $(SHARED_BUILD) --output-on-failure -j $(JOBS)

# Installs into a staging tree and builds the example consumers against it (see above),
# including examples/subproject, which adds this tree with add_subdirectory.
install-check: build
	JOBS=$(JOBS) ./scripts/check-install $(BUILD) --subproject

# The same consumers against the shared libraries.
install-check-shared: build-shared
	JOBS=$(JOBS) ./scripts/check-install $(SHARED_BUILD)

# API reference of the installed headers, in $(BUILD)/docs/html.
docs: build
	cmake --build $(BUILD) --target docs

# Debian packages libtamrix1, tamrix and tamrix-dev (<package>_<version>-1_amd64.deb, see
# cmake/TamrixPackage.cmake) in $(SHARED_BUILD)/packages.
deb: build-shared
	rm -f $(SHARED_BUILD)/packages/*.deb
	cmake --build $(SHARED_BUILD) --target package

# Runs lintian on the packages (fails on any error, lists the warnings), installs them with
# dpkg, runs every installed command and example consumer, and purges them again (root or sudo).
deb-check: deb
	./scripts/check-deb $(SHARED_BUILD)/packages $(SHARED_BUILD)

# Runs every benchmark with its peers in the same run (the peers are installed first).
bench: bench-deps build
	./bench/run $(BUILD)

# Runs each fuzz target for a short while.
fuzz-smoke: deps
	JOBS=$(JOBS) ./fuzz/run

ci:
	./.ci/run
