# Entry points; see README.md.
JOBS ?= $(shell nproc)
FUZZ_TARGETS = $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))
CMAKE_COMMON = -G Ninja $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) $(LLD)
# lld links the large sanitized programs several times faster than the default linker.
LLD = $(if $(shell command -v ld.lld),$(foreach k,EXE SHARED MODULE,-DCMAKE_$(k)_LINKER_FLAGS=-fuse-ld=lld))
# Sanitizer builds keep line tables only: enough for reports, much quicker to build.
CMAKE_SAN = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test programs' precompiled header is cached only with these.
export CCACHE_SLOPPINESS := pch_defines,time_macros

.PHONY: deps run build test test-asan test-tsan scenario-order soak bench fuzz fuzz-smoke format format-check clean

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_TESTS=OFF -DHV_BENCH=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/game/hvgame

# The test command: the house format, sanitized unit tests, the thread tests under
# ThreadSanitizer, then every fuzz target over its seed corpus for a bounded number of inputs.
# HV_NO_SKIP: a skipped test fails (tests/skip.h says which reasons may skip).
test: format-check test-asan test-tsan fuzz-smoke

SOURCES = git ls-files '*.h' '*.cpp'
format: deps
	$(SOURCES) | xargs clang-format -i

# The house format, no include of a header from a layer above the file's own,
# no cycle between folders nor an unlisted one between files, one definition of
# each shared helper, and no function that nothing calls.
format-check: deps
	@$(SOURCES) | xargs clang-format --dry-run --Werror
	@python3 scripts/check-includes.py
	@python3 scripts/check-includes.py --self-test
	@python3 scripts/check-layers.py
	@python3 scripts/check-layers.py --self-test
	@python3 scripts/check-helpers.py
	@python3 scripts/find-uncalled.py

test-asan: deps
	# The benchmarks are built and run by `make bench` only: this stage does not run them.
	cmake -S . -B build/test $(CMAKE_COMMON) $(CMAKE_SAN) -DHV_SANITIZE=address,undefined -DHV_BENCH=OFF -DHV_TEST_PCH=ON
	cmake --build build/test -j $(JOBS)
	# LeakSanitizer's exit-time tracer now and then crashes on a thread the GL or SDL
	# libraries are still tearing down; such a test gets one more run. It also took
	# the thread-local blocks the GL driver keeps in glibc's static surplus for
	# dynamic ones and scanned from a bogus address: __tls_get_addr is not followed.
	# A game test plays for minutes on a machine busy with other work: 600 s before a time-out.
	ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp HV_NO_SKIP=1 ctest --test-dir build/test --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

# By hand: every scenario in one process, in three shuffled orders (SEEDS), side by side; a
# case must pass whatever ran before it. make test runs each case in a process of its own; one
# order costs about as much again (some 10 CPU-minutes under the sanitizers), so it stays here.
# Each order's output goes to build/test/scenario-order-SEED.log.
SEEDS ?= 1 2 3
scenario-order: deps
	cmake -S . -B build/test $(CMAKE_COMMON) $(CMAKE_SAN) -DHV_SANITIZE=address,undefined -DHV_BENCH=OFF -DHV_TEST_PCH=ON
	cmake --build build/test -j $(JOBS) --target scenario_tests
	printf '%s\n' $(SEEDS) | ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  HV_NO_SKIP=1 xargs -P 3 -I SEED sh -c 'build/test/tests/scenario_tests --gtest_shuffle --gtest_random_seed=SEED \
	  > build/test/scenario-order-SEED.log 2>&1 && echo "order SEED: passed" || \
	  { grep -A3 "Failure\|FAILED" build/test/scenario-order-SEED.log; echo "order SEED: failed"; exit 1; }'

# The random player by hand: `make soak SECONDS=600 SCREEN=room` (a bundled screen or a
# scenario's folder, tests/scenarios/...); a random seed unless SEED=N plays one again;
# DESKTOP=1280x1024 plays on an X server of that size (Xvfb); KEEP_PLAYING=1 starts the
# game again on the same screen each time it quits or leaves it for 30 s, until SECONDS are played.
SECONDS ?= 60
SCREEN ?= room
soak: deps
	cmake -S . -B build/test $(CMAKE_COMMON) $(CMAKE_SAN) -DHV_SANITIZE=address,undefined -DHV_BENCH=OFF -DHV_TEST_PCH=ON
	cmake --build build/test -j $(JOBS) --target soak_tests
	ASAN_OPTIONS=intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ./build/test/tests/soak_tests --screen=$(SCREEN) --seconds=$(SECONDS) $(if $(SEED),--seed=$(SEED)) $(if $(DESKTOP),--desktop=$(DESKTOP)) $(if $(KEEP_PLAYING),--keep-playing)

# Only the test files that name a Threads suite are built here (target thread_tests).
test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) $(CMAKE_SAN) -DHV_SANITIZE=thread -DHV_BENCH=OFF
	cmake --build build/tsan -j $(JOBS) --target thread_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" HV_NO_SKIP=1 ctest --test-dir build/tsan --output-on-failure -j $(JOBS) --timeout 300 -L threads

bench: deps
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DHV_TESTS=OFF -DHV_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

FUZZ_RUNS ?= 2000
fuzz: deps
	cmake -S . -B build/fuzz $(CMAKE_COMMON) $(CMAKE_SAN) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DHV_SANITIZE=address,undefined -DHV_FUZZ=ON -DHV_TESTS=OFF -DHV_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)

# Each target runs its seed corpus (fuzz/corpus/<name>; the actions' also the scenarios'
# screen files) and then FUZZ_RUNS generated inputs, JOBS targets at a time.
fuzz-smoke: fuzz
	@sh scripts/fuzz-smoke.sh build/fuzz $(FUZZ_RUNS) $(JOBS)

clean:
	rm -rf build
