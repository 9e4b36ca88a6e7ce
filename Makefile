# Front door: `make run` sets up, builds and runs schnitt alone (its own preset, without the tests
# and their libraries), `make test` builds everything and runs every test.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
RUN_PRESET ?= run
RUN_DIR := build/$(RUN_PRESET)
PACKAGE_PRESET ?= package
PACKAGE_DIR := build/$(PACKAGE_PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup setup-run setup-package configure build program run test bench format format-check clean
.PHONY: web

all: build

# Each goal installs only the packages' groups it needs (see tools/setup.sh).
setup:
	@bash tools/setup.sh run test package

setup-run:
	@bash tools/setup.sh run

setup-package:
	@bash tools/setup.sh run package

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

program: setup-run
	@cmake --preset $(RUN_PRESET) >/dev/null
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target schnitt

run: program
	@bash tools/run.sh $(RUN_DIR)/schnitt

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bench/schnitt_bench

# The Debian package from a build of the program alone, with the whole debug information for its
# debug package: only the program and its manual page are brought up to date for it.
.PHONY: package
package: setup-package
	@cmake --preset $(PACKAGE_PRESET) >/dev/null
	@cmake --build --preset $(PACKAGE_PRESET) -j $(JOBS) --target schnitt manpage
	@cd $(PACKAGE_DIR) && cpack -G DEB

# The page: the program built as WebAssembly into a static site (build/web/site), served on this
# machine alone at a free port, printed; Ctrl-C ends it.
web:
	@bash tools/setup.sh web
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)
	@python3 -m http.server --bind 127.0.0.1 --directory build/web/site 0

SOURCES = $(shell find platform plot scenario tests bench fuzz web -name '*.cpp' -o -name '*.h')

format:
	@clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	@rm -rf build
