// The ramp-invariant recursive filter of a base-excited single-degree-of-
// freedom system, one sample at a time: what the recursive SRS runs, over a
// whole history (srs.cpp) or a block at a time (srs_stream.h).
#pragma once

#include <cmath>
#include <numbers>

namespace ondrel::tools {

// The coefficients of the ramp-invariant filter from the base acceleration
// to the absolute acceleration of the mass:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
// It is exact for a base acceleration that is linear between the samples.
struct filter {
  double b0, b1, b2, a1, a2;
};

inline filter ramp_invariant(double fn, double damping_ratio, double sample_rate) {
  const double omega = 2.0 * std::numbers::pi * fn;
  const double dt = 1.0 / sample_rate;
  const double damped = omega * std::sqrt(1.0 - damping_ratio * damping_ratio);
  const double e = std::exp(-damping_ratio * omega * dt);
  const double k = damped * dt;
  const double c = e * std::cos(k);
  const double sp = e * std::sin(k) / k;
  return {1.0 - sp, 2.0 * (sp - c), e * e - sp, -2.0 * c, e * e};
}

// One system's filter as it runs: its last two inputs and outputs, and the
// peaks of its outputs so far.
struct filter_state {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  double high = 0.0, low = 0.0;

  double step(const filter& f, double x) {
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void step_and_keep_peaks(const filter& f, double x) {
    const double y = step(f, x);
    high = y > high ? y : high;
    low = y < low ? y : low;
  }
};

}  // namespace ondrel::tools
