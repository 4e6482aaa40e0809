# Thin wrapper over CMake.  `make run` builds the program alone and starts it
# (it needs nothing but a C++ compiler), `make test` builds everything and
# runs every test with ctest.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE    ?= cmake
CTEST    ?= ctest

.PHONY: all build program run test demo pictures bench sanitize fuzz memcheck windows test-windows \
        install package clean

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The program alone: no test, tool or example generator.
program: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target ondrel

run: program
	$(BUILD)/ondrel

# Stops with one line naming what the build folder $(1) lacks for its tests
# and the Debian packages to install (written at configure time by
# ondrel_require, cmake/prerequisites.cmake).  While something is missing it
# configures again first, so that a package installed since is found.
define check_prerequisites
	@if [ -e $(1)/missing-prerequisites.txt ]; then $(CMAKE) -S . -B $(1) >/dev/null; fi
	@if [ -e $(1)/missing-prerequisites.txt ]; then cat $(1)/missing-prerequisites.txt >&2; exit 1; fi
endef

test: $(BUILD)/CMakeCache.txt
	$(call check_prerequisites,$(BUILD))
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && $(CTEST) --output-on-failure -j $(JOBS)

# Installs the two programs, their manual pages, the completion of
# ondrel-tools and the example tables under $(PREFIX), inside $(DESTDIR) when
# given (a staging root), through CMake's install rules
# (cmake/install.cmake).  It builds the programs and pages, not the tests.
# `make package` builds the Debian package from the same rules with CPack:
# $(BUILD)/ondrel_<version>_<arch>.deb, for `apt-get install ./ondrel_*.deb`.
# Both stop with the missing packages' names when ondrel-tools cannot be
# built (FFTW3, libsndfile).
PREFIX  ?= /usr/local
DESTDIR ?=
CPACK   ?= cpack
define build_installables
	@if [ -e $(BUILD)/missing-prerequisites.txt ]; then $(CMAKE) -S . -B $(BUILD) >/dev/null; fi
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target installables
	@test -x $(BUILD)/ondrel-tools || { echo "ondrel-tools is not built: it needs FFTW3 and" \
	  "libsndfile (apt-get install libfftw3-dev libsndfile1-dev)" >&2; exit 1; }
endef

install: $(BUILD)/CMakeCache.txt
	$(build_installables)
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD) --prefix "$(PREFIX)"

package: $(BUILD)/CMakeCache.txt
	$(build_installables)
	cd $(BUILD) && $(CPACK) -G DEB --config CPackConfig.cmake
	@ls $(BUILD)/ondrel_*.deb

# A scripted run on the bundled example: the answers are piped in, so the
# final key wait reads the terminal (or returns at once without one).
demo: program
	@tmp=$$(mktemp -d) && \
	printf '%s\n' examples/half_sine_10g_11ms.txt $$tmp/response.txt 100 1 0.05 | $(BUILD)/ondrel; \
	echo; echo "--- first lines of $$tmp/response.txt:"; head -n 8 $$tmp/response.txt; rm -rf $$tmp

# The README's pictures, made by the whole chain on the bundled example: the
# input pulse (inverse of the example transform), its transform again
# (transform), ondrel's response of a 100 Hz, Q = 10 system (answers piped in,
# in a session without a terminal so that the final key wait returns at
# once), the response in time (inverse), the SRS of the pulse from 10 Hz to
# 1 kHz (srs), the three plots, and the pulse's pseudo-velocity SRS from 1 Hz
# to 1 kHz on four-coordinate paper (plot srs --tripartite); then random
# vibration: a record made to the profile examples/random_profile.txt
# (make_random_history, seed 1), its PSD (psd), the response PSD of a 100 Hz,
# Q = 10 system to the profile (psd-response) and the profile's VRS (vrs), in
# two more plots, and the record's PSD judged against the profile (check
# --plot: its bands and the rows outside them); the ground-motion-like example's pseudo-acceleration
# spectrum against period; and the rolling SRS map of a record of shocks in
# random vibration.  CI makes them into a scratch folder (PICTURES_DIR=...); the
# committed ones in docs/ are remade with the code.
PICTURES_DIR ?= docs
pictures: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target ondrel ondrel-tools make_random_history \
	  make_shocks_in_vibration
	@set -e; tmp=$$(mktemp -d); trap 'rm -rf $$tmp' EXIT; \
	bin=$(abspath $(BUILD)); out=$(abspath $(PICTURES_DIR)); mkdir -p $$out; \
	cp examples/half_sine_10g_11ms.txt examples/random_profile.txt $$tmp/; cd $$tmp; \
	$$bin/ondrel-tools inverse half_sine_10g_11ms.txt -o half_sine_pulse.txt; \
	$$bin/ondrel-tools transform half_sine_pulse.txt -o half_sine_transform.txt; \
	printf '%s\n' half_sine_transform.txt response_100hz_q10.txt 100 2 10 | \
	  setsid -w $$bin/ondrel > console; \
	grep -q 'points read = 1024 ' console; \
	$$bin/ondrel-tools inverse response_100hz_q10.txt -o response_100hz_q10_history.txt; \
	$$bin/ondrel-tools srs half_sine_pulse.txt -o half_sine_srs_q10.txt --q 10 --from 10 --to 1000 \
	  --method fft; \
	$$bin/ondrel-tools plot spectrum half_sine_transform.txt response_100hz_q10.txt \
	  -o $$out/magnitude.png --title 'Half-sine 10 G 11 ms and the response of a 100 Hz system, 5 % damping (Q = 10)'; \
	$$bin/ondrel-tools plot history half_sine_pulse.txt response_100hz_q10_history.txt \
	  -o $$out/history.png --to 0.2 --title 'The pulse and the response of a 100 Hz system, 5 % damping (Q = 10)'; \
	$$bin/ondrel-tools plot srs half_sine_srs_q10.txt -o $$out/srs.png --from 10 --to 1000 \
	  --label half_sine_10g_11ms; \
	$$bin/ondrel-tools srs half_sine_pulse.txt -o half_sine_pv_q10.txt --kind pseudo-velocity --method fft \
	  --q 10 --from 1 --to 1000; \
	$$bin/ondrel-tools plot srs half_sine_pv_q10.txt --tripartite -o $$out/tripartite.png \
	  --label half_sine_10g_11ms; \
	$$bin/make_random_history random_profile.txt 16 8192 1 > random_history.txt; \
	$$bin/ondrel-tools psd random_history.txt -o random_history_psd.txt --df 2 > /dev/null; \
	$$bin/ondrel-tools psd-response random_profile.txt -o response_100hz_q10_psd.txt --fn 100 --q 10 > /dev/null; \
	$$bin/ondrel-tools vrs random_profile.txt -o random_profile_vrs.txt --q 10 > /dev/null; \
	$$bin/ondrel-tools plot psd random_profile.txt random_history_psd.txt response_100hz_q10_psd.txt \
	  -o $$out/random_psd.png --from 20 --to 2000 \
	  --title 'The profile, the PSD of a 16 s record made to it, and the response of a 100 Hz system, 5 % damping (Q = 10)'; \
	$$bin/ondrel-tools plot vrs random_profile_vrs.txt -o $$out/random_vrs.png --label random_profile; \
	$$bin/ondrel-tools check random_history_psd.txt random_profile.txt --tolerance +3,-3 --abort +6,-6 \
	  --allow 2 --plot $$out/check_psd.png --quiet; \
	printf '100 20\n1000 625\n10000 625\n' > pyroshock.txt; \
	$$bin/ondrel-tools synth srs pyroshock.txt -o pyroshock_shock.txt --rate 51200 --quiet; \
	$$bin/ondrel-tools srs pyroshock_shock.txt -o pyroshock_shock_srs.txt --from 100 --to 10000 \
	  --per-octave 12 --method recursive --quiet 2> /dev/null; \
	$$bin/ondrel-tools plot srs pyroshock_shock_srs.txt --requirement pyroshock.txt --tolerance +3,-1.5 \
	  --label 'synthesised shock' -o $$out/synth_srs.png \
	  --title 'SRS (5 % damping, Q = 10) of the shock synth srs made to the pyroshock requirement' --quiet; \
	$$bin/ondrel-tools pulse half-sine --amplitude 10 --duration 0.011 --rate 20000 --compensated \
	  -o compensated_half_sine.txt --quiet; \
	$$bin/ondrel-tools plot history compensated_half_sine.txt -o $$out/compensated_half_sine.png \
	  --title 'The 10 G, 11 ms half-sine with half-sine pre- and post-pulses at a tenth of its level' --quiet; \
	$$bin/ondrel-tools srs $(abspath examples/ground_motion_0.3g_100hz.txt) -o ground_motion_psa.txt \
	  --kind pseudo-acceleration --zeta 0.05 --from 0.1 --to 25 --method recursive 2> /dev/null; \
	$$bin/ondrel-tools plot srs ground_motion_psa.txt --period --linear -o $$out/ground_motion_psa.png \
	  --label ground_motion_0.3g_100hz; \
	$$bin/make_shocks_in_vibration shocks.wav; \
	$$bin/ondrel-tools srs shocks.wav -o shocks_srs_map.txt --method recursive --window 0.5 --from 10 --to 1000; \
	$$bin/ondrel-tools plot map shocks_srs_map.txt -o $$out/srs_map.png \
	  --title 'Rolling SRS (5 % damping (Q = 10), 0.5 s windows) of four shocks in 1 G RMS random vibration'; \
	echo "pictures: $$out/magnitude.png $$out/history.png $$out/srs.png $$out/tripartite.png $$out/random_psd.png $$out/random_vrs.png $$out/ground_motion_psa.png $$out/srs_map.png $$out/check_psd.png $$out/synth_srs.png $$out/compensated_half_sine.png"

# Benchmarks of the steps (Google Benchmark: Debian's libbenchmark-dev) and
# the whole-program comparison with a plain stdio version of the same job, in
# a Release build of their own.
BENCH_BUILD ?= build-bench
# The shock response spectrum of ondrel-tools is timed against a plain SciPy
# version (bench/srs_scipy.py), and psd and vrs against SciPy's welch and a
# NumPy integration in memory (bench/random_compare.py), and fds of a history
# against a plain NumPy/SciPy fatigue damage spectrum (bench/fds_compare.py),
# run by $(PYTHON) with NumPy and SciPy (Debian's python3-scipy).
PYTHON ?= /usr/bin/python3
bench:
	@$(PYTHON) -c 'import numpy, scipy.signal' 2>/dev/null || \
	  { echo "SciPy is missing: apt-get install python3-scipy" >&2; exit 1; }
	$(CMAKE) -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DONDREL_BENCH=ON -DONDREL_TESTS=OFF
	$(CMAKE) --build $(BENCH_BUILD) -j $(JOBS) --target ondrel ondrel_bench stdio_baseline io_floor compare \
	  ondrel-tools random_bench number_rows srs_engine fds_bench
	$(BENCH_BUILD)/bench/ondrel_bench
	$(BENCH_BUILD)/bench/compare $(BENCH_BUILD)/ondrel $(BENCH_BUILD)/bench/stdio_baseline \
	  $(BENCH_BUILD)/bench/io_floor
	$(PYTHON) bench/srs_compare.py $(BENCH_BUILD)/ondrel-tools --engine $(BENCH_BUILD)/bench/srs_engine
	$(PYTHON) bench/random_compare.py $(BENCH_BUILD)/bench/random_bench $(BENCH_BUILD)/ondrel-tools
	$(BENCH_BUILD)/bench/number_rows $(BENCH_BUILD)/ondrel-tools
	$(PYTHON) bench/channels_compare.py $(BENCH_BUILD)/ondrel-tools
	$(PYTHON) bench/synth_compare.py $(BENCH_BUILD)/ondrel-tools
	$(BENCH_BUILD)/bench/fds_bench 3600 2
	$(PYTHON) bench/fds_compare.py $(BENCH_BUILD)/ondrel-tools

# Every test, end-to-end tests included, on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that stops at the first finding.  A finding ends
# the process with status 86, which no test expects, so it fails the test.
# Optimised at -O1, as the sanitizers advise: it builds in less than half the
# time of -O3 and keeps their reports exact.
SAN_BUILD ?= build-asan
SAN_ENV = ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86
sanitize:
	$(CMAKE) -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
	  -DONDREL_SANITIZE=ON
	$(call check_prerequisites,$(SAN_BUILD))
	$(CMAKE) --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && $(SAN_ENV) $(CTEST) --output-on-failure -j $(JOBS)

# libFuzzer targets (fuzz/), built with clang, each run for FUZZ_SECONDS from
# the committed seeds in fuzz/corpus/<target>; what they find new is kept in
# $(FUZZ_BUILD)/corpus/<target>, the committed seeds are only read.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= scanner reader format run history psd map columns wav peaks fds
CLANGXX      ?= clang++-14
fuzz:
	$(CMAKE) -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=Release \
	  -DONDREL_FUZZ=ON -DONDREL_TESTS=OFF
	$(CMAKE) --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@set -e; for t in $(FUZZ_TARGETS); do \
	  echo "=== fuzz $$t for $(FUZZ_SECONDS) s"; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  $(FUZZ_BUILD)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(abspath $(FUZZ_BUILD))/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t; \
	done

# One run of the program under valgrind's memcheck on the bundled example
# (1,024 rows), in a session without a terminal so that the final key wait
# returns at once; any error it reports, a leak included, fails the run.
memcheck: program
	@tmp=$$(mktemp -d) && trap 'rm -rf $$tmp' EXIT && \
	printf '%s\n' examples/half_sine_10g_11ms.txt $$tmp/response.txt 100 1 0.05 | \
	  setsid -w valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
	    --errors-for-leak-kinds=definite,indirect,possible $(BUILD)/ondrel > $$tmp/console && \
	grep -q 'points read = 1024 ' $$tmp/console && test "$$(wc -c < $$tmp/response.txt)" -eq 44032 && \
	echo "memcheck: no error; 1024 rows read, 44032 bytes written"

# The Windows executable, cross-compiled with mingw-w64 ($(WIN_BUILD)/ondrel.exe),
# and its tests under Wine: the unit tests, the key wait on a Wine console,
# the Linux end-to-end tests driving ondrel.exe, and a byte-for-byte
# comparison with the Linux build made in $(WIN_HOST_BUILD).
WIN_BUILD      ?= build-windows
WIN_HOST_BUILD ?= build-win-linux
$(WIN_BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

windows: $(WIN_BUILD)/CMakeCache.txt
	$(CMAKE) -S . -B $(WIN_BUILD) -DONDREL_HOST_BUILD=$(abspath $(WIN_HOST_BUILD)) >/dev/null
	$(CMAKE) --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows
	$(call check_prerequisites,$(WIN_BUILD))
	test -f $(WIN_HOST_BUILD)/CMakeCache.txt || $(CMAKE) -S . -B $(WIN_HOST_BUILD) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(WIN_HOST_BUILD) -j $(JOBS) --target ondrel e2e_tests
	tests/windows/run.sh $(WIN_BUILD)

clean:
	rm -rf $(BUILD)
