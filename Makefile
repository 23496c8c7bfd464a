# The one entry point: every target installs missing packages first.
# `make help` lists the targets and the variables with their defaults.
# JOBS: how many compiler jobs the build runs at once (all processors by
# default). WERROR=ON makes every compiler warning an error, as CI builds.
# The defaults, which `make help` lists, are named once here.
JOBS_DEFAULT := $(shell nproc)
STRESS_EVENTS_DEFAULT := 100000
STRESS_UNLOAD_CYCLES_DEFAULT := 3000
CRASH_RUNS_DEFAULT := 300
FUZZ_SECONDS_DEFAULT := 60

JOBS ?= $(JOBS_DEFAULT)
WERROR ?= OFF
CMAKE_FLAGS ?=
CONFIGURE_FLAGS = -DHALVERN_WERROR=$(WERROR) $(CMAKE_FLAGS)
STRESS_EVENTS ?= $(STRESS_EVENTS_DEFAULT)
STRESS_UNLOAD_CYCLES ?= $(STRESS_UNLOAD_CYCLES_DEFAULT)
CRASH_RUNS ?= $(CRASH_RUNS_DEFAULT)
FUZZ_SECONDS ?= $(FUZZ_SECONDS_DEFAULT)

# A count that is not a number would reach cmake as a usage error, or a test
# as its own silent default: each is checked here, while the Makefile is
# read, so a wrong one stops make with one line before anything runs.
digits := 0 1 2 3 4 5 6 7 8 9
without_digits = $(if $(2),$(call without_digits,$(subst $(firstword $(2)),,$(1)),$(wordlist 2,10,$(2))),$(1))
spaced_digits = $(if $(2),$(call spaced_digits,$(subst $(firstword $(2)),$(firstword $(2)) ,$(1)),$(wordlist 2,10,$(2))),$(1))
# Empty exactly when $(1) is one word of at most nine digits, not all zeros.
not_count = $(or $(filter-out 1,$(words $(1))),$(call without_digits,$(1),$(digits)),$(if $(subst 0,,$(1)),,zero),$(filter-out 1 2 3 4 5 6 7 8 9,$(words $(call spaced_digits,$(1),$(digits)))))
$(foreach variable,JOBS STRESS_EVENTS STRESS_UNLOAD_CYCLES CRASH_RUNS FUZZ_SECONDS,$(if $(call not_count,$($(variable))),$(error $(variable)=$($(variable)) is not a whole number from 1 to 999999999)))
$(if $(filter-out ON OFF,$(WERROR))$(filter-out 1,$(words $(WERROR))),$(error WERROR=$(WERROR) is neither ON nor OFF))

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
stress: build
	HALVERN_STRESS_EVENTS=$(STRESS_EVENTS) build/bin/whole_library_stress_test
	HALVERN_UNLOAD_CYCLES=$(STRESS_UNLOAD_CYCLES) build/bin/unload_stress_test

# Quarantine and restore killed at drawn moments: CRASH_RUNS kills (the test
# suite runs 30), each followed by a recovering start, with the counts printed.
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

.PHONY: help
help_line = printf '  %-28s %s\n' '$(1)' '$(2)'
help:
	@echo 'Targets (each installs the missing Debian packages first):'
	@$(call help_line,make demo,build only what the demo runs on (in build/) and run it)
	@$(call help_line,make build (or make),configure and build everything in build/ (about 1 GB))
	@$(call help_line,make test,build everything then run the whole suite through CTest)
	@$(call help_line,make stress,build everything then run the whole library under load)
	@$(call help_line,make crash,build everything then kill a quarantining worker CRASH_RUNS times)
	@$(call help_line,,(reads HALVERN_CRASH_SEED and HALVERN_CRASH_MODE from the environment))
	@$(call help_line,make sanitize,the three below one after another)
	@$(call help_line,make sanitize-address,the suite under AddressSanitizer and UBSan (build-asan/))
	@$(call help_line,make sanitize-thread,the suite under ThreadSanitizer (build-tsan/))
	@$(call help_line,make thread-safety,a clang build that checks the lock annotations (build-clang/))
	@$(call help_line,make bench,a release build (build-bench/) then every benchmark)
	@$(call help_line,make fuzz,libFuzzer over every reader of outside input (build-fuzz/))
	@$(call help_line,make deps,only install the missing packages)
	@$(call help_line,make configure,only configure build/)
	@$(call help_line,make clean,remove every build tree)
	@$(call help_line,make help,this list)
	@echo 'Variables (make TARGET NAME=value) with their defaults:'
	@$(call help_line,JOBS=$(JOBS_DEFAULT),compiler jobs and tests at once: all processors)
	@$(call help_line,WERROR=OFF,ON makes every compiler warning an error as CI builds)
	@$(call help_line,CMAKE_FLAGS=,more flags for every cmake configure step)
	@$(call help_line,STRESS_EVENTS=$(STRESS_EVENTS_DEFAULT),file events of make stress)
	@$(call help_line,STRESS_UNLOAD_CYCLES=$(STRESS_UNLOAD_CYCLES_DEFAULT),load/start/stop/unload cycles of make stress)
	@$(call help_line,CRASH_RUNS=$(CRASH_RUNS_DEFAULT),kills of make crash)
	@$(call help_line,FUZZ_SECONDS=$(FUZZ_SECONDS_DEFAULT),seconds each target of make fuzz runs)
	@$(call help_line,BENCH_ARGS=,arguments passed to every benchmark program; empty by default)
	@echo 'JOBS, STRESS_EVENTS, STRESS_UNLOAD_CYCLES, CRASH_RUNS and FUZZ_SECONDS take a whole'
	@echo 'number from 1 to 999999999; WERROR takes ON or OFF.'
