// The extreme response spectrum against references written here: a
// fine-grid integral of |H|^2 P for the RMS of a PSD's response and the
// first-passage factor vrs --duration prints; the mean of the largest
// positive peaks of many Gaussian histories, each system's response
// integrated here by Runge-Kutta; the recursive engine's shock response
// spectra for the ers of a history; and the command line's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace tools_test {
namespace {

// sqrt(integral |H|^2 P df) over a log-log profile, by Simpson's rule in
// ln f on 20000 steps a segment (|H|^2 of the pseudo-acceleration).
double fine_pseudo_rms(const std::vector<double>& f, const std::vector<double>& p, double fn, double zeta) {
  double sum = 0.0;
  for (std::size_t s = 0; s + 1 < f.size(); ++s) {
    const double b = std::log(p[s + 1] / p[s]) / std::log(f[s + 1] / f[s]);
    const int n = 20000;
    const double x0 = std::log(f[s]), dx = (std::log(f[s + 1]) - x0) / n;
    for (int i = 0; i <= n; ++i) {
      const double x = x0 + i * dx, ff = std::exp(x), r = ff / fn;
      const double h2 = 1.0 / ((1 - r * r) * (1 - r * r) + 4 * zeta * zeta * r * r);
      const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      sum += w * h2 * p[s] * std::pow(ff / f[s], b) * ff * dx / 3.0;
    }
  }
  return std::sqrt(sum);
}

TEST(Ers, PsdPeaksAreTheFirstPassageFactorTimesTheExactRms) {
  const std::vector<double> f{20, 80, 350, 2000}, p{0.002, 0.04, 0.04, 0.001};
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "in.txt", psd_rows(f, p));
  for (const double q : {5.0, 10.0, 50.0}) {
    SCOPED_TRACE("Q = " + std::to_string(q));
    const double zeta = 1 / (2 * q), duration = 600.0;
    const std::string qt = std::to_string(q);
    ASSERT_EQ(run_tool({"ers", "in.txt", "--duration", "600", "--q", qt, "-o", "ers.txt", "--quiet"}, here).status, 0);
    ASSERT_EQ(run_tool({"vrs", "in.txt", "--duration", "600", "--q", qt, "-o", "vrs.txt", "--quiet"}, here).status, 0);
    const auto ers = table_rows(e2e::read_file(dir / "ers.txt"));
    const auto vrs = table_rows(e2e::read_file(dir / "vrs.txt"));
    ASSERT_EQ(ers.size(), vrs.size());
    ASSERT_GT(ers.size(), 30u);
    for (std::size_t i = 0; i < ers.size(); ++i) {
      const double fn = ers[i][0];
      ASSERT_NEAR(vrs[i][0], fn, 1e-6 * fn);
      // vrs's factor, its expected peak over its GRMS (7 digits each).
      const double factor = vrs[i][3] / vrs[i][1];
      const double rms = fine_pseudo_rms(f, p, fn, zeta);
      EXPECT_NEAR(ers[i][1], factor * rms, 2e-6 * factor * rms) << fn << " Hz";
      // The closed form of the factor, from the duration.
      const double l = std::sqrt(2 * std::log(fn * duration));
      EXPECT_NEAR(factor, l + 0.5772156649 / l, 2e-6 * factor);
      const double w = 2 * std::numbers::pi * fn;
      EXPECT_NEAR(ers[i][2], ers[i][1] * 9806.65 / (w * w), 1e-8 * ers[i][2]);
    }
  }
}

// The largest positive peak of each system's pseudo-acceleration over T,
// averaged over many Gaussian histories of a known PSD, against the
// expected peak of the PSD.  White noise of variance s^2 at fs, taken as
// straight lines between samples (as the engines do), has the density
// (2 s^2 / fs) sinc^4(f / fs) below fs / 2 (and images above, far from the
// systems): the table holds that curve.
TEST(Ers, PsdPeaksAreTheMeanOfTheLargestPeaksOfGaussianHistories) {
  const double fs = 4000.0, duration = 8.0, sigma = 1.0, zeta = 0.05;
  const double p0 = 2 * sigma * sigma / fs;
  std::vector<double> f, p;
  for (double x = 1.0; x < fs / 2; x *= std::pow(2.0, 1.0 / 24)) {
    f.push_back(x);
    const double u = std::numbers::pi * x / fs;
    const double sinc = std::sin(u) / u;
    p.push_back(p0 * std::pow(sinc, 4));
  }
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "in.txt", psd_rows(f, p));
  ASSERT_EQ(run_tool({"ers", "in.txt", "--duration", "8", "--from", "25", "--to", "200", "--per-octave", "1",
                      "-o", "ers.txt", "--quiet"},
                     here)
                .status,
            0);
  const auto ers = table_rows(e2e::read_file(dir / "ers.txt"));
  ASSERT_EQ(ers.size(), 4u);  // 25, 50, 100 and 200 Hz
  const int histories = 64;
  const std::size_t n = static_cast<std::size_t>(duration * fs);
  std::vector<double> mean(ers.size(), 0.0);
  std::mt19937_64 engine(20261213);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> x(n);
  for (int k = 0; k < histories; ++k) {
    for (double& v : x) v = normal(engine);
    for (std::size_t j = 0; j < ers.size(); ++j) {
      const double w = 2 * std::numbers::pi * ers[j][0];
      double z = 0, v = 0, top = 0;
      // Four Runge-Kutta steps a sample, the peak sought at each.
      for (std::size_t i = 0; i + 1 < n; ++i) {
        for (int q = 0; q < 4; ++q) {
          runge_kutta_step(z, v, 0.25 / fs, w, zeta, x[i], x[i + 1], 0.25 * q, 0.25);
          top = std::max(top, -w * w * z);  // pseudo-acceleration, positive with the base's
        }
      }
      mean[j] += top / histories;
    }
  }
  for (std::size_t j = 0; j < ers.size(); ++j) {
    EXPECT_NEAR(ers[j][1], mean[j], 0.05 * mean[j]) << ers[j][0] << " Hz";
    std::printf("fn %g Hz: ers %.5g G, mean of %d largest peaks %.5g G (%+.2f %%)\n", ers[j][0], ers[j][1],
                histories, mean[j], 100 * (ers[j][1] / mean[j] - 1));
  }
}

// A history's ers is its shock response spectrum's primary maximax: the
// pseudo-acceleration spectrum's for the first column, and the relative
// displacement spectrum's (a kind the engine computes apart) for the second.
TEST(Ers, HistoryPeaksAreThePrimaryMaximaxOfItsShockResponseSpectra) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  std::vector<double> x = noise(20000, 2.0, 7);
  for (std::size_t i = 0; i < 2000; ++i) x[i] += 30.0 * std::sin(std::numbers::pi * i / 2000.0);
  e2e::write_file(dir / "h.txt", history_lines(x, 10000.0));
  const std::vector<std::string> range{"--from", "5", "--to", "3000", "--per-octave", "3", "--q", "20"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), range.begin(), range.end());
    return a;
  };
  ASSERT_EQ(run_tool(with({"ers", "h.txt", "-o", "ers.txt", "--quiet"}), here).status, 0);
  ASSERT_EQ(run_tool(with({"srs", "h.txt", "-o", "pa.txt", "--kind", "pseudo-acceleration", "--quiet"}), here).status, 0);
  ASSERT_EQ(run_tool(with({"srs", "h.txt", "-o", "d.txt", "--kind", "displacement", "--quiet"}), here).status, 0);
  const auto ers = table_rows(e2e::read_file(dir / "ers.txt"));
  const auto pa = table_rows(e2e::read_file(dir / "pa.txt"));
  const auto d = table_rows(e2e::read_file(dir / "d.txt"));
  ASSERT_EQ(ers.size(), pa.size());
  ASSERT_EQ(ers.size(), d.size());
  ASSERT_GT(ers.size(), 25u);
  for (std::size_t i = 0; i < ers.size(); ++i) {
    SCOPED_TRACE(std::to_string(ers[i][0]) + " Hz");
    const double primary_pa = std::max(pa[i][1], pa[i][2]), primary_d = std::max(d[i][1], d[i][2]);
    EXPECT_NEAR(ers[i][1], primary_pa, 1e-6 * primary_pa);
    EXPECT_NEAR(ers[i][2], primary_d, 1e-6 * primary_d);
  }
}

TEST(Ers, BadInputIsRefusedWithOneLineAndNothingWritten) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "psd.txt", "20 0.01\n2000 0.01\n");
  e2e::write_file(dir / "h.txt", history_lines(noise(1000, 1.0, 3), 1000.0));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"ers", "psd.txt", "-o", "out.txt", "--duration", "0"}, "ondrel-tools ers: --duration must be above 0 s"},
      {{"ers", "psd.txt", "-o", "out.txt", "--duration", "0.05"},
       "ondrel-tools ers: fn T = 1 cycles at 20 Hz is below 1.335"},
      {{"ers", "psd.txt", "-o", "out.txt", "--duration", "10", "--from", "300", "--to", "200"},
       "ondrel-tools ers: the highest natural frequency (200 Hz) is below the lowest (300 Hz)"},
      {{"ers", "psd.txt", "-o", "out.txt", "--duration", "10", "--column", "2"},
       "ondrel-tools ers: the history options are for a history"},
      {{"ers", "h.txt", "-o", "out.txt", "--linear"}, "ondrel-tools ers: --linear is for a PSD"},
      {{"ers", "h.txt", "-o", "out.txt", "--q", "0.2"}, "ondrel-tools ers: --q must be above 0.5"},
      {{"ers", "missing.txt", "-o", "out.txt", "--duration", "10"}, "ondrel-tools ers: missing.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const tool_result r = run_tool(c.args, here);
    expect_refusal(r, c.message);
    EXPECT_FALSE(e2e::fs::exists(dir / "out.txt"));
  }
}

}  // namespace
}  // namespace tools_test
