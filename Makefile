# The project's commands. Each one installs what is missing (scripts/setup), configures if needed and builds.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export QT_QPA_PLATFORM ?= offscreen

.PHONY: run shots test test-asan test-release test-tsan test-long bench fuzz fuzz-replay format format-check setup build \
  test-baseline build-asan build-release build-release-native build-tsan build-baseline-digests

setup:
	@scripts/setup

build: setup
	@[[ -f build/build.ninja ]] || cmake --preset default
	@cmake --build build -j$(JOBS)

build-asan: setup
	@[[ -f build-asan/build.ninja ]] || cmake --preset asan
	@cmake --build build-asan -j$(JOBS)

build-release: setup
	@[[ -f build-release/build.ninja ]] || cmake --preset release
	@cmake --build build-release -j$(JOBS)

# What the Release tests run: the native tree and its digest tools. The screens are tested in the default and
# sanitizer builds; building them at -O3 too would take CI past its time budget.
build-release-native: setup
	@[[ -f build-release/build.ninja ]] || cmake --preset release
	@cmake --build build-release -j$(JOBS) --target native/all tools/all

# Only what its tests run: the native tree and the engine bindings (about half the objects of the tree, and
# none of the screens), which keeps the CI step short.
build-tsan: setup
	@[[ -f build-tsan/build.ninja ]] || cmake --preset tsan
	@cmake --build build-tsan -j$(JOBS) --target native/all app/packages/tn_engine/all

# The baseline tree builds only its digest programs: the release tests compare their digests.
build-baseline-digests: setup
	@[[ -f build-baseline/build.ninja ]] || cmake --preset baseline
	@cmake --build build-baseline -j$(JOBS) --target tn_european_digest tn_american_digest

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
	@cd build && ctest --output-on-failure -j$(JOBS) -LE long

test-asan: build-asan
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS) -LE long

# The long sweeps (hours of CPU time); not part of CI.
test-long: build
	@cd build && ctest --output-on-failure -j$(JOBS) -L long

# The native tests of the Release build, its digests compared with the default and baseline trees: they must
# agree. DIGEST_PEERS adds trees (colon-separated), e.g. build-asan, whose whole American digest takes minutes
# under the sanitizers. RELEASE_TESTS=all builds the whole Release tree and runs every test but the long sweeps.
test-release: $(if $(filter all,$(RELEASE_TESTS)),build-release,build-release-native) build-baseline-digests
	@cd build-release && TARNWICK_DIGEST_PEERS=$(CURDIR)/build:$(CURDIR)/build-baseline$(if $(DIGEST_PEERS),:$(DIGEST_PEERS)) \
	  ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j$(JOBS) -LE long $(if $(filter all,$(RELEASE_TESTS)),,-L native)

# ThreadSanitizer over the native library's tests and the engine bindings' tests (not those that hand data
# between Qt threads: Debian's Qt is not instrumented, so its locks are invisible to ThreadSanitizer). The
# digest comparisons are left to the other builds: they check bits, not threads, and run for over ten
# minutes here.
test-tsan: build-tsan
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --output-on-failure -j$(JOBS) -L '^(native|engine)$$' -E 'digest_across_builds'

# The exact indicators built for plain x86-64: the same committed digests and tests as the default tree.
test-baseline: setup
	@[[ -f build-baseline/build.ninja ]] || cmake --preset baseline
	@cmake --build build-baseline -j$(JOBS) --target tn_indicators_check
	@cd build-baseline && ctest -L indicators --output-on-failure -j$(JOBS)

# Figures come from the Release build; each program writes its JSON beside itself. DuckDB (test-only, from
# npm on first use) writes the Parquet files the load benchmarks read, then loads the same files itself.
bench: build-release
	@[[ -f build-release/interop/duckdb_bench_snappy_v1.parquet ]] || \
	  TN_BUILD_DIR=$(CURDIR)/build-release scripts/interop --bench-files
	@for b in build-release/bench/*_bench; do \
	  echo "== $$b"; \
	  "$$b" --benchmark_out="$$b.json" --benchmark_out_format=json || exit 1; \
	done
	@echo "== DuckDB, the same files"
	@TN_BUILD_DIR=$(CURDIR)/build-release scripts/interop --bench-load

fuzz: setup
	@[[ -f build-fuzz/build.ninja ]] || cmake --preset fuzz
	@cmake --build build-fuzz -j$(JOBS)
	@for f in $$(find build-fuzz/bin -maxdepth 1 -name '*_fuzz' -type f); do \
	  echo "== $$f"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	  "$$f" -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/corpus/$$(basename $$f) || exit 1; \
	done

# The fuzz targets built with clang and each one run once over its corpus (in CI, the seeds the build writes):
# they keep building and no seed crashes, in seconds. `make fuzz` is the long run.
fuzz-replay: setup
	@[[ -f build-fuzz/build.ninja ]] || cmake --preset fuzz
	@cmake --build build-fuzz -j$(JOBS)
	@for f in $$(find build-fuzz/bin -maxdepth 1 -name '*_fuzz' -type f | sort); do \
	  n=$$(basename $$f); mkdir -p build-fuzz/corpus/$$n; \
	  "$$f" -runs=0 build-fuzz/corpus/$$n >build-fuzz/$$n.replay.log 2>&1 || \
	    { tail -n 40 build-fuzz/$$n.replay.log; echo "== $$n failed on its corpus"; exit 1; }; \
	  echo "== $$n: $$(ls build-fuzz/corpus/$$n | wc -l) inputs replayed"; \
	done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
