// Newton's method held inside a bracket, for the roots of the series of a
// system's motion (recursive_srs.cpp, turning_points.cpp).
#pragma once

#include <algorithm>
#include <cmath>

namespace ondrel::tools {

// Newton's method on the series' derivative j from `t`, kept inside the
// bracket [a, b] (fa the sign at a, the other at b): a step that would leave
// what is left of the bracket bisects it instead.  Stops where a step is
// below a trillionth of the span, taking that last step, or
// where the bracket has shrunk to the rounding.
template <typename Series>
double bracketed_newton(const Series& f, int j, double a, double b, double fa, double t) {
  const double span = b - a;
  double same = a, other = b;  // the ends with fa's sign and with the other sign
  if (!(t > a && t < b)) t = 0.5 * (a + b);
  for (int it = 0; it < 200; ++it) {
    double v, dv;
    f.at2(j, t, v, dv);
    if (v == 0.0) return t;
    const double step = dv != 0.0 ? v / dv : span;
    if (std::fabs(step) <= 1e-12 * span) return t - step;
    if ((v > 0.0) == (fa > 0.0)) same = t; else other = t;
    const double lo = std::min(same, other), hi = std::max(same, other);
    if (hi - lo <= 1e-15 * span) return t;
    const double next = t - step;
    t = next > lo && next < hi ? next : 0.5 * (lo + hi);
  }
  return t;
}

}  // namespace ondrel::tools
