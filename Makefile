# Front door: make build | run | test | bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: build run test fuzz tsan deps clean bench

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPUMPWISE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	./build/pumpwise

test:
	@scripts/install-deps test
	@cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPUMPWISE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE e2e
	@cd build-test && ctest --output-on-failure -L e2e

# libFuzzer targets under fuzz/, FUZZ_SECONDS each (in parallel), with clang.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DPUMPWISE_FUZZ=ON -DPUMPWISE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@fuzz/run build-fuzz $(FUZZ_SECONDS)

# ThreadSanitizer: the unit tests of the worker pool, the session manager, the connection
# pool, the write turn and the wait budget (the database tests named Pool* and Concurrency*).
# (-Wno-tsan: the engine's Asio uses fences that g++ cannot instrument.)
TSAN_FLAGS = -fsanitize=thread -g -O1 -Wno-tsan
tsan:
	@scripts/install-deps test
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target auth_tests database_tests common_tests
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/unit/common/common_tests --gtest_brief=1 \
	  --gtest_filter='WorkerPool*'
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/unit/auth/auth_tests --gtest_brief=1
	@TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/unit/database/database_tests --gtest_brief=1 \
	  --gtest_filter='Pool*:Concurrency*'

# Load runs on 127.0.0.1 against nginx as the anchor; writes bench/RESULTS.md. Not part of CI.
bench:
	@bench/bench

clean:
	rm -rf build build-test build-fuzz build-tsan
