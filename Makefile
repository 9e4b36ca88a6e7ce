# Front door: `make run` builds and runs schnitt (and builds nothing else), `make test` builds
# everything and runs every test.
PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup configure build program run test bench format format-check clean

all: build

setup:
	@bash tools/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

program: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target schnitt

run: program
	@bash tools/run.sh $(BUILD_DIR)/schnitt

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@$(BUILD_DIR)/bench/schnitt_bench

# The Debian package from the build that is there: only the program and its manual page are
# brought up to date, nothing else is built for it.
.PHONY: package
package: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target schnitt manpage
	@cd $(BUILD_DIR) && cpack -G DEB

SOURCES = $(shell find platform plot scenario tests bench fuzz -name '*.cpp' -o -name '*.h')

format:
	@clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES)

clean:
	@rm -rf build
