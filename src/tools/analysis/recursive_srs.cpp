#include "tools/analysis/recursive_srs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "tools/analysis/bracketed_newton.h"
#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Past this many radians of the damped cycle a step, cos(omega_d h / 2)
// falls towards 0 and the curvature bound with it: every interval is solved.
constexpr double widest_bounded_step = 2.8;

// The series of the motion are summed in pieces of at most this many
// radians of the natural frequency.  From the fifth term on, the k-th
// derivative is -2 sigma times the one before less omega^2 times the one
// before that, so it grows by at most (1 + sqrt 2) omega a term, and each
// term of the series is at most 2.5 omega d / k times the one before: the
// terms kept are those until that product falls below 2^-56 (a quarter of
// the last bit of the largest term), 27 of them for a piece of a radian.
constexpr double widest_piece = 1.0;
constexpr int most_terms = 34;
int terms_for(double radians) {
  int k = 4;
  for (double factor = 1.0; k < most_terms; ++k) {
    factor *= 2.5 * radians / (k - 3);
    if (factor < 0x1p-56) break;
  }
  return k + 1;
}

// The pieces of a span of `tau` seconds for a natural frequency omega.
int pieces_of(double omega, double tau) {
  const double radians = omega * tau;
  if (!(radians > widest_piece)) return 1;
  // Beyond a million radians a step (a natural frequency some 160,000 times
  // the sample rate) the pieces are capped; the commands refuse such asks.
  return static_cast<int>(std::min(std::ceil(radians / widest_piece), 1e6));
}

// The derivatives of the relative displacement at the start of a piece:
// d[0] = z, d[1] = v, and from z'' + 2 sigma z' + omega^2 z = -a(t), with
// a(t) = a0 + slope t, every later one.  No difference of nearly equal
// numbers: z'' is the input's size, however small omega.
void motion_derivatives(double omega2, double two_sigma, double z, double v, double a0,
                        double slope, double* d, int count) {
  d[0] = z;
  d[1] = v;
  d[2] = -a0 - two_sigma * v - omega2 * z;
  d[3] = -slope - two_sigma * d[2] - omega2 * d[1];
  for (int k = 4; k < count; ++k) d[k] = -two_sigma * d[k - 1] - omega2 * d[k - 2];
}

// sum over k of c[k + j] t^k / k!, by Horner's rule from the last term.
double taylor(const double* c, int count, int j, double t) {
  double r = c[count - 1];
  for (int k = count - 2 - j; k >= 0; --k) r = c[k + j] + r * t / static_cast<double>(k + 1);
  return r;
}

// 1 / k! for k below 40, the most terms a step's series takes.
const std::array<double, 40>& inverse_factorials() {
  static const auto table = [] {
    std::array<double, 40> f{};
    double factorial = 1.0;
    for (int k = 0; k < 40; ++k) {
      if (k > 0) factorial *= k;
      f[static_cast<std::size_t>(k)] = 1.0 / factorial;
    }
    return f;
  }();
  return table;
}

// A function and its first three derivatives near a point as polynomials:
// order j holds the coefficients of the j-th derivative, sum of
// f^(k+j)(0) t^k / k!, with the factorials divided out once.
struct local_polynomial {
  static constexpr int most = 40;
  double p[4][most];
  int count[4];
  // From f^(k)(0) for k < n, orders 0 to orders - 1.
  void set(const double* derivatives, int n, int orders = 4) {
    for (int j = 0; j < orders; ++j) {
      count[j] = std::max(n - j, 1);
      for (int k = 0; k < count[j]; ++k) {
        p[j][k] = k + j < n ? derivatives[k + j] * inverse_factorials()[static_cast<std::size_t>(k)] : 0.0;
      }
    }
  }
  double at(int j, double t) const {
    if (t == 0.0) return p[j][0];
    double r = p[j][count[j] - 1];
    for (int k = count[j] - 2; k >= 0; --k) r = p[j][k] + r * t;
    return r;
  }
  // Orders j and j + 1 at once.
  void at2(int j, double t, double& f, double& df) const {
    const int n = count[j + 1];
    double r = p[j][n], s = p[j + 1][n - 1];
    for (int k = n - 1; k >= 0; --k) {
      r = p[j][k] + r * t;
      if (k > 0) s = p[j + 1][k - 1] + s * t;
    }
    f = r;
    df = s;
  }
};

// The root in [a, b] of derivative j of f, fa and fb its values at the
// ends, of opposite signs, and derivative j + 1 of one sign between them:
// Newton's steps kept inside a shrinking bracket, halving it where a step
// would leave it.  A step of less than a trillionth of the span ends the
// search (the convergence is quadratic, so the root is then known to the
// rounding; a turning point's value depends on it only to the second
// order anyway).
double root(const local_polynomial& f, int j, double a, double b, double fa, double fb) {
  // The first guess where the chord between the ends crosses zero.
  return bracketed_newton(f, j, a, b, fa, a + fa / (fa - fb) * (b - a));
}

// sdof_model::mid, from the derivatives at the step's start of F = C2 and
// S2 (the second integrals of C and S: F'' is C or S), scaled by powers of
// half the step so that no power of omega h is formed: G[m] = F^(m)(0)
// (h/2)^m follows F's own equation from m = 4 on.  F and its first three
// derivatives at the midpoint are their series from 0; every later one
// follows the same equation there (a forward recurrence that keeps its
// relative digits: its two roots are conjugates of one size).  The
// expansion about the midpoint holds F^(j+k)(h/2) (h/2)^k / k! for order j.
// Summed in long double, so that the table's numbers are right to their
// last bit.  For a step of at most a radian (one_piece) each derivative is
// at most (1 + sqrt 2) omega times the one before, so the 48 derivatives
// summed leave out less than 2^-100 of any sum, and the 40 rows of the
// expansion are more than the terms any system keeps.
void build_midpoint_tables(sdof_model& m) {
  constexpr int derivatives = 48, rows = 40;
  static const auto reciprocals = [] {
    std::array<long double, derivatives + 1> r{};
    for (int k = 1; k <= derivatives; ++k) r[static_cast<std::size_t>(k)] = 1.0L / k;
    return r;
  }();
  const long double half = 0.5L * m.h;
  const long double a = 2.0L * m.sigma * half, b = static_cast<long double>(m.omega) * m.omega * half * half;
  long double g[2][derivatives] = {};
  g[0][2] = half * half;         // C(0) = 1
  g[1][3] = half * half * half;  // S'(0) = 1
  // at[p][d] = F^(d)(h/2) (h/2)^d.
  long double at[2][rows + 4] = {};
  for (int p = 0; p < 2; ++p) {
    for (int d = 4; d < derivatives; ++d) g[p][d] = -a * g[p][d - 1] - b * g[p][d - 2];
    for (int d = 0; d < 4; ++d) {
      long double sum = 0.0L;
      for (int i = derivatives - d - 1; i >= 0; --i) {
        sum = sum * reciprocals[static_cast<std::size_t>(i + 1)] + g[p][d + i];
      }
      at[p][d] = sum;
    }
    for (int d = 4; d < rows + 4; ++d) at[p][d] = -a * at[p][d - 1] - b * at[p][d - 2];
  }
  // c[k][2j + p]: order j, part p, w^k.
  long double c[rows][8];
  const long double per_order[4] = {1.0L, 1.0L / half, 1.0L / (half * half), 1.0L / (half * half * half)};
  long double inverse = 1.0L;  // 1 / k!
  for (int k = 0; k < rows; ++k) {
    if (k > 1) inverse *= reciprocals[static_cast<std::size_t>(k)];
    for (int j = 0; j < 4; ++j) {
      for (int p = 0; p < 2; ++p) c[k][2 * j + p] = at[p][j + k] * (inverse * per_order[j]);
    }
  }
  // The terms kept: for orders 0 to 2 (the values and the roots' equations;
  // order 3 only steers Newton's steps), the least count whose remainder is
  // below 2^-56 of its sum of sizes.
  int kept = 1;
  for (int col = 0; col < 6; ++col) {
    long double total = 0.0L;
    for (int k = 0; k < rows; ++k) total += std::fabs(c[k][col]);
    long double rest = total;
    int n = 0;
    while (n < rows && rest > 0x1p-56L * (total - rest)) rest -= std::fabs(c[n++][col]);
    kept = std::max(kept, n);
  }
  m.mid_terms = std::min(kept, sdof_model::most_mid_terms - 1);
  for (int k = 0; k < m.mid_terms; ++k) {
    for (int col = 0; col < 8; ++col) m.mid[k][col] = static_cast<double>(c[k][col]);
  }
}

}  // namespace

sdof_model::sdof_model(double natural_frequency, double damping_ratio, double sample_rate,
                       srs_kind kind, unit_system units)
    : fn(natural_frequency), zeta(damping_ratio), h(1.0 / sample_rate), rate(sample_rate) {
  omega = two_pi * fn;
  sigma = zeta * omega;
  omega_d = omega * std::sqrt(1.0 - zeta * zeta);
  // Relative displacement in G s^2 (times 9.80665 m), velocity in G s.
  const double metres = standard_gravity;
  const double length = units == unit_system::si ? 1000.0 : 1.0 / 0.0254;  // mm, in per m
  const double speed = units == unit_system::si ? 1.0 : 1.0 / 0.0254;      // m/s, in/s per m/s
  switch (kind) {
    case srs_kind::acceleration:
      // The absolute acceleration: x + z'' = -(omega^2 z + 2 sigma v).
      cz = -omega * omega;
      cv = -2.0 * sigma;
      break;
    case srs_kind::displacement:
      cz = 1.0;
      scale = metres * length;
      break;
    case srs_kind::velocity:
      cv = 1.0;
      scale = metres * speed;
      break;
    case srs_kind::pseudo_velocity:
      cz = 1.0;
      scale = omega * metres * speed;
      break;
    case srs_kind::pseudo_acceleration:
      cz = 1.0;
      scale = omega * omega;
      break;
  }
  advance(1.0, 0.0, 0.0, 0.0, h, A[0][0], A[1][0]);
  advance(0.0, 1.0, 0.0, 0.0, h, A[0][1], A[1][1]);
  advance(0.0, 0.0, 1.0, -rate, h, B0[0], B0[1]);
  advance(0.0, 0.0, 0.0, rate, h, B1[0], B1[1]);

  // z'' = -a - 2 sigma v - omega^2 z and
  // v'' = -slope + 2 sigma a + (4 sigma^2 - omega^2) v + 2 sigma omega^2 z.
  const double w2 = omega * omega;
  c2z = -cz * w2 + cv * 2.0 * sigma * w2;
  c2v = -cz * 2.0 * sigma + cv * (4.0 * sigma * sigma - w2);
  c2x = -cz + cv * 2.0 * sigma;
  c2d = -cv * rate;
  c1z = -cv * w2;
  c1v = cz - cv * 2.0 * sigma;
  c1x = -cv;
  // z''' = -slope + 2 sigma a + (4 sigma^2 - omega^2) v + 2 sigma omega^2 z and
  // z'''' = 2 sigma slope + (omega^2 - 4 sigma^2) a + (4 sigma omega^2 - 8 sigma^3) v
  //         + (omega^4 - 4 sigma^2 omega^2) z.
  const double s2 = sigma * sigma;
  c3z = cz * 2.0 * sigma * w2 + cv * (w2 * w2 - 4.0 * s2 * w2);
  c3v = cz * (4.0 * s2 - w2) + cv * (4.0 * sigma * w2 - 8.0 * s2 * sigma);
  c3x = cz * 2.0 * sigma + cv * (w2 - 4.0 * s2);
  c3d = (-cz + cv * 2.0 * sigma) * rate;
  one_piece = pieces_of(omega, h) == 1;
  // Within a step y'' is a free damped sinusoid, exp(-sigma t) R cos(omega_d t + psi):
  // |cos| over a span of omega_d h < pi radians is at most its larger end
  // over cos(omega_d h / 2), and exp(-sigma t) only lessens it, so
  // |y''| <= max(|y''(0)|, exp(sigma h) |y''(h)|) / cos(omega_d h / 2); and a
  // function leaves the chord between its ends by at most max|f''| h^2 / 8.
  // The thousandth of a millionth covers the roundings of the ends.
  growth = std::exp(sigma * h);
  const double step_radians = omega_d * h;
  if (step_radians < widest_bounded_step) {
    reach = h * h / (8.0 * std::cos(0.5 * step_radians)) * (1.0 + 1e-9);
  } else {
    always = true;
  }
}

void sdof_model::prepare_turning_points() {
  if (one_piece && mid_terms == 0) build_midpoint_tables(*this);
}

void sdof_model::advance(double z0, double v0, double a0, double slope, double tau, double& z,
                         double& v) const {
  const int pieces = pieces_of(omega, tau);
  const double d = tau / pieces;
  const int count = terms_for(omega * d) + 1;
  double dz[most_terms + 2];
  z = z0;
  v = v0;
  for (int i = 0; i < pieces; ++i) {
    motion_derivatives(omega * omega, 2.0 * sigma, z, v, a0 + slope * (d * i), slope, dz, count);
    z = taylor(dz, count, 0, d);
    v = taylor(dz, count, 1, d);
  }
}

void sdof_model::interval_extremes(double z0, double v0, double a0, double a1, double& high,
                                   double& low, bool want_high, bool want_low) const {
  const double slope = (a1 - a0) * rate;
  const int pieces = pieces_of(omega, h);
  const double d = h / pieces;
  const int count = terms_for(omega * d);
  double dz[most_terms + 2], dy[most_terms];
  local_polynomial y;
  double z = z0, v = v0;
  high = -std::numeric_limits<double>::infinity();
  low = std::numeric_limits<double>::infinity();
  for (int i = 0; i < pieces; ++i) {
    motion_derivatives(omega * omega, 2.0 * sigma, z, v, a0 + slope * (d * i), slope, dz,
                       count + 2);
    // y and its derivatives at the piece's start.
    for (int k = 0; k < count; ++k) dy[k] = cz * dz[k] + cv * dz[k + 1];
    y.set(dy, count);
    const double y_start = y.at(0, 0.0), y_end = y.at(0, d);
    high = std::max({high, y_start, y_end});
    low = std::min({low, y_start, y_end});
    // y'' is a free damped sinusoid: within a piece of at most a radian it
    // changes sign at most once, and on each side of that y' is monotonic,
    // so y has at most one turning point there, where y' changes sign.
    double cuts[3] = {0.0, d, d};
    int segments = 1;
    const double g0 = y.at(2, 0.0), g1 = y.at(2, d);
    if ((g0 < 0.0 && g1 > 0.0) || (g0 > 0.0 && g1 < 0.0)) {
      cuts[1] = root(y, 2, 0.0, d, g0, g1);
      segments = 2;
    }
    for (int s = 0; s < segments; ++s) {
      const double a = cuts[s], b = cuts[s + 1];
      const double fa = y.at(1, a), fb = y.at(1, b);
      if (want_high && fa > 0.0 && fb < 0.0) high = std::max(high, y.at(0, root(y, 1, a, b, fa, fb)));
      if (want_low && fa < 0.0 && fb > 0.0) low = std::min(low, y.at(0, root(y, 1, a, b, fa, fb)));
    }
    if (i + 1 < pieces) {
      const double zn = taylor(dz, count + 2, 0, d), vn = taylor(dz, count + 2, 1, d);
      z = zn;
      v = vn;
    }
  }
}

double sdof_model::turning_value(double z0, double v0, double a0, double a1, double s0,
                                 double s1) const {
  const double slope = (a1 - a0) * rate;
  const int count = terms_for(omega * h);
  double dz[most_terms + 2], dy[most_terms];
  motion_derivatives(omega * omega, 2.0 * sigma, z0, v0, a0, slope, dz, count + 2);
  for (int k = 0; k < count; ++k) dy[k] = cz * dz[k] + cv * dz[k + 1];
  local_polynomial y;
  y.set(dy, count, 3);
  return y.at(0, root(y, 1, 0.0, h, s0, s1));
}

void sdof_model::free_extremes(double z0, double v0, double& high, double& low) const {
  // y = exp(-sigma tau) (p cos + q sin)(omega_d tau); y' = exp(-sigma tau) (p1 cos + q1 sin).
  const double w2 = omega * omega;
  const double p = cz * z0 + cv * v0;
  const double q = cz * (v0 + sigma * z0) / omega_d - cv * (w2 * z0 + sigma * v0) / omega_d;
  const double p1 = -sigma * p + omega_d * q, q1 = -sigma * q - omega_d * p;
  high = std::max(0.0, p);
  low = std::min(0.0, p);
  if (p1 == 0.0 && q1 == 0.0) return;
  // y' = 0 where p1 cos(phi) + q1 sin(phi) = 0: phi = atan2(-p1, q1) + k pi.
  // The first two turning points after the start are the largest of each
  // sign; every later one is smaller by exp(-sigma pi / omega_d).
  double phi = std::atan2(-p1, q1);
  if (phi < 0.0) phi += std::numbers::pi;
  if (phi >= std::numbers::pi) phi -= std::numbers::pi;
  for (int k = 0; k < 2; ++k) {
    const double tau = (phi + k * std::numbers::pi) / omega_d;
    const double y = std::exp(-sigma * tau) * (p * std::cos(omega_d * tau) + q * std::sin(omega_d * tau));
    high = std::max(high, y);
    low = std::min(low, y);
  }
}

void examine_interval(const sdof_model& m, double z0, double v0, double y0, double y1,
                      double bound, double x0, double x1, double& high, double& low) {
  const double top = std::max(y0, y1), bottom = std::min(y0, y1);
  const double slack = m.reach * bound;
  bool up = m.always || high - top < slack;
  bool down = m.always || bottom - low < slack;
  high = std::max(high, top);
  low = std::min(low, bottom);
  if (!up && !down) return;
  if (!m.always) {
    // y'' is a free damped sinusoid, its zeros pi / omega_d apart, and a
    // step here spans less than pi radians of it (omega_d h < 2.8): where
    // its two ends have one sign it keeps that sign throughout, y' is
    // monotonic, and y turns inside only where y' changes sign between the
    // ends: the search is needed on one side at most, and on none while
    // the response runs on to a new peak.
    double z1, v1;
    m.step(z0, v0, x0, x1, z1, v1);
    const double t = m.c2d * (x1 - x0);
    const double g0 = m.curvature(z0, v0, x0) + t, g1 = m.curvature(z1, v1, x1) + t;
    if ((g0 > 0.0 && g1 > 0.0) || (g0 < 0.0 && g1 < 0.0)) {
      const double s0 = m.slope_of(z0, v0, x0), s1 = m.slope_of(z1, v1, x1);
      const bool may_rise = up && s0 > 0.0 && s1 < 0.0, may_fall = down && s0 < 0.0 && s1 > 0.0;
      if (!may_rise && !may_fall) return;
      // How far a turning point at tau inside can pass both ends.  y' is
      // monotonic: by at most s0 tau above y(0) and |s1| (h - tau) above
      // y(h), so h s0 |s1| / (s0 + |s1|) above both.  And |y''| is at
      // least m = min(|y''(0)| / growth, |y''(h)|) throughout (|cos| over a
      // span free of zeros is least at an end; exp(-sigma t) falls by at
      // most 1 / growth), so y' leaves 0 at that rate: by at most
      // s0^2 / 2m above y(0) and s1^2 / 2m above y(h).
      // The ends' y'' are known to the roundings of their sums, a few units
      // of the last bit of their terms, taken off before they are trusted.
      const double a0 = std::fabs(s0), a1 = std::fabs(s1);
      const auto sure = [&](double g, double z, double v, double x) {
        const double terms = std::fabs(m.c2z * z) + std::fabs(m.c2v * v) + std::fabs(m.c2x * x) + std::fabs(t);
        return std::fabs(g) - 0x1p-48 * terms;
      };
      const double least = std::min(sure(g0, z0, v0, x0) / m.growth, sure(g1, z1, v1, x1)) * (1.0 - 1e-9);
      const double chord = m.h * (a0 * a1 / (a0 + a1));
      const double curved = std::min(a0 * a0, a1 * a1) / (2.0 * least);
      const double rise = (least > 0.0 ? std::min(chord, curved) : chord) * (1.0 + 1e-9);
      const bool turns_up = may_rise && high - top < rise;
      const bool turns_down = may_fall && bottom - low < rise;
      if (!turns_up && !turns_down) return;
      if (m.one_piece) {
        if (turns_up) high = std::max(high, m.turning_value(z0, v0, x0, x1, s0, s1));
        if (turns_down) low = std::min(low, m.turning_value(z0, v0, x0, x1, s0, s1));
        return;
      }
      up = turns_up;
      down = turns_down;
    }
  }
  double in_high, in_low;
  m.interval_extremes(z0, v0, x0, x1, in_high, in_low, up, down);
  high = std::max(high, in_high);
  low = std::min(low, in_low);
}

void sdof_run::step(const sdof_model& m, double x_next) {
  double z1, v1;
  m.step(z, v, x, x_next, z1, v1);
  const double y1 = m.response(z1, v1), p1 = m.curvature(z1, v1, x_next);
  const double bound = m.curvature_bound(p, p1, x_next - x);
  // In the vector loop's order and with its max and min (the first operand
  // when neither is larger or smaller), so that both decide alike.
  const double top = y > y1 ? y : y1, bottom = y < y1 ? y : y1;
  const double above = high - top, below = bottom - low;
  const double gap = above < below ? above : below;
  if (m.always || gap < m.reach * bound) {
    examine_interval(m, z, v, y, y1, bound, x, x_next, high, low);
  }
  z = z1;
  v = v1;
  y = y1;
  p = p1;
  x = x_next;
  ++n;
}

peaks residual_peaks(const sdof_model& m, double z, double v, double y, double x, std::size_t n) {
  if (n == 0) return {};
  // The closing step down to zero input, solved exactly, then the free
  // vibration from the state it leaves.
  double z1, v1, in_high, in_low, free_high, free_low;
  m.step(z, v, x, 0.0, z1, v1);
  m.interval_extremes(z, v, x, 0.0, in_high, in_low);
  m.free_extremes(z1, v1, free_high, free_low);
  const double high = std::max({y, in_high, free_high}), low = std::min({y, in_low, free_low});
  return {std::max(0.0, high) * m.scale, -std::min(0.0, low) * m.scale};
}

srs_point sdof_peaks(const sdof_model& m, const std::vector<double>& input) {
  sdof_run r;
  for (const double x : input) r.step(m, x);
  srs_point p;
  p.natural_frequency = m.fn;
  p.primary = {r.high * m.scale, -r.low * m.scale};
  p.residual = residual_peaks(m, r.z, r.v, r.y, r.x, r.n);
  return p;
}

struct recursive_srs::group {
  lane_state s;
  const sdof_model* models = nullptr;  // `count` of them
  std::size_t count = 0;
};

void examine_lane_interval(void* context, lane_state& s, std::size_t lane, double z0, double v0,
                           double y0, double y1, double bound, double x0, double x1) {
  const auto* models = static_cast<const sdof_model*>(context);
  examine_interval(models[lane], z0, v0, y0, y1, bound, x0, x1, s.high[lane], s.low[lane]);
}

void load_lanes(lane_state& s, const sdof_model* models) {
  s = lane_state{};
  for (std::size_t l = 0; l < lanes; ++l) {
    const sdof_model& m = models[l];
    s.a00[l] = m.A[0][0];
    s.a01[l] = m.A[0][1];
    s.a10[l] = m.A[1][0];
    s.a11[l] = m.A[1][1];
    s.b0z[l] = m.B0[0];
    s.b0v[l] = m.B0[1];
    s.b1z[l] = m.B1[0];
    s.b1v[l] = m.B1[1];
    s.cz[l] = m.cz;
    s.cv[l] = m.cv;
    s.c2z[l] = m.c2z;
    s.c2v[l] = m.c2v;
    s.c2x[l] = m.c2x;
    s.c2d[l] = m.c2d;
    s.growth[l] = m.growth;
    s.reach[l] = m.reach;
    s.c1z[l] = m.c1z;
    s.c1v[l] = m.c1v;
    s.c1x[l] = m.c1x;
    if (m.always) s.always |= 1ul << l;
    s.z[l] = s.v[l] = s.y[l] = s.p[l] = s.high[l] = s.low[l] = 0.0;
  }
}

recursive_srs::recursive_srs(std::vector<double> fns, double damping_ratio, double sample_rate,
                             srs_kind kind, unit_system units, unsigned threads)
    : fns_(std::move(fns)), buffer_(block), threads_(threads) {
  models_.reserve(fns_.size() + lanes);
  for (const double fn : fns_) models_.emplace_back(fn, damping_ratio, sample_rate, kind, units);
  // The last group's spare lanes hold copies of its last system, with
  // their maps zeroed below.
  const std::size_t count = (fns_.size() + lanes - 1) / lanes;
  while (models_.size() < count * lanes) models_.push_back(models_.back());
  groups_.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    group& gr = groups_[g];
    gr.models = &models_[g * lanes];
    gr.count = std::min(lanes, fns_.size() - g * lanes);
    load_lanes(gr.s, gr.models);
    // The spare lanes run nothing: their state stays at rest, their bound
    // at zero, never an interval to solve (a copy of the last system, near
    // a quarter of the sample rate, would have many solved for nothing).
    for (std::size_t l = gr.count; l < lanes; ++l) {
      gr.s.a00[l] = gr.s.a01[l] = gr.s.a10[l] = gr.s.a11[l] = 0.0;
      gr.s.b0z[l] = gr.s.b0v[l] = gr.s.b1z[l] = gr.s.b1v[l] = 0.0;
      gr.s.c2x[l] = gr.s.c2d[l] = gr.s.reach[l] = 0.0;
      gr.s.always &= ~(1ul << l);
      gr.s.live &= ~(1ul << l);
    }
  }
}

recursive_srs::~recursive_srs() = default;

// The power of two the input is run at: 0 while its largest value so far
// lies within 2^-64 .. 2^64 (the spectrum then to the bit as unscaled), and
// otherwise that value's own, so that it runs within [1, 2).  A history that
// starts tiny is scaled from its first nonzero value; one that grows past
// 2^64 times its scale is scaled down on the way, the state and the peaks so
// far with it (exactly, but for parts below 2^-1022 of them, which the
// larger values that follow make immaterial).
void recursive_srs::follow_scale(const double* x, std::size_t n) {
  const int want = scale_exponent(x, n, exponent_, seen_nonzero_);
  if (want != exponent_) rescale(want - exponent_);
}

void recursive_srs::rescale(int by) {
  exponent_ += by;
  for (std::size_t i = 0; i < filled_; ++i) buffer_[i] = std::ldexp(buffer_[i], -by);
  for (group& gr : groups_) {
    lane_state& s = gr.s;
    for (std::size_t l = 0; l < lanes; ++l) {
      for (double* v : {&s.z[l], &s.v[l], &s.y[l], &s.p[l], &s.high[l], &s.low[l]}) {
        *v = std::ldexp(*v, -by);
      }
    }
    s.x = std::ldexp(s.x, -by);
  }
}

void recursive_srs::feed(const double* x, std::size_t n) {
  follow_scale(x, n);
  feed_blocks(x, n, exponent_, block, buffer_, filled_, scaled_,
              [this](const double* samples, std::size_t count) { run(samples, count); });
}

void recursive_srs::run(const double* x, std::size_t count) {
  share_out(
      groups_.size(), threads_, [] { return 0; },
      [&](int, std::size_t i) {
        // The highest natural frequencies first: their groups take the
        // longest (more of their intervals are solved), and taken last they
        // would leave one worker running alone.
        const std::size_t g = groups_.size() - 1 - i;
        group& gr = groups_[g];
        run_lanes(gr.s, x, count, examine_lane_interval, const_cast<sdof_model*>(gr.models));
      });
}

scaled_spectrum recursive_srs::finish_scaled() {
  if (filled_ > 0) run(buffer_.data(), filled_);
  filled_ = 0;
  scaled_spectrum out;
  out.exponent = exponent_;
  std::vector<srs_point>& result = out.points;
  result.resize(fns_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    group& gr = groups_[g];
    lane_state& s = gr.s;
    for (std::size_t l = 0; l < gr.count; ++l) {
      const sdof_model& m = gr.models[l];
      srs_point& p = result[g * lanes + l];
      p.natural_frequency = m.fn;
      p.primary = {s.high[l] * m.scale, -s.low[l] * m.scale};
      p.residual = residual_peaks(m, s.z[l], s.v[l], s.y[l], s.x, s.n);
    }
  }
  return out;
}

std::vector<srs_point> recursive_srs::finish() {
  scaled_spectrum s = finish_scaled();
  for (srs_point& p : s.points) {
    for (double* v : {&p.primary.positive, &p.primary.negative, &p.residual.positive,
                      &p.residual.negative}) {
      *v = std::ldexp(*v, s.exponent);
    }
  }
  return std::move(s.points);
}

}  // namespace ondrel::tools
