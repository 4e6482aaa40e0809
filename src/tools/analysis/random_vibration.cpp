#include "tools/analysis/random_vibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "response/transfer.h"

namespace ondrel::tools {
namespace {

// The 6-point Gauss-Legendre rule on [-1, 1].
constexpr double gauss_x[6] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831909,
                               0.2386191860831909,  0.6612093864662645,  0.9324695142031521};
constexpr double gauss_w[6] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                               0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

// The widest piece of a segment, in ln f: a quarter of an octave, and for a
// power law no more than a change of e in P f (the integrand in ln f) across
// it, so that the rule integrates the density times any polynomial of
// degree 5 in ln f to about 1e-12.
constexpr double widest_log_piece = std::numbers::ln2 / 4.0;

// The accuracy of the response integral: the proven bound of its error,
// relative to the integral of the exact |T|^2.  The 32-bit roundings of the
// transfer function move the result by a few 1e-7 at Q = 50 beside it.
constexpr double accuracy = 1e-7;

// ln(1 + e^v) and ln(e^v - 1) (v > 0) for any v, without overflow.
double log1p_exp(double v) { return v > 30.0 ? v + std::log1p(std::exp(-v)) : std::log1p(std::exp(v)); }
double log_expm1(double v) { return v > 30.0 ? v + std::log1p(-std::exp(-v)) : std::log(std::expm1(v)); }

// The error bounds come from the analytic continuation of the integrand
// into Bernstein ellipses around an interval mapped onto [-1, 1] (foci at
// +-1, semi-axes a = (rho + 1/rho)/2 and b = (rho - 1/rho)/2):
//  - a 6-point Gauss rule errs by at most (64/15) M rho^-12 / (rho^2 - 1)
//    times the half-width, M a bound of the integrand's modulus inside the
//    ellipse;
//  - interpolation at the 6 Gauss points errs by at most
//    M (perimeter / 2 pi) max|pi on [-1,1]| / (min|pi on the ellipse| (a - 1))
//    (the remainder's contour integral, pi the nodes' polynomial), and a
//    product rule integrates that interpolant exactly against P >= 0, so
//    its error is at most the integral of P times that.
// For each node two ellipses are tried: one that reaches 3/4 of the way to the
// line of the resonance's poles (Re ln f = ln fn), and one whose height is
// half the poles' (zeta), a tabulated ellipse no larger than each.
struct ellipse {
  double a, b;
  double gauss;    // the Gauss rule's factor
  double product;  // the interpolation's factor
};

// rho = 2^((k + 1) / 4), k = 0 .. 63: from 1.19 to 65536.
constexpr int ellipse_count = 64;

// Made on first use (vrs and psd-response only): some 0.1 s of work.
const std::array<ellipse, ellipse_count>& ellipses() {
  static const auto table = [] {
    std::array<ellipse, ellipse_count> e{};
    const auto pi_abs = [](double re, double im) {
      double m = 1.0;
      for (const double x : gauss_x) m *= (re - x) * (re - x) + im * im;
      return std::sqrt(m);
    };
    // Sampled finely; what lies between samples is bounded by the largest
    // change seen from one sample to the next, twice over.
    constexpr int samples = 2048;
    double on_interval = 0.0, step = 0.0, last = pi_abs(-1.0, 0.0);
    for (int i = 0; i <= samples; ++i) {
      const double v = pi_abs(-1.0 + 2.0 * i / samples, 0.0);
      on_interval = std::max(on_interval, v);
      step = std::max(step, std::fabs(v - last));
      last = v;
    }
    on_interval += 2.0 * step;
    for (int k = 0; k < ellipse_count; ++k) {
      const double rho = std::exp2((k + 1) / 4.0);
      ellipse& x = e[static_cast<std::size_t>(k)];
      x.a = (rho + 1.0 / rho) / 2.0;
      x.b = (rho - 1.0 / rho) / 2.0;
      double least = HUGE_VAL, perimeter = 0.0, change = 0.0;
      double last_re = x.a, last_im = 0.0, last_pi = pi_abs(x.a, 0.0);
      for (int i = 1; i <= samples; ++i) {
        const double t = 2.0 * std::numbers::pi * i / samples;
        const double re = x.a * std::cos(t), im = x.b * std::sin(t);
        const double v = pi_abs(re, im);
        least = std::min(least, v);
        change = std::max(change, std::fabs(v - last_pi));
        perimeter += std::hypot(re - last_re, im - last_im);
        last_re = re;
        last_im = im;
        last_pi = v;
      }
      least -= 2.0 * change;
      x.gauss = 64.0 / 15.0 * std::pow(rho, -12.0) / (rho * rho - 1.0);
      x.product = least > 0.0 ? 1.01 * perimeter / (2.0 * std::numbers::pi) * on_interval / (least * (x.a - 1.0))
                              : HUGE_VAL;
    }
    return e;
  }();
  return table;
}

// A rising function of y > 0 below log2 y, cheap: the exponent plus the
// mantissa's excess over 1, a broken line through the powers of 2 (log2 is
// concave, so above its chords).
double broken_log2(double y) {
  int e = 0;
  const double m = std::frexp(y, &e);  // [0.5, 1)
  return static_cast<double>(e) + 2.0 * m - 2.0;
}

// A tabulated ellipse whose semi-major axis is at most `a` (the largest
// such, or the next below it), or null.
const ellipse* ellipse_within(double a) {
  if (!(a > 1.0)) return nullptr;
  const double rho = a + std::sqrt((a - 1.0) * (a + 1.0));
  const double k = std::floor(4.0 * broken_log2(rho)) - 1.0;  // 2^((k+1)/4) <= rho
  if (!(k >= 0.0)) return nullptr;
  return &ellipses()[static_cast<std::size_t>(std::min(k, double{ellipse_count - 1}))];
}

// The two ellipses for an interval of half-width `half` (in ln f) whose
// middle is x from ln fn.
std::array<const ellipse*, 2> ellipses_for(double x, double half, double half_angle) {
  const double distance = std::fabs(x) - half;
  const double b = 0.5 * half_angle / half;
  return {distance > 0.0 ? ellipse_within(1.0 + 0.75 * distance / half) : nullptr,
          ellipse_within(std::sqrt(1.0 + b * b))};
}

// A bound of |T|^2, continued analytically in u = ln f, over the box
// Re(u) - ln fn in [xl, xh], |Im u| <= y.  With w = (f / fn)^2 = e^(2u),
// |T|^2 = (1 + 4 zeta^2 w) / ((w - w1)(w - w2)), the poles w1, w2 =
// e^(+-j phi) on the unit circle, sin(phi / 2) = zeta; at |w| = A and
// arg w = 2 Im u: |w - w1|^2 = (A - 1)^2 + 4 A sin^2(Im u -+ phi / 2).
// +infinity where the box reaches a pole.
double gain_bound(double xl, double xh, double y, double zeta, double half_angle) {
  // The least sin^2 over Im u -+ phi/2 for |Im u| <= y: at the end nearer 0
  // or the end nearer -pi, and sin t >= (2/pi) min(t, pi - t) on [0, pi];
  // 0 where the band reaches the poles' height.
  double s = 0.0;
  if (y < half_angle && y + half_angle < std::numbers::pi) {
    const double t1 = half_angle - y, t2 = std::numbers::pi - y - half_angle;
    s = 2.0 / std::numbers::pi * std::min({t1, std::numbers::pi - t1, t2, std::numbers::pi - t2});
  }
  if (xl > -300.0 && xh < 300.0) {
    const double low = std::expm1(2.0 * xl);  // e^(2 xl) - 1
    const double m = xl > 0.0 ? low : xh < 0.0 ? -std::expm1(2.0 * xh) : 0.0;
    const double denominator = std::max(m * m, 4.0 * (1.0 + low) * s * s);
    return (1.0 + 4.0 * zeta * zeta * std::exp(2.0 * xh)) / denominator;
  }
  // Far out, by the logarithms.
  const double log_numerator = log1p_exp(std::log(4.0 * zeta * zeta) + 2.0 * xh);
  double log_denominator = -HUGE_VAL;
  if (xl > 0.0) {
    log_denominator = 2.0 * log_expm1(2.0 * xl);
  } else if (xh < 0.0) {
    log_denominator = 2.0 * std::log(-std::expm1(2.0 * xh));
  }
  if (s > 0.0) log_denominator = std::max(log_denominator, 2.0 * xl + std::log(4.0 * s * s));
  return std::exp(log_numerator - log_denominator);
}


}  // namespace

double wide_value::value() const {
  const long e = std::clamp<long>(exponent, -100000, 100000);
  return std::ldexp(scaled, static_cast<int>(e));
}

bool wide_value::fits() const {
  const double v = value();
  return scaled == 0.0 || (std::isfinite(v) && v >= std::numeric_limits<double>::min());
}

wide_value wide_value::root() const {
  wide_value r;
  const bool odd = exponent % 2 != 0;
  r.scaled = std::sqrt(odd ? 2.0 * scaled : scaled);
  r.exponent = (odd ? exponent - 1 : exponent) / 2;
  return r;
}

double wide_value::log10() const {
  if (scaled == 0.0) return -HUGE_VAL;
  return std::log10(scaled) + static_cast<double>(exponent) * std::log10(2.0);
}

wide_value wide_product(double a, double b, long exponent) {
  int ea = 0, eb = 0;
  const double ma = std::frexp(a, &ea), mb = std::frexp(b, &eb);
  return {ma * mb, exponent + ea + eb};
}

double transfer_power_exact(double r, double zeta) {
  if (r <= 1.0) {
    const double a = 2.0 * zeta * r, b = 1.0 - r * r;
    return (1.0 + a * a) / (b * b + a * a);
  }
  // Divided through by r^4: s = 1 / r, no overflow at any r.
  const double s = 1.0 / r, s2 = s * s, c = 1.0 - s2;
  return (s2 * s2 + 4.0 * zeta * zeta * s2) / (c * c + 4.0 * zeta * zeta * s2);
}

double transfer_power(double f, double fn, double damping_ratio) {
  // The response program's transfer value: its frequency is a 32-bit float
  // and its two parts are rounded to 32 bits, so |T|^2 carries a relative
  // error of about 2^-23 from the parts, and the frequency's rounding (a
  // relative 2^-24 at most) moves r by as much, which changes |T|^2 by up to
  // 2^-24 / zeta relatively at the steepest point of the resonance: 6e-7 at
  // Q = 10, 3e-5 at Q = 250.  Summed over a resonance these errors mostly
  // cancel: response GRMS values agree with an adaptive quadrature in
  // double to about 1e-7 at Q = 10 and 1e-6 at Q = 250, far inside the
  // 0.1 % asked of a response GRMS, so the response program's own transfer
  // function is used as it is, where its parts hold the values: r^2 and
  // f within a float.  Beyond (r above 2^32, where |T|^2 is 4 zeta^2 / r^2
  // to 1e-19) the expression in double.
  const double r = f / fn;
  if (!(r <= 4294967296.0) || !(f <= 1e38)) return transfer_power_exact(r, damping_ratio);
  const complex_sample t = transfer_value(static_cast<float>(f), fn, damping_ratio);
  const double re = t.re, im = t.im;
  return re * re + im * im;
}

psd_profile::psd_profile(std::vector<double> frequency, std::vector<double> density, bool linear)
    : frequency_(std::move(frequency)), density_(std::move(density)), linear_(linear) {
  if (frequency_.size() < 2 || frequency_.size() != density_.size()) {
    throw std::invalid_argument("a density needs two rows at least");
  }
  for (std::size_t i = 0; i < frequency_.size(); ++i) {
    if (!std::isfinite(frequency_[i]) || !std::isfinite(density_[i]) || frequency_[i] < 0.0 ||
        density_[i] < 0.0 || (i > 0 && !(frequency_[i] > frequency_[i - 1]))) {
      throw std::invalid_argument("frequencies increasing and densities not negative");
    }
  }
  log_frequency_.resize(frequency_.size());
  for (std::size_t i = 0; i < frequency_.size(); ++i) {
    log_frequency_[i] = frequency_[i] > 0.0 ? std::log(frequency_[i]) : -HUGE_VAL;
  }
  // The scale: the largest P f of the rows near 1 in the rules, when it is
  // far from 1 (beyond e^+-500); otherwise none, and the rules are as
  // they were without it.
  double top = -HUGE_VAL;
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) {
    const double p = std::max(density_[s], density_[s + 1]);
    if (p > 0.0) top = std::max(top, std::log(p) + log_frequency_[s + 1]);
  }
  if (std::fabs(top) > 500.0 && std::isfinite(top)) scale_ = 2 * std::lround(top / (2.0 * std::numbers::ln2));
  // The pieces and the tree's nodes above them in one block, sized first:
  // growing it would copy it and touch fresh memory again, which costs as
  // much as forming the rules.
  std::vector<std::size_t> counts(frequency_.size() - 1);
  std::vector<double> exponents(frequency_.size() - 1);
  std::size_t pieces = 0;
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) {
    exponents[s] = log_segment(s) ? exponent(s) : 0.0;
    counts[s] = piece_count(s, exponents[s]);
    if (counts[s] == 0 && unresolved_ < 0) unresolved_ = static_cast<long>(s);
    pieces += counts[s];
  }
  rules_.reserve(2 * pieces);  // the references build() holds stay valid
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) add_pieces(s, exponents[s], counts[s]);
  // The tree over the pieces from above 0 Hz (ln f is their variable).
  while (first_tree_piece_ < pieces && !(rules_[first_tree_piece_].from > 0.0)) ++first_tree_piece_;
  if (first_tree_piece_ < pieces) {
    double moment[order];
    root_ = build(first_tree_piece_, pieces, moment);
  }
}

double psd_profile::log_density(std::size_t row) const { return std::log(density_[row]); }

double psd_profile::exponent(std::size_t s) const {
  // Ratios first: rows close together lose nothing to the difference of
  // two nearly equal logarithms.  Rows whose ratio a double cannot hold
  // (1e-300 to 1e300) by the difference of the logarithms.
  const double ratio = density_[s + 1] / density_[s];
  const double fratio = frequency_[s + 1] / frequency_[s];
  const double rise = std::isfinite(ratio) && ratio >= std::numeric_limits<double>::min()
                          ? std::log(ratio)
                          : log_density(s + 1) - log_density(s);
  const double run = std::isfinite(fratio) ? std::log(fratio) : log_frequency_[s + 1] - log_frequency_[s];
  return rise / run;
}

bool psd_profile::log_segment(std::size_t s) const {
  return !linear_ && frequency_[s] > 0.0 && density_[s] > 0.0 && density_[s + 1] > 0.0;
}

std::size_t psd_profile::segment_of(double f) const {
  const auto above = std::upper_bound(frequency_.begin(), frequency_.end(), f);
  const std::size_t i = static_cast<std::size_t>(above - frequency_.begin());
  return std::min(i == 0 ? 0 : i - 1, frequency_.size() - 2);
}

double psd_profile::at(double f) const {
  if (!(f >= lowest() && f <= highest())) return 0.0;
  if (f == highest()) return density_.back();
  const std::size_t s = segment_of(f);
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  if (!log_segment(s)) return p1 + (p2 - p1) * ((f - f1) / (f2 - f1));
  const double b = exponent(s);
  const double p = p1 * std::exp(b * std::log(f / f1));
  // Between two finite densities the line stays between them: where the
  // product leaves the doubles on its way, by the logarithms.
  if (std::isfinite(p) && p >= std::numeric_limits<double>::min()) return p;
  return std::exp(log_density(s) + b * (std::log(f) - log_frequency_[s]));
}

wide_value psd_profile::mean_square_wide() const {
  const double shift = static_cast<double>(scale_) * std::numbers::ln2;
  double sum = 0.0;
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) {
    const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
    if (log_segment(s)) {
      // P = p1 (f/f1)^b: the integral is p1 f1 ((f2/f1)^(b+1) - 1) / (b + 1),
      // written as p1 f1 L (e^x - 1) / x with L = ln(f2/f1), x = (b + 1) L,
      // which at b = -1 (x = 0) is p1 f1 L, and near it loses nothing.
      const double l = std::isfinite(f2 / f1) ? std::log(f2 / f1) : log_frequency_[s + 1] - log_frequency_[s];
      const double x = (exponent(s) + 1.0) * l;
      double v = scale_ == 0 ? p1 * f1 * l * (x == 0.0 ? 1.0 : std::expm1(x) / x) : HUGE_VAL;
      if (!std::isfinite(v) || !(p1 * f1 >= std::numeric_limits<double>::min())) {
        // Beyond the doubles on the way (a steep rise over decades, or the
        // scale): from the higher end, p2 f2 L (1 - e^-x) / x for x > 0,
        // by the logarithms, scaled.
        const double log_shape = x == 0.0 ? 0.0 : x > 0.0 ? std::log(-std::expm1(-x) / x) : std::log(std::expm1(x) / x);
        const double log_end = x > 0.0 ? log_density(s + 1) + log_frequency_[s + 1] : log_density(s) + log_frequency_[s];
        v = std::exp(log_end + std::log(l) + log_shape - shift);
      }
      sum += v;
    } else {
      sum += std::ldexp(0.5 * p1 + 0.5 * p2, static_cast<int>(-scale_)) * (f2 - f1);
    }
  }
  return {sum, scale_};
}

double table_mean_square(const std::vector<double>& frequency, const std::vector<double>& density,
                         bool linear) {
  return psd_profile(frequency, density, linear).mean_square();
}

double table_grms(const std::vector<double>& frequency, const std::vector<double>& density,
                  bool linear) {
  return psd_profile(frequency, density, linear).grms();
}

std::size_t psd_profile::piece_count(std::size_t s, double b) const {
  // Pieces of equal width in ln f, a power law's no wider than a change of
  // e in P f; a straight line from 0 Hz is one piece (integrate() cuts it).
  const double lf1 = log_frequency_[s], lf2 = log_frequency_[s + 1];
  std::size_t count = 1;
  if (log_segment(s)) {
    const double l = lf2 - lf1;
    count = static_cast<std::size_t>(std::ceil(std::max(l / widest_log_piece, std::fabs(b + 1.0) * l)));
  } else if (frequency_[s] > 0.0) {
    count = static_cast<std::size_t>(std::ceil((lf2 - lf1) / widest_log_piece));
  }
  // No piece narrower than some 50 steps of a double at its ln f.  Rows
  // closer than that (1 Hz apart at 2e15 Hz, where ln f cannot tell them
  // apart) have no pieces: the response refuses them by name.
  if (frequency_[s] > 0.0) {
    const double narrowest = 1e-14 * std::max({1.0, std::fabs(lf1), std::fabs(lf2)});
    if (!(lf2 - lf1 >= narrowest)) return 0;
    count = std::min(count, static_cast<std::size_t>(std::max(1.0, std::floor((lf2 - lf1) / narrowest))));
  }
  return std::clamp<std::size_t>(count, 1, 1 << 20);
}

void psd_profile::add_pieces(std::size_t s, double b, std::size_t count) {
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  const double lf1 = log_frequency_[s], lf2 = log_frequency_[s + 1];
  const double shift = static_cast<double>(scale_) * std::numbers::ln2;
  const double q1 = std::ldexp(p1, static_cast<int>(-scale_)), q2 = std::ldexp(p2, static_cast<int>(-scale_));
  for (std::size_t i = 0; i < count; ++i) {
    rule p{};
    p.segment = s;
    const double t0 = static_cast<double>(i) / static_cast<double>(count);
    const double t1 = static_cast<double>(i + 1) / static_cast<double>(count);
    if (f1 > 0.0) {
      // In ln f the integrand is P(f) f: df = f d(ln f).
      p.log_from = i == 0 ? lf1 : lf1 + t0 * (lf2 - lf1);
      p.log_to = i + 1 == count ? lf2 : lf1 + t1 * (lf2 - lf1);
      p.from = i == 0 ? f1 : std::exp(p.log_from);
      p.to = i + 1 == count ? f2 : std::exp(p.log_to);
    }
    const double mid = 0.5 * (p.log_from + p.log_to), half = 0.5 * (p.log_to - p.log_from);
    if (log) {
      // P f = p1 f1 e^((b+1)(v - ln f1)).  The densities as products of a
      // few exponentials: the rule's points stand in pairs +-x_j.  The
      // nodes' frequencies are left to the walks that accept the piece
      // (log_nodes): few pieces of a fine table are.  P f at the middle in
      // ln f: for a whole segment the geometric mean of its ends' P f,
      // with no exponential.
      p.log_middle = log_density(s) + lf1 + (b + 1.0) * (mid - lf1) - shift;
      double level = scale_ != 0 ? HUGE_VAL
                     : count == 1 ? std::sqrt(p1 * f1) * std::sqrt(p2 * f2)
                                  : p1 * f1 * std::exp((b + 1.0) * (mid - lf1));
      if (!std::isfinite(level) || !(level >= std::numeric_limits<double>::min())) level = std::exp(p.log_middle);
      level *= half;
      const bool steep = std::fabs((b + 1.0) * half) > 1.0;  // only a piece of rows too close to cut
      for (int j = order / 2; j < order; ++j) {
        const double g = std::exp((b + 1.0) * half * gauss_x[j]);
        const int k = order - 1 - j;  // the node at -x_j
        p.weight[j] = steep ? gauss_w[j] * half * std::exp(p.log_middle + (b + 1.0) * half * gauss_x[j])
                            : gauss_w[j] * level * g;
        p.weight[k] = steep ? gauss_w[k] * half * std::exp(p.log_middle - (b + 1.0) * half * gauss_x[j])
                            : gauss_w[k] * level / g;
      }
    } else if (f1 > 0.0) {
      // A straight line above 0 Hz: Gauss points in ln f as well, P f
      // at them.
      double node[order];
      log_nodes(p, node);
      for (int j = 0; j < order; ++j) {
        const double density = q1 + (q2 - q1) * ((node[j] - f1) / (f2 - f1));
        p.weight[j] = gauss_w[j] * half * density * node[j];
      }
    } else {
      // From 0 Hz: one piece, its rule in f.
      p.from = f1;
      p.to = f2;
      p.log_from = -HUGE_VAL;
      p.log_to = lf2;
      const double middle = 0.5 * (p.from + p.to), h = 0.5 * (p.to - p.from);
      for (int j = 0; j < order; ++j) {
        const double v = middle + h * gauss_x[j];
        p.node[j] = v;
        p.weight[j] = gauss_w[j] * h * (q1 + (q2 - q1) * (v / f2));
      }
    }
    for (int j = 0; j < order; ++j) p.mass += p.weight[j];
    rules_.push_back(p);
  }
}

double psd_profile::log_density_bound(std::size_t s, double x, bool in_f) const {
  // |P f| within the segment where Re(ln f) <= x: for a power law
  // |e^((b+1)(u - ln f1))| = e^((b+1)(Re u - ln f1)), the largest at an
  // end of the range asked (the callers pass the end that bounds it); for a
  // line |p1 + c (e^u - f1)| |e^u| <= (|p1 - c f1| + |c| e^x) e^x.  For a
  // line from 0 Hz the variable is f itself: |p1 + c f| <= p1 + |c| x.
  const double f1 = frequency_[s], f2 = frequency_[s + 1];
  const double shift = static_cast<double>(scale_) * std::numbers::ln2;
  if (log_segment(s)) return log_density(s) + log_frequency_[s] + (exponent(s) + 1.0) * (x - log_frequency_[s]) - shift;
  const double q1 = std::ldexp(density_[s], static_cast<int>(-scale_));
  const double q2 = std::ldexp(density_[s + 1], static_cast<int>(-scale_));
  const double c = (q2 - q1) / (f2 - f1);
  if (in_f) return std::log(q1 + std::fabs(c) * x);
  return std::log(std::fabs(q1 - c * f1) + std::fabs(c) * std::exp(x)) + x;
}

namespace {

// The coefficients of the Lagrange polynomials through the Gauss points:
// l_j(t) = sum over k of lagrange[j][k] t^k.
const auto lagrange = [] {
  std::array<std::array<double, 6>, 6> c{};
  for (int j = 0; j < 6; ++j) {
    std::array<double, 7> poly{};  // the product of (t - x_i), i != j, lowest power first
    poly[0] = 1.0;
    int degree = 0;
    double scale = 1.0;
    for (int i = 0; i < 6; ++i) {
      if (i == j) continue;
      scale *= gauss_x[j] - gauss_x[i];
      for (int k = degree + 1; k > 0; --k) poly[k] = poly[k - 1] - gauss_x[i] * poly[k];
      poly[0] *= -gauss_x[i];
      ++degree;
    }
    for (int k = 0; k < 6; ++k) c[j][k] = poly[k] / scale;
  }
  return c;
}();

// The same, by power first: lagrange_by_power[k][j] = lagrange[j][k].
const auto lagrange_by_power = [] {
  std::array<std::array<double, 6>, 6> c{};
  for (int j = 0; j < 6; ++j) {
    for (int k = 0; k < 6; ++k) c[k][j] = lagrange[j][k];
  }
  return c;
}();

constexpr double binomial[6][6] = {{1, 0, 0, 0, 0, 0},  {1, 1, 0, 0, 0, 0},   {1, 2, 1, 0, 0, 0},
                                   {1, 3, 3, 1, 0, 0},  {1, 4, 6, 4, 1, 0},   {1, 5, 10, 10, 5, 1}};

}  // namespace

int psd_profile::build(std::size_t first, std::size_t last, double moment[order]) {
  // A node's rule is carried upwards as its moments, the integrals of P t^k
  // for t its own ln f mapped onto [-1, 1]: a parent's are its children's
  // moved and scaled (t_parent = alpha + sigma t_child), and its weights at
  // the Gauss points, W_j = integral of P l_j, follow from them.  The
  // lowest nodes are cells of a few pieces, their moments summed from the
  // pieces' rules directly: half the nodes of a tree down to single pieces,
  // for the cost of looking at a few pieces where a cell is opened.
  constexpr std::size_t cell_pieces = 4;
  rule r{};
  r.segment = 0;
  r.from = rules_[first].from;
  r.to = rules_[last - 1].to;
  r.log_from = rules_[first].log_from;
  r.log_to = rules_[last - 1].log_to;
  const double mid = 0.5 * (r.log_from + r.log_to), half = 0.5 * (r.log_to - r.log_from);
  for (int k = 0; k < order; ++k) moment[k] = 0.0;
  if (last - first <= cell_pieces) {
    r.cell = true;
    r.left = static_cast<int>(first);
    r.right = static_cast<int>(last - 1);
    for (std::size_t i = first; i < last; ++i) {
      const rule& p = rules_[i];
      const double piece_mid = 0.5 * (p.log_from + p.log_to);
      const double piece_half = 0.5 * (p.log_to - p.log_from);
      for (int j = 0; j < order; ++j) {
        const double t = (piece_mid + piece_half * gauss_x[j] - mid) / half;
        double term = p.weight[j];
        for (int k = 0; k < order; ++k, term *= t) moment[k] += term;
      }
    }
  } else {
    const std::size_t middle = first + (last - first) / 2;
    double below[order], above[order];
    r.left = build(first, middle, below);
    r.right = build(middle, last, above);
    for (const auto& [child, m] : {std::pair{r.left, below}, std::pair{r.right, above}}) {
      const rule& c = rules_[static_cast<std::size_t>(child)];
      const double alpha = (0.5 * (c.log_from + c.log_to) - mid) / half;
      const double sigma = (0.5 * (c.log_to - c.log_from)) / half;
      // moment_k += sum over i of C(k, i) alpha^(k-i) sigma^i m_i: written as
      // full loops with independent sums for each k, which the compiler
      // unrolls and runs side by side (a triangle of dependent sums is
      // slower than the zeros it skips).
      double scaled[order], alpha_power[order];
      scaled[0] = m[0];
      alpha_power[0] = 1.0;
      double s = 1.0;
      for (int i = 1; i < order; ++i) {
        s *= sigma;
        scaled[i] = s * m[i];
        alpha_power[i] = alpha_power[i - 1] * alpha;
      }
      for (int i = 0; i < order; ++i) {
        for (int k = 0; k < order; ++k) {
          moment[k] += binomial[k][i] * alpha_power[k >= i ? k - i : 0] * scaled[i];
        }
      }
    }
  }
  double weight[order] = {};
  for (int k = 0; k < order; ++k) {
    for (int j = 0; j < order; ++j) weight[j] += lagrange_by_power[k][j] * moment[k];
  }
  for (int j = 0; j < order; ++j) r.weight[j] = weight[j];
  r.mass = moment[0];
  log_nodes(r, r.node);
  rules_.push_back(r);
  return static_cast<int>(rules_.size() - 1);
}

struct psd_profile::walk {
  double fn, log_fn, zeta;
  // The integrand is |T|^2 P times weight(r), r = f / fn: r^power, divided
  // by 1 + 4 zeta^2 r^2 when `damped` (|T|^2 / (1 + 4 zeta^2 r^2) is the
  // relative displacement's |omega_n^2 H|^2).  1 for the mean square.
  int power = 0;
  bool damped = false;
  double weight(double r) const {
    double v = 1.0;
    for (int k = 0; k < power; ++k) v *= r;
    return damped ? v / (1.0 + 4.0 * zeta * zeta * r * r) : v;
  }
  double gain(double f) const { return transfer_power(f, fn, zeta) * weight(f / fn); }
  // A bound of |weight| continued to the box Re(ln r) <= xh, |Im ln r| <= y:
  // |r^power| = e^(power Re ln r); with c w = 4 zeta^2 r^2 at angle
  // theta = 2 Im ln r, |1 + c w| >= 1 where cos theta >= 0 and >= |sin theta|
  // elsewhere.
  double weight_bound(double xh, double y) const {
    double v = power == 0 ? 1.0 : std::exp(power * xh);
    if (damped) {
      const double theta = 2.0 * y;
      if (theta >= std::numbers::pi) return HUGE_VAL;
      if (theta > 0.5 * std::numbers::pi) v /= std::sin(theta);
    }
    return v;
  }
  // The same over the disc |r| <= r_reach (a piece from 0 Hz, in f).
  double disc_weight_bound(double r_reach) const {
    double v = 1.0;
    for (int k = 0; k < power; ++k) v *= r_reach;
    if (damped) {
      const double c = 4.0 * zeta * zeta * r_reach * r_reach;
      if (!(c < 1.0)) return HUGE_VAL;
      v /= 1.0 - c;
    }
    return v;
  }
  // Its least over [r1, r2]: at an end (r^power over 1 + c r^2 is monotonic
  // or rises to one peak and falls).
  double least_weight(double r1, double r2) const { return std::min(weight(r1), weight(r2)); }
  double half_angle;        // of the poles of |T|^2 in ln f: asin(zeta)
  // The budget of error is shared over ln f by about dx / (|x| + zeta),
  // x = ln(f / fn): more of it near the resonance, where |T|^2 needs narrow
  // rules, than far out, where it is smooth.  per_measure: the budget for
  // a unit of that measure.
  double per_measure = 0.0;
  double measure(double log_f) const {
    // Any rising function serves: the shares of a cut add up to the
    // whole's exactly.  log2(1 + |x| / zeta) by a broken line.
    const double x = log_f - log_fn;
    return std::copysign(broken_log2(1.0 + std::fabs(x) / zeta), x);
  }
  double budget(double log_from, double log_to) const {
    return per_measure * (measure(log_to) - measure(log_from));
  }
};

double psd_profile::lower_bound(int index, const walk& w) const {
  // The integral of P |T|^2 over a range is at least the integral of P
  // times the least |T|^2 there, which is at an end (|T|^2 rises to its
  // peak and falls after it).  Nodes are opened down to a width of 1 in
  // ln f (|T|^2 changes by e^4 at most across one far from the peak), and
  // around the peak down to zeta.
  const rule& r = rules_[static_cast<std::size_t>(index)];
  const double width = r.log_to - r.log_from;
  const double distance = std::max({0.0, r.log_from - w.log_fn, w.log_fn - r.log_to});
  if (r.left >= 0 && (width > 1.0 || (distance < width && width > w.zeta))) {
    if (!r.cell) return lower_bound(r.left, w) + lower_bound(r.right, w);
    double sum = 0.0;
    for (int i = r.left; i <= r.right; ++i) sum += lower_bound(i, w);
    return sum;
  }
  const double low = r.from > 0.0 ? transfer_power_exact(r.from / w.fn, w.zeta) : 1.0;
  return r.mass * std::min(low, transfer_power_exact(r.to / w.fn, w.zeta)) *
         w.least_weight(r.from / w.fn, r.to / w.fn);
}

double psd_profile::integrate(std::size_t s, double a, double b_end, const walk& w, double budget,
                              int depth) const {
  const double f1 = frequency_[s], f2 = frequency_[s + 1];
  const bool log = log_segment(s);
  const double q1 = std::ldexp(density_[s], static_cast<int>(-scale_));
  const double q2 = std::ldexp(density_[s + 1], static_cast<int>(-scale_));
  bool bounded = false;
  if (a <= 0.0) {
    // From 0 Hz, in f: within |f| <= R fn, R < 1, |w - w_k| >= 1 - R^2.
    const double half = 0.5 * b_end;
    // An ellipse reaching half way from the interval's end to fn.
    if (const ellipse* e = ellipse_within(0.5 * (1.0 + w.fn / half) - 1.0)) {
      const double reach = half * (1.0 + e->a), r = reach / w.fn;
      const double gain = (1.0 + 4.0 * w.zeta * w.zeta * r * r) / ((1.0 - r * r) * (1.0 - r * r));
      bounded = r < 1.0 && e->gauss * half * std::exp(log_density_bound(s, reach, true)) * gain *
                               w.disc_weight_bound(r) <= budget;
    }
    if (bounded) {
      double sum = 0.0;
      for (int j = 0; j < order; ++j) {
        const double f = half + half * gauss_x[j];
        sum += gauss_w[j] * (q1 + (q2 - q1) * (f / f2)) * w.gain(f);
      }
      return sum * half;
    }
  } else {
    const double log_a = std::log(a), log_b = std::log(b_end);
    const double half = 0.5 * (log_b - log_a), centre = 0.5 * (log_a + log_b);
    const double b = log ? exponent(s) : 0.0;
    const double x = centre - w.log_fn;
    for (const ellipse* e : ellipses_for(x, half, w.half_angle)) {
      if (e == nullptr || bounded) continue;
      const double reach = e->a * half;
      const double gain = gain_bound(x - reach, x + reach, e->b * half, w.zeta, w.half_angle);
      // A power law falling with f is largest at the lower end.
      const double end = log && b + 1.0 < 0.0 ? centre - reach : centre + reach;
      bounded = e->gauss * half * std::exp(log_density_bound(s, end)) * gain *
                    w.weight_bound(x + reach, e->b * half) <= budget;
    }
    if (bounded) {
      const double shift = static_cast<double>(scale_) * std::numbers::ln2;
      const double start = log ? log_density(s) + log_frequency_[s] - shift : 0.0;
      double sum = 0.0;
      for (int j = 0; j < order; ++j) {
        const double v = centre + half * gauss_x[j];
        const double f = std::exp(v);
        const double density_f = log ? std::exp(start + (b + 1.0) * (v - log_frequency_[s]))
                                     : (q1 + (q2 - q1) * ((f - f1) / (f2 - f1))) * f;
        sum += gauss_w[j] * density_f * w.gain(f);
      }
      return sum * half;
    }
  }
  const double middle = a > 0.0 ? std::sqrt(a) * std::sqrt(b_end) : 0.5 * b_end;
  if (depth >= 160 || !(middle > a && middle < b_end)) {
    char where[64];
    std::snprintf(where, sizeof where, "%.9g Hz", a);
    throw std::domain_error(std::string("the response integral cannot be bounded to 1e-7 near ") + where +
                            " (rows too close for a double to cut between them)");
  }
  // A part from 0 Hz halves its budget; others share it by the measure.
  double below = 0.5 * budget;
  if (a > 0.0) {
    const double whole = w.measure(std::log(b_end)) - w.measure(std::log(a));
    below = whole > 0.0 ? budget * ((w.measure(std::log(middle)) - w.measure(std::log(a))) / whole) : 0.5 * budget;
  }
  return integrate(s, a, middle, w, below, depth + 1) + integrate(s, middle, b_end, w, budget - below, depth + 1);
}

void psd_profile::log_nodes(const rule& r, double node[order]) {
  // e^(mid +- half x_j) in pairs around the middle.
  const double centre = std::sqrt(r.from) * std::sqrt(r.to), half = 0.5 * (r.log_to - r.log_from);
  for (int j = order / 2; j < order; ++j) {
    const double e = std::exp(half * gauss_x[j]);
    node[j] = centre * e;
    node[order - 1 - j] = centre / e;
  }
}

double psd_profile::visit(int index, const walk& w) const {
  const rule& r = rules_[static_cast<std::size_t>(index)];
  const double half = 0.5 * (r.log_to - r.log_from);
  const double budget = w.budget(r.log_from, r.log_to);
  const double x = 0.5 * (r.log_from + r.log_to) - w.log_fn;
  bool taken = r.mass == 0.0;
  if (!taken && r.left >= 0) {
    // The product rule: the error is at most the integral of P times the
    // interpolation's, plus the rounding of weights formed from moments
    // (some 1e-14 of the mass times the largest |T|^2 on the node, which
    // the bound over the ellipse holds too).
    for (const ellipse* e : ellipses_for(x, half, w.half_angle)) {
      if (e == nullptr || taken) continue;
      const double gain = gain_bound(x - e->a * half, x + e->a * half, e->b * half, w.zeta, w.half_angle);
      taken = (e->product + 1e-13) * r.mass * gain * w.weight_bound(x + e->a * half, e->b * half) <= budget;
    }
  } else if (!taken) {
    // A piece's Gauss rule.
    const bool falling = log_segment(r.segment) && exponent(r.segment) + 1.0 < 0.0;
    for (const ellipse* e : ellipses_for(x, half, w.half_angle)) {
      if (e == nullptr || taken) continue;
      const double reach = e->a * half;
      const double gain = gain_bound(x - reach, x + reach, e->b * half, w.zeta, w.half_angle);
      const double end = x + w.log_fn + (falling ? -reach : reach);
      taken = e->gauss * half * std::exp(log_density_bound(r.segment, end)) * gain *
              w.weight_bound(x + reach, e->b * half) <= budget;
    }
  }
  if (taken) {
    double local[order];
    const bool made_here = r.left < 0;
    if (made_here) log_nodes(r, local);
    const double* node = made_here ? local : r.node;
    double sum = 0.0;
    for (int j = 0; j < order; ++j) sum += r.weight[j] * w.gain(node[j]);
    return sum;
  }
  if (r.left < 0) return integrate(r.segment, r.from, r.to, w, budget, 0);
  double sum = 0.0;
  if (r.cell) {
    for (int i = r.left; i <= r.right; ++i) sum += visit(i, w);
    return sum;
  }
  return visit(r.left, w) + visit(r.right, w);
}

wide_value psd_profile::response_mean_square_wide(double fn, double zeta) const {
  return response_moment_wide(fn, zeta, 0, false);
}

wide_value psd_profile::response_moment_wide(double fn, double zeta, int power, bool damped) const {
  if (unresolved_ >= 0) {
    const std::size_t s = static_cast<std::size_t>(unresolved_);
    char rows[96];
    std::snprintf(rows, sizeof rows, "rows at %.17g and %.17g Hz", frequency_[s], frequency_[s + 1]);
    throw std::domain_error(std::string(rows) +
                            " are too close for the response integral (ln f of a double cannot cut between them)");
  }
  walk w;
  w.fn = fn;
  w.log_fn = std::log(fn);
  w.zeta = zeta;
  w.half_angle = std::asin(std::min(zeta, 1.0));
  w.power = power;
  w.damped = damped;
  // The budget: the accuracy times a lower bound of the integral, shared by
  // the walk's measure over the tree, and half of it for a piece from 0 Hz.
  double lower = 0.0;
  for (std::size_t i = 0; i < first_tree_piece_; ++i) {
    lower += rules_[i].mass * std::min(1.0, transfer_power_exact(rules_[i].to / fn, zeta)) *
             w.least_weight(rules_[i].from / fn, rules_[i].to / fn);
  }
  if (root_ >= 0) lower += lower_bound(root_, w);
  const double budget = accuracy * lower * (1.0 - 1e-9);
  const double share = first_tree_piece_ > 0 ? 0.5 : 1.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < first_tree_piece_; ++i) {
    const rule& p = rules_[i];
    sum += integrate(p.segment, p.from, p.to, w, (1.0 - share) * budget, 0);
  }
  if (root_ >= 0) {
    const rule& r = rules_[static_cast<std::size_t>(root_)];
    w.per_measure = share * budget / (w.measure(r.log_to) - w.measure(r.log_from));
    sum += visit(root_, w);
  }
  return {sum, scale_};
}

double miles_grms(double fn, double damping_ratio, double density_at_fn) {
  const double q = 1.0 / (2.0 * damping_ratio);
  const double square = std::numbers::pi / 2.0 * fn * q * density_at_fn;
  if (std::isfinite(square) && (square >= std::numeric_limits<double>::min() || square == 0.0)) {
    return std::sqrt(square);
  }
  // A density near the ends of the doubles: the two roots apart.
  return std::sqrt(std::numbers::pi / 2.0 * fn * q) * std::sqrt(density_at_fn);
}

namespace {
constexpr double euler_gamma = 0.5772156649015329;
}

double fewest_peak_cycles() { return std::exp(euler_gamma / 2.0); }

double expected_peak_factor(double cycles) {
  if (!(cycles >= fewest_peak_cycles())) return std::numeric_limits<double>::quiet_NaN();
  const double l = std::sqrt(2.0 * std::log(cycles));
  return l + euler_gamma / l;
}

}  // namespace ondrel::tools
