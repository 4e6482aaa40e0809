// Rainflow counting and fatigue damage against references written here: the
// standard worked example, a slow three-point counting of whole sequences
// (reversals found first, then the classic rule with its special handling of
// the starting point) on random sequences, and the closed forms of the
// narrow-band and Dirlik damage against numerical integrals of their
// densities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "tools/analysis/fatigue.h"

namespace {

using namespace ondrel::tools;

std::map<double, double> stream_counts(const std::vector<double>& x) {
  std::map<double, double> counts;
  rainflow_counter rc;
  auto sink = [&](double range, double, double n) { counts[range] += n; };
  for (const double v : x) rc.add(v, sink);
  rc.finish(sink);
  return counts;
}

// The slow reference: reversals of the whole sequence (plateaus merged, the
// ends kept), then the three-point rule: with X the latest range and Y the
// one before it, X < Y reads on; otherwise Y holding the start point is a
// half cycle and the start point is dropped, or else Y is a full cycle and
// its two points are dropped; what is left is counted as half cycles.
std::map<double, double> slow_counts(const std::vector<double>& x) {
  std::vector<double> dedup;
  for (const double v : x) {
    if (dedup.empty() || dedup.back() != v) dedup.push_back(v);
  }
  std::vector<double> rev;
  for (std::size_t i = 0; i < dedup.size(); ++i) {
    if (i == 0 || i + 1 == dedup.size()) {
      rev.push_back(dedup[i]);
      continue;
    }
    const double a = dedup[i - 1], b = dedup[i], c = dedup[i + 1];
    if ((b > a && b > c) || (b < a && b < c)) rev.push_back(b);
  }
  std::map<double, double> counts;
  std::vector<double> s;
  for (const double r : rev) {
    s.push_back(r);
    while (s.size() >= 3) {
      const std::size_t n = s.size();
      const double xr = std::fabs(s[n - 1] - s[n - 2]), yr = std::fabs(s[n - 2] - s[n - 3]);
      if (xr < yr) break;
      if (n == 3) {
        counts[yr] += 0.5;
        s.erase(s.begin());
      } else {
        counts[yr] += 1.0;
        s.erase(s.end() - 3, s.end() - 1);
      }
    }
  }
  for (std::size_t i = 1; i < s.size(); ++i) counts[std::fabs(s[i] - s[i - 1])] += 0.5;
  return counts;
}

TEST(FatigueRainflow, WorkedExample) {
  const std::vector<double> x{-2, 1, -3, 5, -1, 3, -4, 4, -2};
  const std::map<double, double> want{{3, 0.5}, {4, 1.5}, {6, 0.5}, {8, 1.0}, {9, 0.5}};
  EXPECT_EQ(stream_counts(x), want);
  EXPECT_EQ(slow_counts(x), want);
  // Points that are not reversals change nothing: a plateau, a point on a
  // ramp.
  const std::vector<double> padded{-2, -2, 1, 0, -3, 5, 5, 2, -1, 3, -4, 0, 4, -2};
  EXPECT_EQ(stream_counts(padded), want);
}

TEST(FatigueRainflow, MatchesSlowReferenceOnRandomSequences) {
  std::mt19937_64 engine(7);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = 1 + engine() % 300;
    std::vector<double> x(n);
    // Small whole values give many ties and plateaus; Gaussian ones none.
    if (trial % 2 == 0) {
      for (double& v : x) v = static_cast<double>(static_cast<int>(engine() % 9) - 4);
    } else {
      std::normal_distribution<double> normal(0.0, 1.0);
      for (double& v : x) v = normal(engine);
    }
    ASSERT_EQ(stream_counts(x), slow_counts(x)) << "trial " << trial;
  }
}

TEST(FatigueRainflow, StackStaysSmallOnLongNoise) {
  std::mt19937_64 engine(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  rainflow_counter rc;
  std::size_t most = 0;
  double cycles = 0;
  auto sink = [&](double, double, double n) { cycles += n; };
  for (int i = 0; i < 2000000; ++i) {
    rc.add(normal(engine), sink);
    most = std::max(most, rc.open());
  }
  EXPECT_LT(most, 64u);
  EXPECT_GT(cycles, 300000.0);
}

TEST(FatigueMiner, ScaledSumsAgreeWithDirectSums) {
  miner_sum sum({3.0, 8.0, 5.5});
  std::vector<std::pair<double, double>> cycles{{2.0, 1.0}, {10.0, 0.5}, {0.3, 1.0}, {7.0, 1.0}, {40.0, 0.5}};
  for (const auto& [range, n] : cycles) sum.add(range, n);
  for (std::size_t k = 0; k < 3; ++k) {
    double direct = 0;
    for (const auto& [range, n] : cycles) direct += n * std::pow(range / 2.0, sum.slopes()[k]);
    EXPECT_NEAR(sum.damage(k, 2.5) / (direct / 2.5), 1.0, 1e-13);
  }
  // Beyond the doubles the logarithm still holds it.
  miner_sum big({60.0});
  big.add(2e10, 1.0);
  EXPECT_NEAR(big.log10_sum(0), 600.0, 1e-12);
  EXPECT_TRUE(std::isinf(big.damage(0)));
}

// E[(S/2)^b] of a range density, by the trapezoid rule on a fine grid.
template <typename Density>
double range_moment(Density p, double b, double top) {
  const int n = 400000;
  const double h = top / n;
  double s = 0;
  for (int i = 1; i < n; ++i) {
    const double x = i * h;
    s += std::pow(0.5 * x, b) * p(x);
  }
  return s * h;
}

TEST(FatiguePsdDamage, ClosedFormsMatchTheirDensities) {
  // Moments of a broad-ish band.
  const response_moments m{2.0, 2.0 * 90.0, 2.0 * 95.0 * 95.0, 2.0 * 130.0 * 130.0 * 130.0 * 130.0};
  const double t = 100.0;
  for (const double b : {3.0, 5.0, 8.0}) {
    const double s0 = std::sqrt(m.m0);
    // Rayleigh ranges: S = 2A, A Rayleigh of sigma s0.
    const auto rayleigh = [&](double s) {
      const double a = 0.5 * s;
      return 0.5 * a / (s0 * s0) * std::exp(-a * a / (2 * s0 * s0));
    };
    const double nb = std::sqrt(m.m2 / m.m0) * t * range_moment(rayleigh, b, 40 * s0);
    EXPECT_NEAR(psd_damage(m, b, t, psd_damage_method::narrow_band) / nb, 1.0, 1e-6) << b;
    // Dirlik's density written out.
    const double xm = m.m1 / m.m0 * std::sqrt(m.m2 / m.m4), g = m.m2 / std::sqrt(m.m0 * m.m4);
    const double d1 = 2 * (xm - g * g) / (1 + g * g);
    const double r = (g - xm - d1 * d1) / (1 - g - d1 + d1 * d1);
    const double d2 = (1 - g - d1 + d1 * d1) / (1 - r), d3 = 1 - d1 - d2;
    const double q = 1.25 * (g - d3 - d2 * r) / d1;
    const auto dirlik = [&](double s) {
      const double z = s / (2 * s0);
      return (d1 / q * std::exp(-z / q) + d2 * z / (r * r) * std::exp(-z * z / (2 * r * r)) +
              d3 * z * std::exp(-z * z / 2)) / (2 * s0);
    };
    const double dk = std::sqrt(m.m4 / m.m2) * t * range_moment(dirlik, b, 200 * s0);
    EXPECT_NEAR(psd_damage(m, b, t, psd_damage_method::dirlik) / dk, 1.0, 1e-6) << b;
    EXPECT_NEAR(psd_damage(m, b, t, psd_damage_method::dirlik, 4.0) / dk, 0.25, 1e-6) << b;
  }
  EXPECT_EQ(psd_damage(response_moments{}, 8, t, psd_damage_method::dirlik), 0.0);
  EXPECT_THROW(log10_psd_damage({1, 1, 0, 1}, 8, t, psd_damage_method::dirlik), std::domain_error);
}

}  // namespace

namespace {

using namespace ondrel::tools;

// A fine-grid integral in ln f (Simpson) of f^k G(f) for a profile and a kind.
double fine_moment(const psd_profile& psd, double fn, double zeta, int k, srs_kind kind) {
  const double w = 2 * std::numbers::pi * fn;
  const int n = 400000;
  const double a = std::log(psd.lowest()), b = std::log(psd.highest()), h = (b - a) / n;
  double s = 0;
  for (int i = 0; i <= n; ++i) {
    const double f = std::clamp(std::exp(a + i * h), psd.lowest(), psd.highest()), r = f / fn;
    const double d = 1.0 / ((1 - r * r) * (1 - r * r) + 4 * zeta * zeta * r * r);
    double g = 0;
    switch (kind) {
      case srs_kind::acceleration: g = (1 + 4 * zeta * zeta * r * r) * d; break;
      case srs_kind::pseudo_acceleration: g = d; break;
      case srs_kind::pseudo_velocity: g = d * std::pow(standard_gravity / w, 2); break;
      case srs_kind::displacement: g = d * std::pow(standard_gravity * 1000 / (w * w), 2); break;
      case srs_kind::velocity: g = d * r * r * std::pow(standard_gravity / w, 2); break;
    }
    const double c = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    s += c * std::pow(f, k) * g * psd.at(f) * f;
  }
  return s * h / 3;
}

TEST(FatiguePsdDamage, MomentsMatchFineIntegrals) {
  const psd_profile psd({20, 80, 350, 2000}, {0.01, 0.04, 0.04, 0.005});
  for (const srs_kind kind : {srs_kind::acceleration, srs_kind::pseudo_velocity, srs_kind::displacement,
                              srs_kind::velocity, srs_kind::pseudo_acceleration}) {
    for (const double fn : {15.0, 100.0, 700.0}) {
      const response_moments m = psd_response_moments(psd, fn, 0.05, kind, unit_system::si);
      const double got[4] = {m.m0, m.m1, m.m2, m.m4};
      const int ks[4] = {0, 1, 2, 4};
      for (int j = 0; j < 4; ++j) {
        const double want = fine_moment(psd, fn, 0.05, ks[j], kind);
        EXPECT_NEAR(got[j] / want, 1.0, 2e-7) << kind_name(kind) << " fn " << fn << " m" << ks[j];
      }
    }
  }
}

}  // namespace
