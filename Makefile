# The project's commands. Each one installs what is missing (scripts/setup), configures if needed and builds.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: run shots test test-asan bench fuzz format format-check setup build build-asan

setup:
	@scripts/setup

build: setup
	@[[ -f build/build.ninja ]] || cmake --preset default
	@cmake --build build -j$(JOBS)

build-asan: setup
	@[[ -f build-asan/build.ninja ]] || cmake --preset asan
	@cmake --build build-asan -j$(JOBS)

# The built-in demo unless TN_DEMO is given (make run TN_DEMO= starts normally).
run: build
	@export TN_DEMO="$${TN_DEMO-1}"; \
	if [[ -z "$${DISPLAY:-}" && -z "$${WAYLAND_DISPLAY:-}" ]]; then \
	  echo "No display: starting Tarnwick under Xvfb"; \
	  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/Tarnwick; \
	else \
	  QT_QPA_PLATFORM= build/bin/Tarnwick; \
	fi

# The application's screenshots: the cases of docs/screenshots/cases.txt, dark and light.
shots: build
	@scripts/shots --out docs/screenshots $(if $(WORLD),--world $(WORLD))

test: build
	@cd build && ctest --output-on-failure -j$(JOBS)

test-asan: build-asan
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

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
