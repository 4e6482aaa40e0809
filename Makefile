# Thin wrapper over CMake.  `make run` builds and starts the program, `make
# test` builds everything and runs every test with ctest.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE    ?= cmake
CTEST    ?= ctest

.PHONY: all build run test demo clean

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

clean:
	rm -rf $(BUILD)
