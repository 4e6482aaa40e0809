// The shock response spectrum against an independent computation: the
// equation of motion integrated numerically in the test, not the program's
// recursive filter, and the half-sine's known spectrum shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"
#include "tools/files/numbers.h"

namespace tools_test {
namespace {

// The peaks of the absolute acceleration of a base-excited oscillator:
//   z'' + 2 zeta w z' + w^2 z = -a(t),   absolute acceleration = -(2 zeta w z' + w^2 z),
// with z the displacement relative to the base, a(t) the samples joined by
// straight lines (and zero after the last), integrated by the classical
// Runge-Kutta method in `substeps` steps per sample, read at the samples,
// for `duration_samples` samples.
struct peaks {
  double positive = -INFINITY, negative = INFINITY;
  double maximax() const { return std::max(positive, -negative); }
};

peaks integrated_peaks(const std::vector<double>& a, double fs, double fn, double zeta,
                       std::size_t duration_samples, int substeps) {
  const double w = 2.0 * std::numbers::pi * fn;
  const double h = 1.0 / (fs * substeps);
  auto base = [&](std::size_t i) { return i < a.size() ? a[i] : 0.0; };
  double z = 0.0, v = 0.0;  // relative displacement and velocity
  peaks p;
  for (std::size_t i = 0; i < duration_samples; ++i) {
    const double a0 = base(i), a1 = base(i + 1);
    for (int s = 0; s < substeps; ++s) {
      tools_test::runge_kutta_step(z, v, h, w, zeta, a0, a1, static_cast<double>(s) / substeps,
                                   1.0 / substeps);
    }
    const double absolute = -(2.0 * zeta * w * v + w * w * z);
    p.positive = std::max(p.positive, absolute);
    p.negative = std::min(p.negative, absolute);
  }
  return p;
}

TEST(Physics, HalfSineSpectrumByBothMethodsMatchesTheEquationOfMotion) {
  const double fs = 20000.0, peak = 10.0, duration = 0.011, q = 10.0;
  const double zeta = 1.0 / (2.0 * q);
  const std::vector<double> pulse = half_sine(peak, duration, fs, 2000);
  ondrel::tools::time_history history;
  history.acceleration = pulse;
  history.time_step = 1.0 / fs;
  const std::vector<double> fns = ondrel::tools::natural_frequencies(10.0, fs / 10.0, 6);
  ASSERT_EQ(fns.size(), 46u);

  const auto size = ondrel::tools::srs_fft_size(pulse.size(), fs, fns.front(), zeta);
  ASSERT_TRUE(size.enough);
  const auto fft = ondrel::tools::srs_fft(history, fns, zeta, size.points, 2);
  const auto recursive = ondrel::tools::srs_recursive(history, fns, zeta, 2);

  double top = 0.0, top_fn = 0.0;
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const double fn = fns[i];
    SCOPED_TRACE("fn = " + std::to_string(fn) + " Hz");
    const std::size_t decay = ondrel::tools::decay_samples(fn, zeta, fs);
    const peaks reference = integrated_peaks(pulse, fs, fn, zeta, pulse.size() + decay, 8);
    const double tolerance = 0.02 * reference.maximax();
    for (const auto* method : {&fft, &recursive}) {
      const ondrel::tools::srs_point& p = (*method)[i];
      EXPECT_EQ(p.natural_frequency, fn);
      EXPECT_NEAR(p.positive(), reference.positive, tolerance) << (method == &fft ? "fft" : "recursive");
      EXPECT_NEAR(p.negative(), -reference.negative, tolerance) << (method == &fft ? "fft" : "recursive");
      EXPECT_NEAR(p.maximax(), reference.maximax(), tolerance) << (method == &fft ? "fft" : "recursive");
    }
    if (fft[i].maximax() > top) {
      top = fft[i].maximax();
      top_fn = fn;
    }
  }
  // The half-sine's spectrum with Q = 10: a top of about 1.65 times the
  // input's peak near fn T = 0.83, rising to it from the low frequencies
  // and falling towards the input's peak at the high ones.
  EXPECT_NEAR(top / peak, 1.65, 0.08);
  EXPECT_NEAR(top_fn * duration, 0.83, 0.15);
  EXPECT_LT(fft.front().maximax(), 0.5 * top);
  EXPECT_NEAR(fft.back().maximax() / peak, 1.0, 0.03);
  for (std::size_t i = 1; i < fns.size(); ++i) {
    // Beyond the top, no rise back to it.
    if (fns[i] * duration > 1.5) {
      EXPECT_LT(fft[i].maximax(), 0.9 * top) << fns[i];
    }
    if (fns[i] * duration > 3.0) {
      EXPECT_LT(fft[i].maximax(), 0.7 * top) << fns[i];
    }
  }
}

// The ramp-invariant filter is exact for a base acceleration that is
// linear between the samples: a ramp held constant gives a static response
// equal to the input, and any input's mean passes unchanged.
TEST(Physics, RecursiveFilterPassesAStaticInputUnchanged) {
  std::vector<double> step(40000, 3.0);  // 62 time constants
  const auto y = ondrel::tools::recursive_response(step, 50.0, 0.05, 10000.0, 0);
  EXPECT_NEAR(y.back(), 3.0, 1e-9);
  // The first sample's jump excites the oscillator: the classical overshoot
  // of a step with 5 % damping, 1 + exp(-pi zeta / sqrt(1 - zeta^2)).
  double high = 0.0;
  for (double v : y) high = std::max(high, v);
  EXPECT_NEAR(high / 3.0, 1.0 + std::exp(-std::numbers::pi * 0.05 / std::sqrt(1 - 0.0025)), 0.01);
}

// The recursive method runs systems sixteen at a time: each one's peaks are
// those of the system run alone, to the bit, in full groups and in the
// group of the last few; and they are the continuous response's, never
// below the peaks of its samples.
TEST(Physics, SystemsRunTogetherGiveThePeaksOfEachAlone) {
  const double fs = 10000.0, zeta = 0.03;
  ondrel::tools::time_history history;
  history.acceleration = half_sine(20.0, 0.006, fs, 1500);
  history.acceleration[700] = -35.0;  // a spike after the pulse
  history.time_step = 1.0 / fs;
  const std::vector<double> fns = ondrel::tools::natural_frequencies(40.0, 4000.0, 4);  // 27
  ASSERT_EQ(fns.size() % 16, 11u);
  const auto together = ondrel::tools::srs_recursive(history, fns, zeta, 1);
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const ondrel::tools::sdof_model model(fns[i], zeta, fs, ondrel::tools::srs_kind::acceleration,
                                          ondrel::tools::unit_system::si);
    const auto alone = ondrel::tools::sdof_peaks(model, history.acceleration);
    EXPECT_EQ(together[i].primary.positive, alone.primary.positive) << fns[i];
    EXPECT_EQ(together[i].primary.negative, alone.primary.negative) << fns[i];
    EXPECT_EQ(together[i].residual.positive, alone.residual.positive) << fns[i];
    EXPECT_EQ(together[i].residual.negative, alone.residual.negative) << fns[i];
    const auto samples = ondrel::tools::recursive_response(
        history.acceleration, fns[i], zeta, fs, ondrel::tools::decay_samples(fns[i], zeta, fs));
    EXPECT_GE(together[i].positive(), *std::max_element(samples.begin(), samples.end())) << fns[i];
    EXPECT_GE(together[i].negative(), -*std::min_element(samples.begin(), samples.end())) << fns[i];
  }
}

TEST(Physics, FftSizeHoldsTheDecayOrSaysHowMuchItCould) {
  // 10 Hz, Q = 10 at 20 kHz: 10 time constants are 63,662 samples.
  const auto fits = ondrel::tools::srs_fft_size(2000, 20000.0, 10.0, 0.05);
  EXPECT_TRUE(fits.enough);
  EXPECT_EQ(fits.points, 131072u);
  const auto small = ondrel::tools::srs_fft_size(2000, 20000.0, 100.0, 0.05);
  EXPECT_EQ(small.points, 16384u);  // 2,000 + 6,367 samples
  // 1 Hz: 636,620 samples would be needed; 129,072 are there, 2.03 constants.
  const auto short_of = ondrel::tools::srs_fft_size(2000, 20000.0, 1.0, 0.05);
  EXPECT_FALSE(short_of.enough);
  EXPECT_EQ(short_of.points, 131072u);
  EXPECT_NEAR(short_of.constants, 129072.0 / 20000.0 * (0.05 * 2 * std::numbers::pi), 1e-9);
}

TEST(Physics, DecayOfANaturalFrequencyNearZeroIsBounded) {
  EXPECT_EQ(ondrel::tools::decay_samples(10.0, 0.05, 20000.0), 63662u);
  EXPECT_EQ(ondrel::tools::decay_samples(1e-300, 0.05, 20000.0),
            ondrel::tools::max_decay_samples);
  const auto size = ondrel::tools::srs_fft_size(2000, 20000.0, 1e-300, 0.05);
  EXPECT_FALSE(size.enough);
  EXPECT_EQ(size.points, 131072u);
}

TEST(Physics, SrsWarnsWhenThePaddingCannotHoldTheDecay) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 2000), 20000.0));
  const tool_result r = run_tool({"srs", (dir / "pulse.txt").string(), "-o",
                                  (dir / "srs.txt").string(), "--from", "1", "--to", "20"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "ondrel-tools srs: 131072 points leave room for 2.03 time constants of decay at 1 Hz "
            "after the last sample, not 10: the response of the lowest natural frequencies wraps "
            "around the record\n");
  EXPECT_FALSE(e2e::read_file(dir / "srs.txt").empty());
}

// The fft method's 32-bit rows hold about 1e-38 to 3.4e38: a history past
// them is scaled by a power of two inside, and the spectrum is the scaled
// one's times the scale, at every size a double holds; a peak that a
// double cannot hold with all its digits is refused, naming it and the
// limit, and no table is left.
TEST(Physics, SpectrumAtAnyScaleByBothMethodsOrRefusedWhereADoubleCannotHoldIt) {
  e2e::temp_folder dir;
  const double fs = 10000.0;
  const std::vector<double> pulse = half_sine(10.0, 0.011, fs, 1000);
  e2e::write_file(dir / "pulse.txt", history_lines(pulse, fs));
  for (const std::string method : {"fft", "recursive"}) {
    SCOPED_TRACE(method);
    const auto table = [&](const std::string& scale) {
      const path out = dir / "srs.txt";
      const tool_result r = run_tool({"srs", (dir / "pulse.txt").string(), "-o", out.string(), "--from",
                                      "100", "--to", "100", "--scale", scale, "--method", method});
      std::vector<double> v;
      if (r.status == 0) {
        std::istringstream in(e2e::read_file(out));
        std::string line;
        while (std::getline(in, line)) {
          if (line.empty() || line[0] == '#') continue;
          std::istringstream fields(line);
          for (double x; fields >> x;) v.push_back(x);
        }
        std::filesystem::remove(out);
      }
      return std::pair{r, v};
    };
    const auto [plain, unit] = table("1");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(unit.size(), 6u);
    for (const double scale : {1e-300, 1e-40, 1e30, 1e39, 1e40, 1e300}) {
      const auto [r, v] = table(ondrel::tools::significant(scale, 3));
      SCOPED_TRACE(scale);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(v.size(), 6u);
      // The primary peaks to the rounding of the rows; the residual ones are
      // that rounding's own noise here (1e-6 of the maximax), held to it.
      EXPECT_NEAR(v[1] / scale, unit[1], 1e-6 * unit[1]);
      EXPECT_NEAR(v[2] / scale, unit[2], 1e-6 * unit[2]);
      EXPECT_NEAR(v[3] / scale, unit[3], 1e-6 * unit[5]);
      EXPECT_NEAR(v[4] / scale, unit[4], 1e-6 * unit[5]);
    }

    // Scaling by a power of two changes no bit: a history 2^60 times the pulse
    // (computed as it is) and 2^70 times it (scaled inside) give peaks 2^10
    // apart exactly.
    ondrel::tools::time_history h;
    h.time_step = 1.0 / fs;
    ondrel::tools::srs_point at[2];
    for (int i = 0; i < 2; ++i) {
      h.acceleration = pulse;
      for (double& x : h.acceleration) x = std::ldexp(x, i == 0 ? 60 : 70);
      at[i] = method == "fft" ? ondrel::tools::srs_fft(h, {100.0, 700.0}, 0.05, 8192, 1)[1]
                              : ondrel::tools::srs_recursive(h, {100.0, 700.0}, 0.05, 1)[1];
    }
    EXPECT_EQ(std::ldexp(at[0].primary.positive, 10), at[1].primary.positive);
    EXPECT_EQ(std::ldexp(at[0].primary.negative, 10), at[1].primary.negative);
    EXPECT_EQ(std::ldexp(at[0].residual.positive, 10), at[1].residual.positive);
    EXPECT_EQ(std::ldexp(at[0].residual.negative, 10), at[1].residual.negative);

    // Above a double: the peak named (in decimal, from its scaled value) and
    // the limit.  Below the normal doubles: the residual
    // peak (0.03 of the maximax) at 1e-308 times the pulse.
    struct refusal {
      const char* scale;
      const char* peak;
      double value;  // 1: the peak named is checked, 1.5e307 times the pulse's
      const char* limit;
    };
    const refusal refusals[] = {
        {"1.5e307", "primary positive", 1.0,
         "is above the largest value a double holds, 1.797693e+308"},
        {"1e-308", "residual positive", 0.0, "is below the smallest a double holds with all its digits, 2.225074e-308"},
    };
    for (const refusal& f : refusals) {
      SCOPED_TRACE(f.scale);
      const auto [r, v] = table(f.scale);
      EXPECT_EQ(r.status, 2);
      const std::string lead = "ondrel-tools srs: " + (dir / "pulse.txt").string() + ": the " + f.peak +
                               " acceleration peak at 100 Hz, ";
      ASSERT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(std::string(" G, ") + f.limit), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "srs.txt"));
      if (f.value != 0.0) {
        // 2.39e+308 has no double: mantissa and power apart.
        const std::string named = r.err.substr(lead.size(), r.err.find(' ', lead.size()) - lead.size());
        const std::size_t e = named.find('e');
        ASSERT_NE(e, std::string::npos) << r.err;
        const double mantissa = std::stod(named.substr(0, e));
        const long power = std::stol(named.substr(e + 1));
        EXPECT_EQ(power, 308);
        EXPECT_NEAR(mantissa, 1.5e307 / 1e308 * unit[1], 1e-6 * unit[1]) << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace tools_test
