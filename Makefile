# Entry points for VELK Reader. Each target first brings missing dependencies
# (scripts/setup.sh), configures with CMake + Ninja when needed, then builds.

SHELL      := /bin/bash
BUILD_DIR  := build
BENCH_DIR  := build-bench
APP        := $(BUILD_DIR)/apps/velk-vuridiruv/velk-vuridiruv

.PHONY: all build test run bench clean distclean setup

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
		echo "VELK Reader: the desktop program is not built yet (only the libraries exist)." >&2; \
		exit 1; \
	fi

bench:
	@bash scripts/setup.sh bench
	@if [[ ! -f $(BENCH_DIR)/build.ninja ]]; then \
		cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
			-DVELK_BUILD_BENCH=ON -DVELK_BUILD_TESTS=OFF; \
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

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)

# Also drops the third-party cache; the next build fetches it again.
distclean: clean
	rm -rf .deps
