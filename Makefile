# Thin wrapper over CMake.  `make run` builds and starts the program, `make
# test` builds everything and runs every test with ctest.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE    ?= cmake
CTEST    ?= ctest

.PHONY: all build run test demo bench clean

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/ondrel

test: build
	cd $(BUILD) && $(CTEST) --output-on-failure -j $(JOBS)

# A scripted run on the bundled example: the answers are piped in, so the
# final key wait reads the terminal (or returns at once without one).
demo: build
	@tmp=$$(mktemp -d) && \
	printf '%s\n' examples/half_sine_10g_11ms.txt $$tmp/response.txt 100 1 0.05 | ./$(BUILD)/ondrel; \
	echo; echo "--- first lines of $$tmp/response.txt:"; head -n 8 $$tmp/response.txt; rm -rf $$tmp

# Benchmarks of the steps (Google Benchmark: Debian's libbenchmark-dev) and
# the whole-program comparison with a plain stdio version of the same job, in
# a Release build of their own.
BENCH_BUILD ?= build-bench
bench:
	$(CMAKE) -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DONDREL_BENCH=ON -DONDREL_TESTS=OFF
	$(CMAKE) --build $(BENCH_BUILD) -j $(JOBS) --target ondrel ondrel_bench stdio_baseline compare
	./$(BENCH_BUILD)/bench/ondrel_bench
	./$(BENCH_BUILD)/bench/compare ./$(BENCH_BUILD)/ondrel ./$(BENCH_BUILD)/bench/stdio_baseline

clean:
	rm -rf $(BUILD)
