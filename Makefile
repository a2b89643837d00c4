# Front door: make build | run | test
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: build run test deps clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPUMPWISE_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	./build/pumpwise

test: deps
	@cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPUMPWISE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE e2e
	@cd build-test && ctest --output-on-failure -L e2e

clean:
	rm -rf build build-test
