// The random-vibration computations timed in memory, as the SciPy side of
// bench/random_compare.py is: the files are read first and not timed.
//
//   random_bench HISTORY PSD PSD_OUT VRS_OUT [RUNS]
//
// psd: Welch's estimate of HISTORY at df = 1 Hz, hann, half overlap, the
// mean removed (the plan made, the samples fed, the rows formed).  vrs: the
// response GRMS at 1/12 octave from 10 Hz to 2 kHz, Q = 10, of the PSD table
// (its curve made, then every natural frequency).  Prints the median of RUNS
// runs of each in ms, after an untimed one, and writes the results for the comparison.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "tools/analysis/psd.h"
#include "tools/analysis/random_vibration.h"
#include "tools/analysis/srs.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"

namespace {

// The processor time of this thread, in ms: a busy machine's preemptions
// stay out of it (bench/random_compare.py times the NumPy side alike).
double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// One untimed run (the code and data touched, the memory mapped), then the
// median of `runs`, as bench/random_compare.py times the NumPy side.
template <typename Job>
double median_ms(int runs, Job job) {
  job();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = thread_ms();
    job();
    times.push_back(thread_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ondrel::tools;
  if (argc < 5) {
    std::fputs("usage: random_bench HISTORY PSD PSD_OUT VRS_OUT [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 5 ? std::atoi(argv[5]) : 21;
  const time_history history = read_history(argv[1]);
  const psd_table table = read_psd_table(argv[2]);

  welch_settings s;
  s.sample_rate = 1.0 / history.time_step;
  s.segment = segment_for_resolution(s.sample_rate, 1.0);
  s.overlap = s.segment / 2;
  std::vector<double> density;
  const double psd_ms = median_ms(runs, [&] {
    welch_psd estimate(s);
    estimate.feed(history.acceleration.data(), history.acceleration.size());
    density = estimate.density();
  });

  const std::vector<double> fns = natural_frequencies(10.0, 2000.0, 12);
  const double zeta = 1.0 / 20.0;
  std::vector<double> grms(fns.size());
  const double vrs_ms = median_ms(runs, [&] {
    const psd_profile profile(table.frequency, table.density);
    for (std::size_t i = 0; i < fns.size(); ++i) {
      grms[i] = std::sqrt(profile.response_mean_square(fns[i], zeta));
    }
  });

  std::FILE* p = std::fopen(argv[3], "w");
  std::FILE* v = std::fopen(argv[4], "w");
  if (p == nullptr || v == nullptr) return 2;
  for (double d : density) std::fprintf(p, "%.17g\n", d);
  for (std::size_t i = 0; i < fns.size(); ++i) std::fprintf(v, "%.17g %.17g\n", fns[i], grms[i]);
  std::fclose(p);
  std::fclose(v);
  std::printf("psd_ms %.6f\nvrs_ms %.6f\nsegment %zu\nnatural_frequencies %zu\n", psd_ms, vrs_ms,
              s.segment, fns.size());
  return 0;
}
