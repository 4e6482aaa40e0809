// The recursive shock response spectrum timed in memory, as the SciPy side
// of bench/srs_compare.py times its lfilter loop: the history is read first
// and not timed, so that the two loops are set side by side on the same
// work (the history and the decay of every natural frequency).
//
//   srs_engine HISTORY [RUNS]
//
// The job is srs_compare.py's: 1/12-octave natural frequencies from 1 Hz to
// 5 kHz, Q = 10, absolute acceleration.  Prints the median of RUNS runs
// (after an untimed one) of the engine on one thread, in processor time
// (a busy machine's preemptions stay out of it), and on two threads, in
// wall time, as a user's run has them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <time.h>

#include "tools/analysis/srs.h"
#include "tools/files/history_file.h"

namespace {

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <typename Clock, typename Job>
double median_ms(int runs, Clock clock, Job job) {
  job();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = clock();
    job();
    times.push_back(clock() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ondrel::tools;
  if (argc < 2) {
    std::fputs("usage: srs_engine HISTORY [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 9;
  const time_history history = read_history(argv[1]);
  const std::vector<double> fns = natural_frequencies(1.0, 5000.0, 12);
  const double zeta = 1.0 / 20.0;
  double sink = 0.0;
  const auto job = [&](unsigned threads) {
    return [&, threads] {
      const std::vector<srs_point> points = srs_recursive(history, fns, zeta, threads);
      sink += points.back().primary.positive;
    };
  };
  const double one_cpu = median_ms(runs, thread_ms, job(1));
  const double two_wall = median_ms(runs, wall_ms, job(2));
  std::printf("one_thread_cpu_ms %.6f\ntwo_threads_wall_ms %.6f\nnatural_frequencies %zu\n"
              "checksum %.9g\n",
              one_cpu, two_wall, fns.size(), sink);
  return 0;
}
