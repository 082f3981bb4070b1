# Entry points for VELK Reader. Each target first brings missing dependencies
# (scripts/setup.sh), configures with CMake + Ninja when needed, then builds.

SHELL      := /bin/bash
BUILD_DIR  := build
BENCH_DIR  := build-bench
APP        := $(BUILD_DIR)/apps/velk-vuridiruv/velk-vuridiruv

FUZZ_DIR      := build-fuzz
SANITIZE_DIR  := build-sanitize
TSAN_DIR      := build-tsan
# The tests that run threads or processes against each other (ctest -R).
TSAN_TESTS    ?= ManifestConcurrency|AggregateRuns\.ManyTracesSumUpInManifestOrder|TraceConcurrency|RunLocks|SqliteLockTest|EmbedConnectorTest\.ConcurrentCalls|EmbedModel\.OneModelServesManyThreads|TokenizerConcurrency|LogFacade\.RecordsFromManyThreads|ValueReleaseAtExit\.
FUZZ_SECONDS  ?= 20
FUZZ_JOBS     ?= 1
FUZZ_WORK_DIR ?= /tmp/velk-fuzz
# Where `make install` puts the program, its desktop entry, its icon and its file type.
PREFIX        ?= /usr/local

.PHONY: all build test run install bench bench-window clean distclean setup fuzz fuzz-run test-sanitize test-tsan format format-check

all: build

setup:
	@bash scripts/setup.sh

# Configure only when there is no build tree yet; afterwards Ninja reruns CMake itself.
$(BUILD_DIR)/build.ninja: | setup
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: setup $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$$(nproc)

run: build
	@if [[ -x "$(APP)" ]]; then \
		exec "$(APP)" $(ARGS); \
	else \
		echo "VELK Reader: the build produced no $(APP) (is VELK_BUILD_APP off in $(BUILD_DIR)?)." >&2; \
		exit 1; \
	fi

# The program with its ONNX Runtime, desktop entry, icon and the type of .velm files under
# PREFIX (bin/, lib/velk-vuridiruv/, share/applications/, share/icons/hicolor/scalable/apps/,
# share/mime/packages/); the desktop's MIME and desktop-entry databases there are refreshed
# when their tools exist.
install: build
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	@bash scripts/refresh-desktop-databases.sh "$(PREFIX)"

# Cold start of the window under Xvfb to the page's first answered call, and its memory;
# large flows opened in the window: time to show or refuse, main-thread stall, memory;
# long runs in the window: main-loop stalls, peak memory, time to the result dialog.
bench-window: build
	bash bench/cold_start.sh $(BUILD_DIR)
	bash bench/large_flow.sh $(BUILD_DIR)
	bash bench/long_run.sh $(BUILD_DIR)

bench:
	@bash scripts/setup.sh bench
	@if [[ ! -f $(BENCH_DIR)/build.ninja ]]; then \
		cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DVELK_BUILD_BENCH=ON -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_APP=ON; \
	fi
	cmake --build $(BENCH_DIR)
	@list=$(BENCH_DIR)/bench/programs.txt; ran=0; \
	while IFS= read -r program; do \
		[[ -n "$$program" ]] || continue; \
		echo "== $${program##*/}"; \
		"$$program" || exit 1; \
		ran=1; \
	done < "$$list"; \
	[[ $$ran == 1 ]] || echo "No benchmarks in bench/." >&2

# libFuzzer programs (fuzz/) with ASan and UBSan, built by clang 19 in build-fuzz/.
fuzz:
	@bash scripts/setup.sh fuzz
	@if [[ ! -f $(FUZZ_DIR)/build.ninja ]]; then \
		CXX=clang++-19 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DVELK_BUILD_FUZZ=ON -DVELK_BUILD_TESTS=OFF -DVELK_BUILD_APP=OFF; \
	fi
	cmake --build $(FUZZ_DIR)

# Each fuzz program FUZZ_SECONDS long from its seeds, FUZZ_JOBS at once; new inputs go to
# FUZZ_WORK_DIR.
fuzz-run: fuzz
	bash fuzz/run.sh -t $(FUZZ_SECONDS) -j $(FUZZ_JOBS) -w $(FUZZ_WORK_DIR)

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (g++).
# Leaks inside the prebuilt ONNX Runtime are suppressed (cmake/lsan-suppressions.txt).
test-sanitize: setup
	@if [[ ! -f $(SANITIZE_DIR)/build.ninja ]]; then \
		cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE=ON; \
	fi
	cmake --build $(SANITIZE_DIR)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan-suppressions.txt:print_suppressions=0 \
		ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j$$(nproc)

# The concurrency tests (TSAN_TESTS) built with ThreadSanitizer (g++) in build-tsan/; the
# first report fails the test. g++ 12's ThreadSanitizer cannot place its shadow memory when
# the kernel randomises mappings widely (vm.mmap_rnd_bits above 28): the tests run without
# address randomisation (setarch -R).
test-tsan: setup
	@if [[ ! -f $(TSAN_DIR)/build.ninja ]]; then \
		cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TSAN=ON \
			-DVELK_BUILD_APP=OFF; \
	fi
	cmake --build $(TSAN_DIR) --target velk_base_tests velk_core_tests velk_runtime_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		setarch $$(uname -m) -R ctest --test-dir $(TSAN_DIR) --output-on-failure -j$$(nproc) \
		-R '$(TSAN_TESTS)'

# The C++ sources tracked by git, laid out by .clang-format (clang-format from Debian).
FORMAT_FILES = git ls-files -z -- '*.cpp' '*.hpp'

format:
	$(FORMAT_FILES) | xargs -0 clang-format -i

# Fails, naming each place, when a file differs from its formatted form.
format-check:
	@command -v clang-format >/dev/null || bash scripts/setup.sh
	$(FORMAT_FILES) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)

# Also drops the third-party cache; the next build fetches it again.
distclean: clean
	rm -rf .deps
