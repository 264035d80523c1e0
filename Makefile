# KESTRALUM: one configured build tree (Release) serves the app, the plug-in, the tests and the benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Worktrees and clean clones share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test bench ardour-check clean

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	"$(BUILD_DIR)/KESTRALUM_artefacts/Release/Standalone/KESTRALUM"

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 900

bench: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestralum_bench
	"$(BUILD_DIR)/bench/kestralum_bench"

# Runs the plug-in in Ardour (installed from Debian when missing), headless; not part of make test.
ardour-check: configure
	@bash scripts/install-deps.sh ardour
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target KESTRALUM_VST3
	bash scripts/ardour-check.sh "$(BUILD_DIR)"

clean:
	rm -rf $(BUILD_DIR)
