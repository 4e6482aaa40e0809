// Every kind of shock response spectrum, by both methods, against
// references written here from the equation of motion
//   z'' + 2 zeta w z' + w^2 z = -a(t)    (z: the mass's displacement
//                                         relative to the base, a: the base
//                                         acceleration)
// and not from the program's filters: a fine-step Runge-Kutta integration
// for the recursive method's model (straight lines between the samples),
// and a transform zero-padded sixteen times for the fft method's
// band-limited history.  Primary and residual peaks are held to the
// continuous response's, at natural frequencies from well below the
// pulse's to a quarter of the sample rate (4, 5, 8 and 10 samples a cycle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "tools/analysis/fourier.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"
#include "tool_runner.h"

namespace ondrel::tools {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double g = 9.80665;

// The kind's value (in its SI unit: G, mm, m/s) from z and z' in G s^2 and
// G s.
double kind_value(srs_kind kind, double w, double zeta, double z, double v) {
  switch (kind) {
    case srs_kind::acceleration: return -(2.0 * zeta * w * v + w * w * z);
    case srs_kind::displacement: return z * g * 1000.0;
    case srs_kind::velocity: return v * g;
    case srs_kind::pseudo_velocity: return w * z * g;
    case srs_kind::pseudo_acceleration: return w * w * z;
  }
  return 0.0;
}

// The largest and smallest of dense values, each refined by the parabola
// through it and its neighbours.
peaks dense_peaks(const std::vector<double>& y, std::size_t first, std::size_t last) {
  double high = 0.0, low = 0.0;
  for (std::size_t i = first; i < last; ++i) {
    double v = y[i];
    if (i > first && i + 1 < last && ((y[i] >= y[i - 1] && y[i] >= y[i + 1]) ||
                                      (y[i] <= y[i - 1] && y[i] <= y[i + 1]))) {
      const double c = y[i - 1] - 2.0 * y[i] + y[i + 1];
      if (c != 0.0) {
        const double d = 0.5 * (y[i - 1] - y[i + 1]) / c;
        v = y[i] - 0.25 * (y[i - 1] - y[i + 1]) * d;
      }
    }
    high = std::max(high, v);
    low = std::min(low, v);
  }
  return {high, -low};
}

// The recursive method's model integrated by the classical Runge-Kutta
// method, `substeps` steps a sample: at rest until one step before the
// first sample, the base acceleration along straight lines from zero there
// through the samples and back to zero one step after the last, then zero
// for `decay` samples.  Primary: from the first sample to the last;
// residual: after the last.
srs_point integrated(const std::vector<double>& a, double fs, double fn, double zeta,
                     srs_kind kind, std::size_t decay, int substeps) {
  const double w = 2.0 * pi * fn, h = 1.0 / (fs * substeps);
  auto base = [&](long i) { return i >= 0 && i < static_cast<long>(a.size()) ? a[i] : 0.0; };
  double z = 0.0, v = 0.0;
  std::vector<double> y;
  const long end = static_cast<long>(a.size() + decay);
  y.reserve(static_cast<std::size_t>(end + 1) * substeps);
  for (long i = -1; i < end; ++i) {
    if (i >= 0) y.push_back(kind_value(kind, w, zeta, z, v));
    const double a0 = base(i), a1 = base(i + 1);
    for (int s = 0; s < substeps; ++s) {
      tools_test::runge_kutta_step(z, v, h, w, zeta, a0, a1, static_cast<double>(s) / substeps,
                                   1.0 / substeps);
      if (i >= 0 && s + 1 < substeps) y.push_back(kind_value(kind, w, zeta, z, v));
    }
  }
  const std::size_t last = (a.size() - 1) * static_cast<std::size_t>(substeps);
  srs_point p;
  p.natural_frequency = fn;
  p.primary = dense_peaks(y, 0, last + 1);
  p.residual = dense_peaks(y, last, y.size());
  return p;
}

// The fft method's band-limited history of the kind, 32 times as dense:
// the history's transform (padded to `points`) times the kind's transfer
// function, derived here from the equation of motion, zero-padded and
// inverted.  Primary and residual as the method splits them.
srs_point band_limited(const std::vector<double>& a, double fs, double fn, double zeta,
                       srs_kind kind, std::size_t points) {
  constexpr std::size_t dense = 32;
  const std::vector<complex_sample> x = forward_transform(a, points);
  const real_inverse inverse(points * dense);
  real_inverse::buffers b = inverse.make_buffers();
  const double w = 2.0 * pi * fn;
  for (std::size_t k = 0; k <= points * dense / 2; ++k) b.half[k] = 0.0;
  for (std::size_t k = 0; k <= points / 2; ++k) {
    const double f = static_cast<double>(k) * fs / static_cast<double>(points);
    const std::complex<double> jW(0.0, 2.0 * pi * f);
    const std::complex<double> z = -1.0 / (w * w + 2.0 * zeta * w * jW + jW * jW);  // Z / A
    const std::complex<double> v = jW * z;
    std::complex<double> r = kind_value(kind, w, zeta, 1.0, 0.0) * z;
    if (kind == srs_kind::velocity) r = g * v;
    if (kind == srs_kind::acceleration) r = -(2.0 * zeta * w * v + w * w * z);
    b.half[k] = std::complex<double>(x[k].re, x[k].im) * r;
  }
  // The row at half the sample rate stands for a cosine through the samples
  // (its sine is zero at every sample), split between k and N - k.
  b.half[points / 2] = 0.5 * b.half[points / 2].real();
  inverse.run(b);
  const std::vector<double> y(b.history, b.history + points * dense);
  const std::size_t last = (a.size() - 1) * dense;
  srs_point p;
  p.natural_frequency = fn;
  p.primary = dense_peaks(y, 0, last + 1);
  // The residual over the system's own decay, as the method takes it.
  const std::size_t decay = decay_samples(fn, zeta, fs);
  p.residual = dense_peaks(y, last, std::min((points - 1) * dense + 1, last + (decay + 1) * dense));
  return p;
}

// Each peak within `tolerance` of itself, or `floor` of the maximax for the
// peaks far below it.
void expect_peaks_near(const srs_point& got, const srs_point& want, double tolerance,
                       double floor_fraction, const std::string& what) {
  const double floor = floor_fraction * want.maximax();
  const double g4[4] = {got.primary.positive, got.primary.negative, got.residual.positive,
                        got.residual.negative};
  const double w4[4] = {want.primary.positive, want.primary.negative, want.residual.positive,
                        want.residual.negative};
  const char* names[4] = {"primary positive", "primary negative", "residual positive",
                          "residual negative"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(g4[i], w4[i], tolerance * w4[i] + floor)
        << what << ", " << names[i] << ": " << g4[i] << " against " << w4[i] << " ("
        << (g4[i] / w4[i] - 1.0) * 100.0 << " %)";
  }
}

using tools_test::noise;

const srs_kind every_kind[] = {srs_kind::acceleration, srs_kind::displacement, srs_kind::velocity,
                               srs_kind::pseudo_velocity, srs_kind::pseudo_acceleration};

// Both methods, every kind, within 0.3 % of each continuous peak (primary
// and residual, positive and negative) from well below the pulse's
// frequency to a quarter of the sample rate.  The recursive method takes
// a broadband record too (its model is straight lines between samples
// whatever the content); the fft method's band-limited history is held to
// its own reference, and to the integration where the two models meet
// (up to a tenth of the sample rate, for a smooth pulse).
TEST(SrsKinds, EveryKindByBothMethodsHasTheContinuousResponsesPeaks) {
  const double fs = 2000.0;
  struct input_case {
    const char* what;
    std::vector<double> samples;
    double zeta;
  };
  std::vector<double> shaken = noise(300, 3.0, 7);
  for (std::size_t i = 0; i < 40; ++i) shaken[100 + i] += 25.0 * std::sin(pi * i / 40.0);
  const input_case inputs[] = {
      {"half-sine 10 G 11 ms", tools_test::half_sine(10.0, 0.011, fs, 40), 0.05},
      {"noise and a pulse, 2 % damping", shaken, 0.02},
  };
  // Samples a cycle of each natural frequency: 400 (5 Hz, a ninth of the
  // pulse's 45 Hz), 100, 40, 10, 8, 5, 4.
  const double per_cycle[] = {400.0, 100.0, 40.0, 10.0, 8.0, 5.0, 4.0};
  for (const input_case& in : inputs) {
    time_history history;
    history.acceleration = in.samples;
    history.time_step = 1.0 / fs;
    std::vector<double> fns;
    for (const double c : per_cycle) fns.push_back(fs / c);
    for (const srs_kind kind : every_kind) {
      const std::string what = std::string(in.what) + ", " + kind_name(kind);
      const auto recursive = srs_recursive(history, fns, in.zeta, 2, kind);
      const auto size = srs_fft_size(in.samples.size(), fs, fns.front(), in.zeta);
      ASSERT_TRUE(size.enough);
      const auto fft = srs_fft(history, fns, in.zeta, size.points, 2, kind);
      for (std::size_t i = 0; i < fns.size(); ++i) {
        const std::string at = what + ", " + std::to_string(per_cycle[i]) + " samples a cycle";
        const std::size_t decay = decay_samples(fns[i], in.zeta, fs);
        const srs_point model = integrated(in.samples, fs, fns[i], in.zeta, kind, decay, 64);
        expect_peaks_near(recursive[i], model, 0.003, 1e-6, "recursive, " + at);
        const srs_point limited = band_limited(in.samples, fs, fns[i], in.zeta, kind, size.points);
        expect_peaks_near(fft[i], limited, 0.0, 1e-4, "fft, " + at);
        if (in.zeta == 0.05 && per_cycle[i] >= 40.0) {
          expect_peaks_near(fft[i], model, 0.01, 0.01, "fft against the integration, " + at);
        }
      }
    }
  }
}

// The fft method's peaks, every kind, are those of the band-limited
// response read on a grid 32 times finer (band_limited), within 1e-4 of
// the maximax, on broadband input (where the response is not smooth at the
// sample scale: the relative velocity and the absolute acceleration carry
// the input's whole band) and on pulses whose ends are abrupt, at natural
// frequencies from 1/200 of the sample rate to a quarter of it.
TEST(SrsKinds, FftPeaksAreTheBandLimitedResponses) {
  struct input_case {
    const char* what;
    double fs;
    std::vector<double> samples;
    double zeta;
  };
  std::vector<double> step(500, 2.0), spike(400, 0.0);
  spike[100] = 10.0;
  std::vector<double> pulse = tools_test::half_sine(10.0, 0.011, 10000.0, 400);
  const input_case inputs[] = {
      {"white noise 0.3 s at 2 kHz, Q = 10", 2000.0, noise(600, 3.0, 5), 0.05},
      {"white noise 0.3 s at 2 kHz, Q = 50", 2000.0, noise(600, 3.0, 6), 0.01},
      {"white noise 0.3 s at 10 kHz, Q = 10", 10000.0, noise(3000, 3.0, 8), 0.05},
      {"2 G step held 0.05 s, Q = 10", 10000.0, step, 0.05},
      {"2 G step held 0.05 s, Q = 2", 10000.0, step, 0.25},
      {"one-sample spike, Q = 10", 10000.0, spike, 0.05},
      {"half-sine 10 G 11 ms, Q = 25", 10000.0, pulse, 0.02},
  };
  const double per_cycle[] = {200.0, 88.5, 40.0, 17.0, 10.0, 6.0, 4.0};
  double worst = 0.0;
  std::string worst_at;
  for (const input_case& in : inputs) {
    time_history history;
    history.acceleration = in.samples;
    history.time_step = 1.0 / in.fs;
    std::vector<double> fns;
    for (const double c : per_cycle) fns.push_back(in.fs / c);
    const auto size = srs_fft_size(in.samples.size(), in.fs, fns.front(), in.zeta);
    ASSERT_TRUE(size.enough);
    for (const srs_kind kind : every_kind) {
      const auto fft = srs_fft(history, fns, in.zeta, size.points, 2, kind);
      for (std::size_t i = 0; i < fns.size(); ++i) {
        const std::string at = std::string(in.what) + ", " + kind_name(kind) + ", " +
                               std::to_string(fns[i]) + " Hz";
        const srs_point want = band_limited(in.samples, in.fs, fns[i], in.zeta, kind, size.points);
        expect_peaks_near(fft[i], want, 0.0, 1e-4, at);
        const double got4[4] = {fft[i].primary.positive, fft[i].primary.negative,
                                fft[i].residual.positive, fft[i].residual.negative};
        const double want4[4] = {want.primary.positive, want.primary.negative,
                                 want.residual.positive, want.residual.negative};
        for (int k = 0; k < 4; ++k) {
          const double d = std::fabs(got4[k] - want4[k]) / want.maximax();
          if (d > worst) {
            worst = d;
            worst_at = at;
          }
        }
      }
    }
  }
  std::printf("largest difference from the 32-times finer grid: %.2g of the maximax (%s)\n",
              worst, worst_at.c_str());
}

// A pulse that ended long before the record does leaves nothing for the
// residual of a system that has come to rest: its peaks are below a
// thousandth of the maximax by both methods, up to 0.45 of the sample rate.
// (The band-limited model rings ahead of the pulse's start; in the fft
// method's periodic record that ringing sits at the far end of the padding,
// outside the system's own decay.)
TEST(SrsKinds, ResidualOfAPulseLongEndedIsNearZero) {
  const double fs = 2000.0;
  time_history history;
  history.acceleration = tools_test::half_sine(10.0, 0.011, fs, 1024);
  history.time_step = 1.0 / fs;
  const std::vector<double> fns = {200.0, 400.0, 600.0, 800.0, 900.0};
  const auto size = srs_fft_size(history.acceleration.size(), fs, 10.0, 0.05);
  for (const srs_kind kind : every_kind) {
    const auto fft = srs_fft(history, fns, 0.05, size.points, 2, kind);
    const auto recursive = srs_recursive(history, fns, 0.05, 2, kind);
    for (std::size_t i = 0; i < fns.size(); ++i) {
      for (const auto& [method, p] : {std::pair{"fft", fft[i]}, std::pair{"recursive", recursive[i]}}) {
        EXPECT_LT(std::max(p.residual.positive, p.residual.negative), 1e-3 * p.maximax())
            << method << ", " << kind_name(kind) << ", " << fns[i] << " Hz";
      }
    }
  }
}

// Known closed forms, each through the spectrum's public computation.
TEST(SrsKinds, ClosedForms) {
  const double fs = 100000.0, peak = 10.0, duration = 0.011;
  time_history pulse;
  pulse.acceleration = tools_test::half_sine(peak, duration, fs, 1101);
  pulse.time_step = 1.0 / fs;

  // The undamped residual spectrum of a half-sine: 4 fT |cos(pi f T)| /
  // |1 - 4 f^2 T^2| times its peak, for the absolute acceleration (equal
  // positive and negative peaks of the free vibration).
  const std::vector<double> fns = {20.0, 60.0, 100.0, 200.0, 300.0, 500.0};
  const auto residual = srs_recursive(pulse, fns, 0.0, 2);
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const double ft = fns[i] * duration;
    const double want = peak * 4.0 * ft * std::fabs(std::cos(pi * ft)) / std::fabs(1.0 - 4.0 * ft * ft);
    EXPECT_NEAR(residual[i].residual.positive, want, 2e-3 * peak) << fns[i];
    EXPECT_NEAR(residual[i].residual.negative, want, 2e-3 * peak) << fns[i];
  }

  // The undamped pseudo-velocity at a low natural frequency: the pulse's
  // change of velocity, 2 A T / pi.
  const auto low = srs_recursive(pulse, {0.2}, 0.0, 1, srs_kind::pseudo_velocity);
  EXPECT_NEAR(low[0].residual.positive / (2.0 * peak * g * duration / pi), 1.0, 1e-3);

  // The acceleration at a high natural frequency follows the input: its
  // peak, both methods.
  time_history coarse;
  coarse.acceleration = tools_test::half_sine(peak, duration, 20000.0, 2000);
  coarse.time_step = 1.0 / 20000.0;
  const auto high_r = srs_recursive(coarse, {4000.0}, 0.05, 1);
  const auto high_f = srs_fft(coarse, {4000.0}, 0.05, 4096, 1);
  EXPECT_NEAR(high_r[0].maximax() / peak, 1.0, 0.01);
  EXPECT_NEAR(high_f[0].maximax() / peak, 1.0, 0.01);

  // Pseudo-velocity = omega x relative displacement, and pseudo-
  // acceleration = omega^2 x it, each peak, both methods, both unit systems.
  const std::vector<double> some = natural_frequencies(10.0, 2000.0, 3);
  for (const unit_system units : {unit_system::si, unit_system::imperial}) {
    const double length = units == unit_system::si ? 1000.0 : 1.0 / 0.0254;  // per m
    const double speed = units == unit_system::si ? 1.0 : 1.0 / 0.0254;      // per m/s
    for (int method = 0; method < 2; ++method) {
      auto run = [&](srs_kind kind) {
        return method == 0 ? srs_recursive(coarse, some, 0.05, 2, kind, units)
                           : srs_fft(coarse, some, 0.05, 16384, 2, kind, units);
      };
      const auto d = run(srs_kind::displacement), pv = run(srs_kind::pseudo_velocity),
                 pa = run(srs_kind::pseudo_acceleration);
      for (std::size_t i = 0; i < some.size(); ++i) {
        const double w = 2.0 * pi * some[i];
        const double metres[4] = {d[i].primary.positive, d[i].primary.negative,
                                  d[i].residual.positive, d[i].residual.negative};
        const double v[4] = {pv[i].primary.positive, pv[i].primary.negative,
                             pv[i].residual.positive, pv[i].residual.negative};
        const double acc[4] = {pa[i].primary.positive, pa[i].primary.negative,
                               pa[i].residual.positive, pa[i].residual.negative};
        // To the rounding of the response's size: a residual of the fft
        // method that is rounding noise of its transform (1e-8 of the
        // primary at high natural frequencies) holds the identity only that
        // far.
        const double v_size = *std::max_element(v, v + 4), acc_size = *std::max_element(acc, acc + 4);
        for (int k = 0; k < 4; ++k) {
          const double m = metres[k] / length;
          EXPECT_NEAR(v[k], w * m * speed, 1e-9 * v_size) << method << ' ' << some[i];
          EXPECT_NEAR(acc[k], w * w * m / g, 1e-9 * acc_size) << method << ' ' << some[i];
        }
      }
    }
  }
}

// The vector engine against the scalar filter of each system, run alone:
// many natural frequencies, damping ratios, sample rates and kinds, with
// peaks between samples and a residual, and the portable copy of the
// vector loop against the one the machine runs.
TEST(SrsKinds, VectorEngineGivesTheScalarFiltersPeaks) {
  const double rates[] = {50.0, 1000.0, 20000.0, 51200.0};
  const double zetas[] = {0.0, 0.02, 0.05, 0.3};
  std::vector<double> input = noise(5000, 2.0, 11);
  for (std::size_t i = 0; i < 300; ++i) input[2000 + i] += 30.0 * std::sin(pi * i / 300.0);
  for (const double fs : rates) {
    const std::vector<double> fns = natural_frequencies(fs / 5000.0, fs / 2.0, 5);
    for (const double zeta : zetas) {
      for (const srs_kind kind : every_kind) {
        const std::string what = std::to_string(fs) + " Hz, zeta " + std::to_string(zeta) +
                                 ", " + kind_name(kind);
        recursive_srs engine(fns, zeta, fs, kind, unit_system::si, 2);
        engine.feed(input.data(), input.size());
        const std::vector<srs_point> vector = engine.finish();
        ASSERT_EQ(vector.size(), fns.size());
        for (std::size_t i = 0; i < fns.size(); ++i) {
          const srs_point alone = sdof_peaks(sdof_model(fns[i], zeta, fs, kind, unit_system::si), input);
          const double tolerance = 1e-9 * alone.maximax();
          EXPECT_EQ(vector[i].natural_frequency, fns[i]);
          EXPECT_NEAR(vector[i].primary.positive, alone.primary.positive, tolerance) << what;
          EXPECT_NEAR(vector[i].primary.negative, alone.primary.negative, tolerance) << what;
          EXPECT_NEAR(vector[i].residual.positive, alone.residual.positive, tolerance) << what;
          EXPECT_NEAR(vector[i].residual.negative, alone.residual.negative, tolerance) << what;
        }
      }
    }
  }
  // Every copy of the loop this processor runs, lane by lane, over one
  // group, against the portable one.
  const double fs = 20000.0;
  std::vector<sdof_model> models;
  for (std::size_t l = 0; l < lanes; ++l) {
    models.emplace_back(15.0 * std::pow(1.4, l), 0.05, fs, srs_kind::acceleration,
                        unit_system::si);
  }
  lane_state portable;
  load_lanes(portable, models.data());
  for (std::size_t at = 0; at < input.size(); at += 777) {
    const std::size_t n = std::min<std::size_t>(777, input.size() - at);
    run_lanes_portable(portable, input.data() + at, n, examine_lane_interval, models.data());
  }
  for (const char* copy : lane_copies()) {
    SCOPED_TRACE(copy);
    lane_state fast;
    load_lanes(fast, models.data());
    for (std::size_t at = 0; at < input.size(); at += 777) {
      const std::size_t n = std::min<std::size_t>(777, input.size() - at);
      run_lanes_copy(copy, fast, input.data() + at, n, examine_lane_interval, models.data());
    }
    for (std::size_t l = 0; l < lanes; ++l) {
      EXPECT_EQ(portable.high[l], fast.high[l]) << l;
      EXPECT_EQ(portable.low[l], fast.low[l]) << l;
      EXPECT_EQ(portable.z[l], fast.z[l]) << l;
      EXPECT_EQ(portable.v[l], fast.v[l]) << l;
    }
  }
  if (lane_copies().size() == 1) GTEST_SKIP() << "no vector instructions here: the portable loop alone";
}

// A history that starts a thousand times below 2^-64 G and then rises to
// 2^900 times its start runs scaled by powers of two inside (rescaled on the
// way, the state with it): its spectrum is 2^900 times that of the same
// history divided by 2^900, and finite, where the unscaled arithmetic
// would have overflowed in the curvatures of the higher systems.
TEST(SrsKinds, RecursiveEngineFollowsAHistorysScaleAsItGoes) {
  const double fs = 5000.0;
  std::vector<double> input = noise(30000, 1e-23, 5);
  for (std::size_t i = 20000; i < input.size(); ++i) input[i] = std::ldexp(input[i], 900);
  std::vector<double> down = input;
  for (double& x : down) x = std::ldexp(x, -900);
  const std::vector<double> fns = natural_frequencies(5.0, 2500.0, 2);
  for (const srs_kind kind : every_kind) {
    recursive_srs big(fns, 0.05, fs, kind, unit_system::si, 2), small(fns, 0.05, fs, kind, unit_system::si, 2);
    for (std::size_t at = 0; at < input.size(); at += 7000) {
      const std::size_t n = std::min<std::size_t>(7000, input.size() - at);
      big.feed(input.data() + at, n);
      small.feed(down.data() + at, n);
    }
    const auto got = big.finish(), want = small.finish();
    for (std::size_t i = 0; i < fns.size(); ++i) {
      const double size = std::ldexp(want[i].maximax(), 900);
      ASSERT_TRUE(std::isfinite(got[i].maximax())) << kind_name(kind) << ' ' << fns[i];
      EXPECT_NEAR(got[i].primary.positive, std::ldexp(want[i].primary.positive, 900), 1e-12 * size);
      EXPECT_NEAR(got[i].primary.negative, std::ldexp(want[i].primary.negative, 900), 1e-12 * size);
      EXPECT_NEAR(got[i].residual.positive, std::ldexp(want[i].residual.positive, 900), 1e-12 * size);
      EXPECT_NEAR(got[i].residual.negative, std::ldexp(want[i].residual.negative, 900), 1e-12 * size);
    }
  }
}

// A history fed in pieces of odd sizes, across the engine's blocks, gives
// the spectrum of the whole history to the bit.
TEST(SrsKinds, HistoryFedInPiecesGivesTheSameSpectrum) {
  const double fs = 5000.0;
  std::vector<double> input = noise(3 * recursive_srs::block + 1234, 1.5, 3);
  for (std::size_t i = 0; i < 50; ++i) input[9000 + i] += 20.0 * std::sin(pi * i / 50.0);
  const std::vector<double> fns = natural_frequencies(2.0, 1250.0, 6);
  for (const srs_kind kind : {srs_kind::acceleration, srs_kind::displacement}) {
    recursive_srs whole(fns, 0.05, fs, kind, unit_system::si, 2);
    whole.feed(input.data(), input.size());
    const auto expected = whole.finish();
    const std::size_t sizes[] = {1, 7, 1000, recursive_srs::block - 1, recursive_srs::block + 3, 13};
    recursive_srs pieces(fns, 0.05, fs, kind, unit_system::si, 1);
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
      const std::size_t n = std::min(sizes[k % 6], input.size() - at);
      pieces.feed(input.data() + at, n);
      at += n;
    }
    const auto got = pieces.finish();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].primary.positive, expected[i].primary.positive) << fns[i];
      EXPECT_EQ(got[i].primary.negative, expected[i].primary.negative) << fns[i];
      EXPECT_EQ(got[i].residual.positive, expected[i].residual.positive) << fns[i];
      EXPECT_EQ(got[i].residual.negative, expected[i].residual.negative) << fns[i];
    }
  }
}

}  // namespace
}  // namespace ondrel::tools
