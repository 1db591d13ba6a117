# Top-level commands: make run, make test, make test-tsan, make bench, make install.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)

BUILD      := build
TEST_BUILD := build-test
TSAN_BUILD := build-tsan
BENCH_BUILD := build-bench
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
# Keep GTK quiet and self-contained in test runs.
TEST_ENV := GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps build run test test-tsan bench install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENWICK_BUILD_TESTS=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-program $(BUILD)

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPLENWICK_SANITIZE="address;undefined"

test: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(TEST_ENV) $(XVFB) ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) test-tsan

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLENWICK_SANITIZE=thread

# The threaded tests (label "tsan") again under ThreadSanitizer. The toolkit's
# libraries are not instrumented and synchronise with futexes it cannot see, so
# the memory functions they call (memset, strlen, free, ...) are not checked;
# every access of our own code still is.
test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  $(TEST_ENV) $(XVFB) ctest --test-dir $(TSAN_BUILD) -L tsan --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENWICK_BUILD_TESTS=OFF -DPLENWICK_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/run-bench $(BENCH_BUILD)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(BENCH_BUILD)
