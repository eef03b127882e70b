# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
GAME ?= samples/game

.PHONY: deps configure build run test test-fast test-asan clean

deps:
	tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRU_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what running needs: the engine and the bundled game's assets.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target sample_game
	$(BUILD)/kiru $(GAME)

# Every test twice: the normal build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang, which also builds and briefly runs
# the fuzz targets.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) test-asan

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKIRU_SANITIZE=ON -DKIRU_FUZZ=ON -DKIRU_BENCH=OFF -DKIRU_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
