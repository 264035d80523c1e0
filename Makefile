# KESTRALUM: one configured build tree (Release) serves the app, the plug-in, the tests and the benchmarks.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Worktrees and clean clones share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build run test test-under-load bench ardour-check sanitize clean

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

# The whole suite beside as many busy processes as there are cores, as on a loaded machine;
# not part of make test. The busy processes end with it, however it ends.
test-under-load: build
	@set -e; busy=""; trap 'kill $$busy 2>/dev/null' EXIT INT TERM; \
	for _ in $$(seq $$(nproc)); do sh -c 'while :; do :; done' & busy="$$busy $$!"; done; \
	echo "$$(nproc) busy processes beside the suite"; \
	$(MAKE) --no-print-directory test

bench: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target kestralum_bench
	"$(BUILD_DIR)/bench/kestralum_bench"

# Runs the plug-in in Ardour (installed from Debian when missing), headless; not part of make test.
ardour-check: configure
	@bash scripts/install-deps.sh ardour
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target KESTRALUM_VST3
	bash scripts/ardour-check.sh "$(BUILD_DIR)"

# Instrumented test runs, not part of make test (they take long): the whole suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, then under ThreadSanitizer the threaded groups
# and the built plug-in loaded by a host (its own threads meet the host's there).
# Line tables only (-g1): enough for the reports, and the instrumented builds stay affordable.
SANITIZE_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
SANITIZER_DIR = $(CURDIR)/tests/sanitizers
THREADED_TESTS = HostProgramReport*:HostCallGate*:HostLifecycle*:*OfflineRenderer*:*RenderThrough*:RenderSliceRing*:*Recorder*:FilePlayer*:StandaloneIo*:*RealFft*:UserPresetFolder*
THREADED_UI_TESTS = EditorLifecycle*:SourceBarTest*:EditorUnderAutomation*
XVFB = xvfb-run -a -s "-screen 0 1920x1200x24"

sanitize: deps
	cmake -S . -B build-asan $(SANITIZE_CMAKE) -DKESTRALUM_SANITIZE=address $(CMAKE_FLAGS)
	cmake --build build-asan --parallel $(JOBS)
	cd build-asan && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  LSAN_OPTIONS=suppressions=$(SANITIZER_DIR)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(SANITIZER_DIR)/ubsan.supp \
	  ctest --output-on-failure --parallel $(JOBS) --timeout 1800
	cmake -S . -B build-tsan $(SANITIZE_CMAKE) -DKESTRALUM_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan --parallel $(JOBS) --target kestralum_tests kestralum_ui_tests kestralum_host_test
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZER_DIR)/tsan.supp \
	  KESTRALUM_TEST_TMP=$(CURDIR)/build-tsan/test-tmp \
	  build-tsan/tests/kestralum_tests --gtest_brief=1 --gtest_filter='$(THREADED_TESTS)'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZER_DIR)/tsan.supp \
	  $(XVFB) build-tsan/tests/kestralum_ui_tests --gtest_brief=1 --gtest_filter='$(THREADED_UI_TESTS)'
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZER_DIR)/tsan.supp \
	  $(XVFB) build-tsan/tests/host/kestralum_host_test_artefacts/RelWithDebInfo/kestralum_host_test --gtest_brief=1

clean:
	rm -rf $(BUILD_DIR)
