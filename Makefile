# The project's commands. Each one installs what is missing (scripts/setup), configures if needed and builds.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: run test test-asan test-baseline bench fuzz format format-check setup build build-asan

setup:
	@scripts/setup

build: setup
	@[[ -f build/build.ninja ]] || cmake --preset default
	@cmake --build build -j$(JOBS)

build-asan: setup
	@[[ -f build-asan/build.ninja ]] || cmake --preset asan
	@cmake --build build-asan -j$(JOBS)

run: build
	@if [[ -z "$${DISPLAY:-}" && -z "$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "No display: starting Tarnwick under Xvfb"; \
	  QT_QPA_PLATFORM=xcb xvfb-run -a build/bin/Tarnwick; \
	else \
	  QT_QPA_PLATFORM= build/bin/Tarnwick; \
	fi

test: build
	@cd build && ctest --output-on-failure -j$(JOBS)

test-asan: build-asan
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

# The exact indicators built for plain x86-64: the same committed digests and tests as the default tree.
test-baseline: setup
	@[[ -f build-baseline/build.ninja ]] || cmake --preset baseline
	@cmake --build build-baseline -j$(JOBS) --target tn_indicators_check
	@cd build-baseline && ctest -L indicators --output-on-failure -j$(JOBS)

bench: build
	@mkdir -p build/bench
	@for b in build/bench/*_bench; do \
	  echo "== $$b"; \
	  "$$b" --benchmark_out="$$b.json" --benchmark_out_format=json || exit 1; \
	done

fuzz: setup
	@[[ -f build-fuzz/build.ninja ]] || cmake --preset fuzz
	@cmake --build build-fuzz -j$(JOBS)
	@for f in $$(find build-fuzz/bin -maxdepth 1 -name '*_fuzz' -type f); do \
	  echo "== $$f"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/corpus/$$(basename $$f) || exit 1; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
