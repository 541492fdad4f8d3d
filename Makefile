# Entry points; see README.md.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: deps run build test test-asan test-tsan bench fuzz clean

deps:
	@sh scripts/deps.sh

build: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/game/hvgame

# The test command: sanitized unit tests, then the thread tests under ThreadSanitizer.
test: test-asan test-tsan

test-asan: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=address,undefined
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS) --timeout 300

test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DHV_SANITIZE=thread -DHV_BENCH=OFF
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j $(JOBS) --timeout 300 -L threads

bench: deps
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DHV_TESTS=OFF -DHV_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/*_bench; do $$b; done

clean:
	rm -rf build
