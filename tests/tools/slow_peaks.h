// A slow, plain search for the peaks of the straight-line model's
// continuous response, written apart from the program's engine to check
// it: the equation of motion
//   z'' + 2 zeta w z' + w^2 z = -a(t),   a linear between samples,
// solved in closed form (the ramp's particular part plus the free
// vibration) in long double, from each interval's start, at dense points
// across the interval; every local extreme of those points is then
// narrowed by golden sections of the closed form itself.  The history is
// zero one step before its first sample and one step after its last; the
// primary peaks run from that rest to the last sample, the residual ones
// from the last sample on (the closing step, then two damped periods of
// free vibration, beyond which a free vibration only shrinks).
//
// The closed form loses digits where the particular part dwarfs the
// response (natural frequencies far below the sample rate over the
// damping ratio): callers keep above a five-thousandth of the sample rate.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/analysis/srs.h"

namespace slow {

using real = long double;

struct system {
  real w, zeta, sigma, wd, h;
  ondrel::tools::srs_kind kind;
  system(double fn, double damping, double fs, ondrel::tools::srs_kind k)
      : w(2.0L * 3.14159265358979323846264338327950288L * fn), zeta(damping),
        sigma(damping * w), wd(w * std::sqrt(1.0L - zeta * zeta)), h(1.0L / fs), kind(k) {}

  // The state after tau from (z0, v0), the input from a0 with slope s.
  void state(real z0, real v0, real a0, real s, real tau, real& z, real& v) const {
    const real w2 = w * w;
    const real zp0 = -a0 / w2 + 2.0L * zeta * s / (w2 * w), vp = -s / w2;
    const real u0 = z0 - zp0, r0 = v0 - vp;
    const real e = std::exp(-sigma * tau), c = std::cos(wd * tau), sn = std::sin(wd * tau);
    z = zp0 - s * tau / w2 + e * (u0 * c + (r0 + sigma * u0) / wd * sn);
    v = vp + e * (r0 * c - (w2 * u0 + sigma * r0) / wd * sn);
  }
  // The kind's value in its SI unit (G, mm, m/s) from z and v in G s^2, G s.
  real value(real z, real v) const {
    const real g = 9.80665L;
    switch (kind) {
      case ondrel::tools::srs_kind::acceleration: return -(2.0L * sigma * v + w * w * z);
      case ondrel::tools::srs_kind::displacement: return z * g * 1000.0L;
      case ondrel::tools::srs_kind::velocity: return v * g;
      case ondrel::tools::srs_kind::pseudo_velocity: return w * z * g;
      case ondrel::tools::srs_kind::pseudo_acceleration: return w * w * z;
    }
    return 0.0L;
  }
  real at(real z0, real v0, real a0, real s, real tau) const {
    real z, v;
    state(z0, v0, a0, s, tau, z, v);
    return value(z, v);
  }
};

// The largest and smallest of f over [0, span], f sampled at `points`
// spaced points and each local extreme narrowed by 80 golden sections.
template <typename F>
void search(const F& f, real span, int points, real& high, real& low) {
  std::vector<real> y(static_cast<std::size_t>(points) + 1);
  const real d = span / points;
  for (int j = 0; j <= points; ++j) y[static_cast<std::size_t>(j)] = f(d * j);
  const real phi = 0.6180339887498948482L;
  for (int j = 0; j <= points; ++j) {
    const real v = y[static_cast<std::size_t>(j)];
    high = std::max(high, v);
    low = std::min(low, v);
    // A point no further from the top (or bottom) than its neighbours, the
    // ends with their one neighbour, has the span of its neighbours narrowed.
    const real l = y[static_cast<std::size_t>(j > 0 ? j - 1 : j + 1)];
    const real r = y[static_cast<std::size_t>(j < points ? j + 1 : j - 1)];
    for (int sign : {1, -1}) {
      if (!(sign * v >= sign * l && sign * v >= sign * r)) continue;
      real a = d * std::max(j - 1, 0), b = d * std::min(j + 1, points);
      for (int it = 0; it < 80; ++it) {
        const real c = b - phi * (b - a), e = a + phi * (b - a);
        if (sign * f(c) > sign * f(e)) b = e; else a = c;
      }
      const real best = f(0.5L * (a + b));
      high = std::max(high, best);
      low = std::min(low, best);
    }
  }
}

// The peaks of one system's response to `input` (G) at `fs`, primary and
// residual, in the kind's SI unit.
inline ondrel::tools::srs_point peaks(const std::vector<double>& input, double fs, double fn,
                                      double zeta, ondrel::tools::srs_kind kind) {
  const system m(fn, zeta, fs, kind);
  // Enough points that a point is at most a thirtieth of a radian from the
  // next: no two turning points of the response hide between them.
  const int points = std::max(32, static_cast<int>(std::ceil(m.wd * m.h * 30.0L)));
  real z = 0.0L, v = 0.0L, a = 0.0L;
  real high = 0.0L, low = 0.0L;
  auto interval = [&](real next, real& hi, real& lo) {
    const real s = (next - a) / m.h;
    const real z0 = z, v0 = v, a0 = a;
    search([&](real t) { return m.at(z0, v0, a0, s, t); }, m.h, points, hi, lo);
    m.state(z0, v0, a0, s, m.h, z, v);
    a = next;
  };
  for (const double x : input) interval(x, high, low);
  ondrel::tools::srs_point p;
  p.natural_frequency = fn;
  p.primary = {static_cast<double>(high), static_cast<double>(-low)};
  real rh = 0.0L, rl = 0.0L;
  interval(0.0L, rh, rl);
  const real z0 = z, v0 = v;
  const real periods = 2.0L * 2.0L * 3.14159265358979323846264338327950288L / m.wd;
  search([&](real t) { return m.at(z0, v0, 0.0L, 0.0L, t); }, periods, 2048, rh, rl);
  p.residual = {static_cast<double>(rh), static_cast<double>(-rl)};
  return p;
}

}  // namespace slow
