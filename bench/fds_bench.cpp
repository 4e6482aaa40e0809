// The fatigue damage spectrum of an hour at 20 kHz, 50 natural frequencies,
// timed in memory beside the recursive SRS engine on the same samples (the
// ratio is the figure that travels between machines).
//
//   fds_bench [SECONDS] [THREADS]
//
// The history: Gaussian white noise of 1 G RMS, one block of 2^20 samples
// made once and fed again and again (the engines' work does not depend on
// where the samples come from).  Natural frequencies 20 Hz to 2 kHz, 50 of
// them evenly spaced on a log scale, Q = 10, pseudo-velocity, b = 8.  Prints
// the wall time of each and their ratio.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tools/analysis/fds_engine.h"
#include "tools/analysis/recursive_srs.h"

namespace {

using namespace ondrel::tools;

// Wall-clock seconds, and in `cpu` the processor seconds of every thread of
// the process over the same span: on a shared machine the wall clock
// measures the others' load too, the processor time only the work.
template <typename Feed>
double seconds_of(std::size_t total, const std::vector<double>& block, Feed feed, double& cpu) {
  const std::clock_t c0 = std::clock();
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(block.size(), total - done);
    feed(block.data(), n);
    done += n;
  }
  cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3600.0;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 2u;
  const double rate = 20000.0;
  const std::size_t total = static_cast<std::size_t>(seconds * rate);
  std::vector<double> block(std::size_t{1} << 20);
  std::mt19937_64 engine(1);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (double& v : block) v = normal(engine);
  std::vector<double> fns(50);
  for (std::size_t i = 0; i < fns.size(); ++i) fns[i] = 20.0 * std::pow(100.0, static_cast<double>(i) / 49.0);
  const double zeta = 0.05;

  fds_engine fds(fns, zeta, rate, srs_kind::pseudo_velocity, unit_system::si, {8.0}, threads);
  double c_fds = 0.0, c_srs = 0.0;
  const double t_fds = seconds_of(total, block, [&](const double* x, std::size_t n) { fds.feed(x, n); }, c_fds);
  const auto points = fds.finish();
  recursive_srs srs(fns, zeta, rate, srs_kind::pseudo_velocity, unit_system::si, threads);
  const double t_srs = seconds_of(total, block, [&](const double* x, std::size_t n) { srs.feed(x, n); }, c_srs);
  srs.finish();
  double cycles = 0;
  for (const auto& p : points) cycles += p.cycles;
  std::printf("fds of %.0f s at 20 kHz, 50 natural frequencies 20 Hz to 2 kHz, %u threads: %.2f s "
              "(processor %.2f s; %.3g cycles counted); recursive srs of the same: %.2f s (processor "
              "%.2f s); fds / srs = %.2f by processor time\n",
              seconds, threads, t_fds, c_fds, cycles, t_srs, c_srs, c_fds / c_srs);
  return 0;
}
