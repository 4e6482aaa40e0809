// The fatigue damage engine (its steps in lanes, the turning points solved
// in batches) against a slow search written here on short arbitrary inputs:
// the first bytes choose the kind, the natural frequency (from fs / 2000 to
// fs / 2 pi, the highest the engine takes) and Q (0.6 to 100), the rest are
// 16-bit samples in G.  The slow search samples the closed form of the
// straight-line model's response (tests/tools/slow_peaks.h) at points a
// thirtieth of a radian apart (and at least 32 a step), finds where its
// slope changes sign between them, narrows each extreme by golden
// sections, and counts the sequence from rest to the last sample as the
// engine does; the damage for b = 8 and b = 3 must agree within a
// millionth.  A turning point skipped, or one solved to the wrong value,
// changes it by far more; the extremes a dense search may miss (two within
// a thirtieth of a radian) change it by less.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slow_peaks.h"
#include "system_bytes.h"
#include "tools/analysis/fatigue.h"
#include "tools/analysis/fds_engine.h"

namespace {

using namespace ondrel::tools;
using slow::real;

// The turning points of the response, in time order, and its value at the
// last sample.
std::vector<double> slow_turning_points(const std::vector<double>& input, double fs, double fn,
                                        double zeta, srs_kind kind, double& last) {
  const slow::system m(fn, zeta, fs, kind);
  const int points = std::max(32, static_cast<int>(std::ceil(m.wd * m.h * 30.0L)));
  // Each step's start: its state and input, and the input's slope.
  struct start {
    real z, v, a, slope;
  };
  std::vector<start> steps;
  real z = 0.0L, v = 0.0L, a = 0.0L;
  for (const double x : input) {
    const real slope = (x - a) / m.h;
    steps.push_back({z, v, a, slope});
    m.state(z, v, a, slope, m.h, z, v);
    a = x;
  }
  // y at global time t (in steps).
  const auto y = [&](real t) {
    std::size_t i = static_cast<std::size_t>(std::floor(t));
    if (i >= steps.size()) i = steps.size() - 1;
    const start& s = steps[i];
    return m.at(s.z, s.v, s.a, s.slope, (t - static_cast<real>(i)) * m.h);
  };
  const std::size_t n = steps.size() * static_cast<std::size_t>(points);
  const real end = static_cast<real>(steps.size());
  // The sign of y' at each point (a difference across a millionth of the
  // points' spacing, one-sided at the ends): a turning point lies between
  // two points where it changes.
  const real tiny = 1e-6L / points;
  std::vector<real> slope(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    const real t = static_cast<real>(k) / points;
    slope[k] = y(std::min(t + tiny, end)) - y(std::max(t - tiny, real{0}));
  }
  std::vector<double> turning;
  const real phi = 0.6180339887498948482L;
  // A slope too small for the difference to show is 0: the sign changes
  // between the last point with a sign and the next one of the other.
  std::size_t before = 0;
  bool signed_before = false;
  for (std::size_t k = 0; k <= n; ++k) {
    if (slope[k] == 0) continue;
    if (signed_before && (slope[k] > 0) != (slope[before] > 0)) {
      // The largest (sign 1) or smallest (-1) of y between the two points,
      // by golden sections.
      const int sign = slope[before] > 0 ? 1 : -1;
      real lo = static_cast<real>(before) / points, hi = static_cast<real>(k) / points;
      for (int it = 0; it < 80; ++it) {
        const real p = hi - phi * (hi - lo), q = lo + phi * (hi - lo);
        if (sign * y(p) > sign * y(q)) hi = q; else lo = p;
      }
      turning.push_back(static_cast<double>(y(0.5L * (lo + hi))));
    }
    before = k;
    signed_before = true;
  }
  const real last_value = y(end);
  last = static_cast<double>(last_value);
  return turning;
}

[[noreturn]] void fail(const char* what, double got, double want, double fn, double q, int kind) {
  std::fprintf(stderr, "fds_fuzz: %s: %.17g against %.17g (fn %.17g Hz, Q %.17g, kind %d)\n", what, got,
               want, fn, q, kind);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::system_bytes b;
  if (!b.read(data, size, fds_engine::highest_fn(b.fs), 48)) return 0;
  const double fs = b.fs, fn = b.fn, q = b.q, zeta = b.zeta;
  const int kind = b.kind_index;
  const std::vector<double> slopes{8.0, 3.0};
  double last = 0.0;
  const std::vector<double> turning = slow_turning_points(b.input, fs, fn, zeta, b.kind, last);
  // Counted as the engine counts: from the response at rest to the last
  // sample's value, the residue as half cycles, in the kind's SI unit.
  rainflow_counter counter;
  miner_sum want(slopes);
  const auto sink = [&](double range, double, double n) { want.add(range, n); };
  counter.add(0.0, sink);
  for (const double t : turning) counter.add(t, sink);
  counter.add(last, sink);
  counter.finish(sink);
  fds_engine engine({fn}, zeta, fs, b.kind, unit_system::si, slopes, 1);
  engine.feed(b.input.data(), b.input.size());
  const fds_engine::point got = engine.finish()[0];
  double largest = std::fabs(last);
  for (const double t : turning) largest = std::max(largest, std::fabs(t));
  for (std::size_t k = 0; k < slopes.size(); ++k) {
    // Within a millionth of the damage, or of (a thousandth of the
    // largest turning point)^b where the damage is smaller than that.
    const double g = std::pow(10.0, got.log10_damage(k));
    const double w = std::pow(10.0, want.log10_sum(k));
    const double floor = std::pow(largest * 1e-3, slopes[k]);
    if (!(std::fabs(g - w) <= 1e-6 * std::max(w, floor))) {
      fail(k == 0 ? "damage, b = 8" : "damage, b = 3", g, w, fn, q, kind);
    }
  }
  return 0;
}
