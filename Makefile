# Kelbo: build, run and test on Debian 12.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
# The program, the tests, the benchmarks and the package all use the release build (-O3);
# BUILD_TYPE=RelWithDebInfo gives -O2 with line tables for stack traces.
BUILD_TYPE ?= Release
# Every time stamped into what the build makes is the last commit's (the page's build values, the
# package's file times), so one commit builds the same bytes; a SOURCE_DATE_EPOCH given wins.
SOURCE_DATE_EPOCH ?= $(shell scripts/source-date-epoch.sh)
export SOURCE_DATE_EPOCH
# make install: where the program goes (PREFIX), and a staging root in front of it (DESTDIR).
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps web build run test test-lint test-native test-asan test-web test-browser test-e2e rehearse bench pack install uninstall deb clean

all: build

deps:
	@scripts/install-deps.sh

web: deps
	cd web && npm run build

build: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_UNITY_BUILD=ON
	cmake --build $(BUILD) -j $(JOBS)

# install copies what `make build` made, nothing else: it installs no packages and builds
# nothing. The list of what it installed, without DESTDIR, is $(BUILD)/install_manifest.txt,
# which `make uninstall` removes; it is the one file install writes into the tree, and under
# sudo it is handed to the build folder's owner, so that nothing of root's is left there to
# stop that user's next install.
install:
	@if [ ! -x $(BUILD)/kelbo ] || [ ! -f $(BUILD)/cmake_install.cmake ]; then \
	  echo "make install: nothing is built in $(BUILD)/; run 'make build' first (as yourself, not as root)." >&2; \
	  exit 1; \
	fi
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ "$$(id -u)" -eq 0 ] && [ -f $(BUILD)/install_manifest.txt ]; then \
	  chown "$$(stat -c %u:%g $(BUILD))" $(BUILD)/install_manifest.txt; \
	fi

uninstall:
	@scripts/uninstall.sh "$(BUILD)/install_manifest.txt" "$(DESTDIR)"

# The Debian package, written as $(BUILD)/kelbo_<version>_<arch>.deb. cpack gives the package's
# own archive members the modes its files have on disk, so it runs under a set umask: the same
# bytes whatever the builder's umask is.
deb: build
	cd $(BUILD) && umask 022 && cpack -G DEB

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session." >&2; \
	  exit 1; \
	fi
	./$(BUILD)/kelbo

# The lint comes first: it needs no build and fails in seconds.
test: test-lint build
	$(MAKE) test-native test-asan test-web test-browser test-e2e

# The front end's import check (floors and folder circles), ESLint, and Prettier's check of the
# files changed since web/lint/format-base.
test-lint: deps
	cd web && npm run --silent lint

# The benchmarks are built here too (make bench runs them), so that they keep building.
test-native:
	cmake --build $(BUILD) -j $(JOBS) --target bench_startup bench_pack bench_media bench_datasrv bench_remote
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

# The sanitizer build is also the one build without the unity option, the way a distribution's
# cmake helper builds: a file that compiles only inside a unified one (a name another file
# brought into scope) fails here. It costs this build about a third more time, less than a
# build of its own.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELBO_SANITIZE=ON -DCMAKE_UNITY_BUILD=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

test-web:
	cd web && npm test

test-browser:
	cd web && npm run test:browser

# The front-end unit suite three times on two cores beside two busy loops; lists every test that
# failed in any run or took over 5 s (scripts/rehearse-web.sh [runs] [cores] for other counts).
rehearse: deps
	scripts/rehearse-web.sh

test-e2e:
	scripts/run-e2e.sh $(BUILD)/kelbo

bench: build
	scripts/run-bench.sh $(BUILD)

pack: web
	scripts/make-pack.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) web/dist
