# Top-level commands: make run, make test, make test-tsan, make test-fresh, make fuzz, make bench,
# make install, make package.
# Each installs only the Debian packages of its own purpose (scripts/deps/*.txt).
SHELL := /bin/bash
JOBS  ?= $(shell nproc)

BUILD       := build
TEST_BUILD  := build-test
TSAN_BUILD  := build-tsan
BENCH_BUILD := build-bench
FUZZ_BUILD  := build-fuzz
# make fuzz runs each fuzz target this long; make test runs each this long.
FUZZ_SECONDS       ?= 300
FUZZ_SMOKE_SECONDS ?= 5
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"
# Keep GTK quiet and self-contained in test runs.
TEST_ENV := GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp"
# Test builds stop at every compiler warning.
TEST_CMAKE_FLAGS := -DPLENWICK_WERROR=ON $(EXTRA_CMAKE_FLAGS)

.PHONY: all deps deps-tests deps-bench deps-fuzz deps-package build run test test-tsan test-fuzz \
        test-package test-fresh deps-fresh fuzz bench install package clean root-access

all: build

deps:
	@scripts/install-deps build
deps-tests:
	@scripts/install-deps build tests
deps-bench:
	@scripts/install-deps build bench
deps-fuzz:
	@scripts/install-deps build fuzz
deps-package:
	@scripts/install-deps build package
deps-fresh:
	@scripts/install-deps fresh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENWICK_BUILD_TESTS=OFF

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-program $(BUILD)

# The test mail server (scripts/mail-server) runs Postfix, whose master needs
# root, as do installing the package and making fresh roots: a user who is not
# root is asked for the sudo password here, once, instead of in the middle of
# the run.
root-access:
	@[ "$$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null || \
	  { echo "make test: the test mail server needs root; sudo asks once:"; sudo -v; }

$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPLENWICK_SANITIZE="address;undefined" $(TEST_CMAKE_FLAGS)

test: deps-tests deps-fuzz deps-package $(TEST_BUILD)/build.ninja root-access
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(TEST_ENV) $(XVFB) ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) test-fuzz
	$(MAKE) test-tsan
	$(MAKE) test-fresh
	$(MAKE) test-package PACKAGE_DEB=$(FRESH_BUILD)/plenwick.deb

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLENWICK_SANITIZE=thread $(TEST_CMAKE_FLAGS)

# The threaded tests (label "tsan") again under ThreadSanitizer. The toolkit's
# libraries are not instrumented and synchronise with futexes it cannot see, so
# the memory functions they call (memset, strlen, free, ...) are not checked;
# every access of our own code still is. It fails first if the label selects
# no test of a program that asked for it (scripts/check-tsan-selection.cmake).
test-tsan: deps-tests $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(TSAN_ENV) $(TEST_ENV) $(XVFB) cmake -DBUILD=$(TSAN_BUILD) -P scripts/check-tsan-selection.cmake
	$(TSAN_ENV) $(TEST_ENV) $(XVFB) ctest --test-dir $(TSAN_BUILD) -L tsan --output-on-failure -j $(JOBS) --timeout 600

# The fuzz targets (fuzz/) are built with clang and libFuzzer.
$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLENWICK_BUILD_TESTS=OFF -DPLENWICK_BUILD_FUZZ=ON -DPLENWICK_SANITIZE="address;undefined" $(TEST_CMAKE_FLAGS)

# make fuzz: each target FUZZ_SECONDS long, new finds kept in $(FUZZ_BUILD)/corpus.
fuzz: deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# A short run of each target from its checked-in corpus (part of make test).
test-fuzz: deps-fuzz $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

bench: deps-bench deps-tests
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENWICK_BUILD_TESTS=OFF -DPLENWICK_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(TEST_ENV) $(XVFB) scripts/run-bench $(BENCH_BUILD)

# A plain install, then what a package's triggers would do for it.
install: build
	cmake --install $(BUILD)
	scripts/post-install "$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt)"

# The Debian package, built from a clean copy of the sources and checked by
# lintian: build-package/plenwick_VERSION_ARCH.deb.
PACKAGE_BUILD := build-package
package: deps-package
	scripts/build-package $(PACKAGE_BUILD)

# The package checked by lintian, installed with apt-get, tried, and purged
# (needs root: sudo asks once, as for the test mail server). make test hands
# it the package that test-fresh built (PACKAGE_DEB) instead of building it
# again.
test-package: deps-package root-access
	scripts/build-package $(if $(PACKAGE_DEB),--from $(PACKAGE_DEB)) $(PACKAGE_BUILD)
	tests/debian/package_install_check.sh $(PACKAGE_BUILD)/plenwick_$$(dpkg-parsechangelog -S Version)_$$(dpkg-architecture -qDEB_HOST_ARCH).deb

# What a newcomer's machine does, in fresh Debian 12 roots made with
# mmdebstrap: `make build` from a clean clone, and the package from its
# Build-Depends alone (scripts/check-fresh-root; needs root, sudo asks once).
FRESH_BUILD := build-fresh
test-fresh: deps-fresh root-access
	scripts/check-fresh-root $(FRESH_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(FRESH_BUILD)
