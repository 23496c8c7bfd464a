# The one entry point: every target installs missing packages first.
# JOBS: how many compiler jobs the build runs at once (all processors by
# default). WERROR=ON makes every compiler warning an error, as CI builds.
JOBS ?= $(shell nproc)
WERROR ?= OFF
CMAKE_FLAGS ?=
CONFIGURE_FLAGS = -DHALVERN_WERROR=$(WERROR) $(CMAKE_FLAGS)

FUZZ_SECONDS ?= 60

# The build's nested makes say nothing about the directories they enter.
MAKEFLAGS += --no-print-directory

.PHONY: all deps configure build demo test stress crash sanitize sanitize-address sanitize-thread thread-safety bench fuzz clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_FLAGS)

build: configure
	cmake --build build -j $(JOBS)

# Only what the demo runs on: the library, the stand-ins and the demo.
demo: configure
	cmake --build build -j $(JOBS) --target halvern_demo
	build/bin/halvern_demo build/libdir

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# The whole library under load: STRESS_EVENTS file events (the test suite
# runs a few hundred), then STRESS_UNLOAD_CYCLES loads, starts, stops and
# unloads while driver threads deliver (the suite runs 100), with the counts
# printed at the end.
STRESS_EVENTS ?= 100000
STRESS_UNLOAD_CYCLES ?= 3000
stress: build
	HALVERN_STRESS_EVENTS=$(STRESS_EVENTS) build/bin/whole_library_stress_test
	HALVERN_UNLOAD_CYCLES=$(STRESS_UNLOAD_CYCLES) build/bin/unload_stress_test

# Quarantine and restore killed at random moments: CRASH_RUNS kills (the test
# suite runs 30), each followed by a recovering start, with the counts printed.
CRASH_RUNS ?= 300
crash: build
	HALVERN_CRASH_RUNS=$(CRASH_RUNS) build/bin/host_crash_test

sanitize: sanitize-address sanitize-thread thread-safety

sanitize-address: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHALVERN_SANITIZE=address $(CONFIGURE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

sanitize-thread: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DHALVERN_SANITIZE=thread $(CONFIGURE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

# Compile-time check of the lock annotations with clang.
thread-safety: deps
	cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DHALVERN_THREAD_SAFETY=ON -DHALVERN_BUILD_BENCH=ON $(CONFIGURE_FLAGS)
	cmake --build build-clang -j $(JOBS)

# BENCH_ARGS: passed to every benchmark program, e.g.
# BENCH_ARGS='--benchmark_filter=BM_FileEventThreads --benchmark_repetitions=5'
# (the shell reads them: quote a pattern that holds "|").
BENCH_ARGS ?=
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DHALVERN_BUILD_TESTS=OFF -DHALVERN_BUILD_BENCH=ON $(CONFIGURE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@set -e; for b in build-bench/bin/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b" $(BENCH_ARGS); done

# libFuzzer over every reader of outside input, with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang 14): each target runs FUZZ_SECONDS from
# its corpus in tests/fuzz; what it finds fails the target.
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DHALVERN_FUZZ=ON $(CONFIGURE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target halvern_fuzzers
	tests/fuzz/run_fuzzers build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-clang build-bench build-fuzz
