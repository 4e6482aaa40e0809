// The recursive method's peaks against a slow plain search of the model's
// continuous response (slow_peaks.h): every kind, broadband and
// narrow-band input, natural frequencies from a five-thousandth of the
// sample rate to the sample rate itself (twice the Nyquist frequency),
// Q from 0.6 to 100, by the scalar run and by the vector engine; and at
// natural frequencies near zero, where the system barely holds the mass
// and the response is the base's own motion, against that motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "slow_peaks.h"
#include "tool_runner.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {
namespace {

constexpr double pi = std::numbers::pi;
constexpr srs_kind every_kind[] = {srs_kind::acceleration, srs_kind::displacement,
                                   srs_kind::velocity, srs_kind::pseudo_velocity,
                                   srs_kind::pseudo_acceleration};

struct record {
  std::string name;
  std::vector<double> samples;
  double fs;
};

using tools_test::noise;

// The inputs that find what a bound assuming a narrow band misses: white
// noise (its ramps' particular part many times the response), a held
// step, lone spikes, a half-sine, a sine near the Nyquist frequency, and
// the examples' ground-motion record.
std::vector<record> records() {
  std::vector<record> r;
  r.push_back({"white noise", noise(400, 1.0, 1), 2000.0});
  std::vector<double> step(300, 0.0);
  std::fill(step.begin() + 20, step.begin() + 120, 2.0);
  r.push_back({"step held 0.05 s", step, 2000.0});
  std::vector<double> spikes(300, 0.0);
  spikes[10] = 5.0;
  spikes[11] = -3.0;
  spikes[150] = 8.0;
  r.push_back({"spikes", spikes, 10000.0});
  std::vector<double> half(300, 0.0);
  for (int i = 0; i <= 40; ++i) half[static_cast<std::size_t>(5 + i)] = 10.0 * std::sin(pi * i / 40.0);
  r.push_back({"half-sine", half, 20000.0});
  std::vector<double> sine(300);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 3.0 * std::sin(2.0 * pi * 0.45 * i + 0.3);
  r.push_back({"sine at 0.45 fs", sine, 1000.0});
  std::ifstream file(ONDREL_EXAMPLES "/ground_motion_0.3g_100hz.txt");
  std::vector<double> ground;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double t, a;
    if (fields >> t >> a) ground.push_back(a);
  }
  r.push_back({"ground motion", ground, 100.0});
  return r;
}

// Every peak within 1e-6 of the system's maximax, by the scalar run and
// by the vector engine, against the slow search; random natural
// frequencies (log-uniform from fs / 5000 to fs) and Q (0.6 to 100).
TEST(ExactPeaks, RecursiveMethodFindsTheContinuousPeaksOfEveryKind) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const record& in : records()) {
    ASSERT_GT(in.samples.size(), 100u) << in.name;
    double worst = 0.0;
    for (const srs_kind kind : every_kind) {
      const std::size_t systems = in.name == "ground motion" ? 3 : 6;
      std::vector<double> fns(systems);
      for (double& fn : fns) fn = in.fs / 5000.0 * std::pow(5000.0, unit(random));
      std::sort(fns.begin(), fns.end());
      const double q = 0.6 * std::pow(100.0 / 0.6, unit(random));
      const double zeta = 1.0 / (2.0 * q);
      recursive_srs engine(fns, zeta, in.fs, kind, unit_system::si, 2);
      engine.feed(in.samples.data(), in.samples.size());
      const std::vector<srs_point> together = engine.finish();
      for (std::size_t i = 0; i < fns.size(); ++i) {
        const srs_point want = slow::peaks(in.samples, in.fs, fns[i], zeta, kind);
        const srs_point alone = sdof_peaks(sdof_model(fns[i], zeta, in.fs, kind, unit_system::si), in.samples);
        const double size = want.maximax();
        ASSERT_GT(size, 0.0);
        const std::string what = in.name + ", " + kind_name(kind) + ", fn " +
                                 std::to_string(fns[i]) + " Hz, Q " + std::to_string(q);
        for (const srs_point* got : {&alone, &together[i]}) {
          const double got4[4] = {got->primary.positive, got->primary.negative,
                                  got->residual.positive, got->residual.negative};
          const double want4[4] = {want.primary.positive, want.primary.negative,
                                   want.residual.positive, want.residual.negative};
          for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got4[k], want4[k], 1e-6 * size) << what << ", peak " << k;
            worst = std::max(worst, std::fabs(got4[k] - want4[k]) / size);
          }
        }
      }
    }
    std::printf("%-18s largest difference %.2g of the maximax\n", in.name.c_str(), worst);
  }
}

// Near zero natural frequency the spring barely holds the mass and z
// follows the base's displacement, some 65 mm here, while the difference
// equations of a filter lose it in their roundings.  Each kind's primary
// peaks against the classical Runge-Kutta integration of the equation of
// motion, 64 steps a sample, read at every step: a 10 G, 11 ms half-sine
// at 20 kHz in 0.1 s, at 1e-3, 1e-4 and 1e-6 Hz.
TEST(ExactPeaks, NaturalFrequenciesNearZeroKeepTheirDigits) {
  const double fs = 20000.0, h = 1.0 / fs, zeta = 0.05;
  constexpr int substeps = 64;
  std::vector<double> pulse(2000, 0.0);
  for (int i = 0; i <= 220; ++i) pulse[static_cast<std::size_t>(i)] = 10.0 * std::sin(pi * i / 220.0);
  for (const double fn : {1e-3, 1e-4, 1e-6}) {
    for (const srs_kind kind : every_kind) {
      const slow::system m(fn, zeta, fs, kind);
      const double w = 2.0 * pi * fn;
      double z = 0.0, v = 0.0, a0 = 0.0, high = 0.0, low = 0.0;
      for (const double a1 : pulse) {
        for (int k = 0; k < substeps; ++k) {
          tools_test::runge_kutta_step(z, v, h / substeps, w, zeta, a0, a1,
                                       static_cast<double>(k) / substeps, 1.0 / substeps);
          const double y = static_cast<double>(m.value(z, v));
          high = std::max(high, y);
          low = std::min(low, y);
        }
        a0 = a1;
      }
      const std::string what = std::to_string(fn) + " Hz, " + kind_name(kind);
      if (kind == srs_kind::displacement) {
        EXPECT_NEAR(-low, 64.86, 0.01) << what;  // the base's travel
      }
      const srs_point got = sdof_peaks(sdof_model(fn, zeta, fs, kind, unit_system::si), pulse);
      const double size = std::max(high, -low);
      EXPECT_NEAR(got.primary.positive, high, 1e-6 * size) << what;
      EXPECT_NEAR(got.primary.negative, -low, 1e-6 * size) << what;
      EXPECT_TRUE(std::isfinite(got.residual.largest())) << what;
      recursive_srs engine({fn}, zeta, fs, kind, unit_system::si, 1);
      engine.feed(pulse.data(), pulse.size());
      const srs_point together = engine.finish()[0];
      EXPECT_EQ(together.primary.positive, got.primary.positive) << what;
      EXPECT_EQ(together.primary.negative, got.primary.negative) << what;
    }
  }
}

}  // namespace
}  // namespace ondrel::tools
