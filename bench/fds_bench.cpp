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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tools/analysis/fds_engine.h"
#include "tools/analysis/recursive_srs.h"

namespace {

using namespace ondrel::tools;

template <typename Feed>
double seconds_of(std::size_t total, const std::vector<double>& block, Feed feed) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(block.size(), total - done);
    feed(block.data(), n);
    done += n;
  }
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
  const double t_fds = seconds_of(total, block, [&](const double* x, std::size_t n) { fds.feed(x, n); });
  const auto points = fds.finish();
  recursive_srs srs(fns, zeta, rate, srs_kind::pseudo_velocity, unit_system::si, threads);
  const double t_srs = seconds_of(total, block, [&](const double* x, std::size_t n) { srs.feed(x, n); });
  srs.finish();
  double cycles = 0;
  for (const auto& p : points) cycles += p.cycles;
  std::printf("fds of %.0f s at 20 kHz, 50 natural frequencies 20 Hz to 2 kHz, %u threads: %.2f s "
              "(%.3g cycles counted); recursive srs of the same: %.2f s; fds / srs = %.2f\n",
              seconds, threads, t_fds, cycles, t_srs, t_fds / t_srs);
  return 0;
}
