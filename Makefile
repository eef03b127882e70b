# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
GAME ?= samples/game
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 600

.PHONY: deps configure build run test test-fast test-asan test-tsan asan-build fuzz clean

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

# Every test three times: the normal build; under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang, which also builds and briefly runs
# the fuzz targets; and under ThreadSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) test-asan
	$(MAKE) test-tsan

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

asan-build: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKIRU_SANITIZE=ON -DKIRU_FUZZ=ON -DKIRU_BENCH=OFF -DKIRU_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The whole suite under ThreadSanitizer: the threaded unit tests, and the
# whole-engine tests, whose engine processes are built with it too. Any
# report fails its test (a process with a report exits 66). The only
# suppressions are those of the display driver, in tests/tsan.supp.
test-tsan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKIRU_TSAN=ON -DKIRU_BENCH=OFF -DKIRU_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

# Every fuzz target for FUZZ_SECONDS seconds (by hand, for longer runs than
# the brief ones of `make test`); what they find stays in
# $(ASAN_BUILD)/fuzz/work/<target>/.
fuzz: asan-build
	tools/fuzz-all $(ASAN_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
