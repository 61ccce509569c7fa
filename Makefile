.PHONY: build run test check bench release soak clean setup web

JOBS ?= $(shell nproc)
export JOBS

build: setup web
	cmake --preset release --log-level=WARNING >/dev/null
	cmake --build --preset release -j $(JOBS) --target morva
	cp -f build/release/bin/morva build/morva

run: build
	scripts/demo

test: build
	cmake --build --preset release -j $(JOBS)
	ctest --test-dir build/release -j $(JOBS) --output-on-failure
	cd web && npm test
	scripts/system-tests
	cd web && npm run e2e

check: build release
	scripts/format --check
	cd web && npm run check
	scripts/lint
	cmake --preset asan --log-level=WARNING >/dev/null
	cmake --build --preset asan -j $(JOBS) --target cpp_tests morva
	ctest --test-dir build/asan -j $(JOBS) --output-on-failure
	MORVA_BUILD=build/asan scripts/system-tests
	scripts/system-tests -m panel

# The long runs: each fuzzer for FUZZ_SECONDS, the program killed at random moments, and the system tests under the
# thread sanitizer.
FUZZ_SECONDS ?= 300
soak: build
	cmake --preset fuzz --log-level=WARNING >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz $(FUZZ_SECONDS)
	scripts/system-tests -m soak
	cmake --preset tsan --log-level=WARNING >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target morva
	MORVA_BUILD=build/tsan scripts/system-tests

# What goes onto a panel, in build/panel.
release: setup web build/sysroot/complete
	cmake --preset arm64 --log-level=WARNING >/dev/null
	cmake --build --preset arm64 -j $(JOBS) --target morva
	rm -rf build/panel
	cp -r deploy build/panel
	aarch64-linux-gnu-strip --strip-debug -o build/panel/morva_arm64 build/arm64/bin/morva

build/sysroot/complete: scripts/packages.txt | setup
	scripts/make-sysroot build/sysroot

bench: build
	cmake --build --preset release -j $(JOBS)
	scripts/bench
	cd web && npm run bench

clean:
	rm -rf build dist

setup:
	@scripts/setup

web: dist/index.html

dist/index.html: web/node_modules/.package-lock.json $(shell find web -mindepth 1 -name node_modules -prune -o -name test-results -prune -o -print)
	cd web && npm run build

web/node_modules/.package-lock.json: web/package-lock.json | setup
	cd web && npm ci --no-audit --no-fund
