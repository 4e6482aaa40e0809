#include "tools/analysis/random_vibration.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// Whether |T|^2 is smooth enough over [from, to] for a 6-node rule.  |T|^2
// of r = e^u has its poles near u = +-j zeta: over a stretch of ln f no wider
// than its distance from ln fn plus half the half-power half-width zeta, the
// poles lie outside the ellipse of convergence 4 half-widths out, and the
// degree-5 interpolation errs by about 4^-6 of the part at worst (1e-5 near
// the resonance's top, where the stretch is narrowest beside zeta; much less
// farther out).  A stretch from 0 Hz is smooth in f up to half of fn.
bool smooth_enough(double from, double log_from, double log_to, double fn, double log_fn,
                   double zeta) {
  if (from <= 0.0) return log_to <= std::log(0.5 * fn);
  const double distance = std::max({0.0, log_from - log_fn, log_fn - log_to});
  return log_to - log_from <= distance + 0.5 * zeta;
}

}  // namespace

double transfer_power(double f, double fn, double damping_ratio) {
  // The response program's transfer value: its frequency is a 32-bit float
  // and its two parts are rounded to 32 bits, so |T|^2 carries a relative
  // error of about 2^-23 from the parts, and the frequency's rounding (a
  // relative 2^-24 at most) moves r by as much, which changes |T|^2 by up to
  // 2^-24 / zeta relatively at the steepest point of the resonance: 6e-7 at
  // Q = 10, 3e-5 at Q = 250.  Summed over a resonance these errors mostly
  // cancel: response GRMS values agree with a 2-million-point integral in
  // double to about 1e-6 at Q = 10 and at Q = 250 (the tests hold them to
  // 1e-4 for Q from 2 to 50), far inside the 0.1 % asked of a response GRMS,
  // so the response program's own transfer function is used as it is.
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
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) add_pieces(s);
  // The tree over the pieces from above 0 Hz (ln f is their variable).
  const std::size_t pieces = rules_.size();
  while (first_tree_piece_ < pieces && !(rules_[first_tree_piece_].from > 0.0)) ++first_tree_piece_;
  if (first_tree_piece_ < pieces) {
    rules_.reserve(2 * pieces);  // the references build() holds stay valid
    root_ = build(first_tree_piece_, pieces);
  }
}

double psd_profile::exponent(std::size_t s) const {
  // Ratios first: rows close together lose nothing to the difference of
  // two nearly equal logarithms.
  return std::log(density_[s + 1] / density_[s]) / std::log(frequency_[s + 1] / frequency_[s]);
}

bool psd_profile::log_segment(std::size_t s) const {
  return !linear_ && frequency_[s] > 0.0 && density_[s] > 0.0 && density_[s + 1] > 0.0;
}

std::size_t psd_profile::segment_of(double f) const {
  const auto above = std::upper_bound(frequency_.begin(), frequency_.end(), f);
  const std::size_t i = static_cast<std::size_t>(above - frequency_.begin());
  return std::min(i == 0 ? 0 : i - 1, frequency_.size() - 2);
}

namespace {

// The density inside segment [f1, f2] from p1 to p2, on log-log or linear
// axes; the exponent b of the power law is passed in, made once.
double segment_density(double f, double f1, double f2, double p1, double p2, bool log, double b) {
  if (log) return p1 * std::exp(b * std::log(f / f1));
  return p1 + (p2 - p1) * ((f - f1) / (f2 - f1));
}


}  // namespace

double psd_profile::at(double f) const {
  if (!(f >= lowest() && f <= highest())) return 0.0;
  if (f == highest()) return density_.back();
  const std::size_t s = segment_of(f);
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  return segment_density(f, f1, f2, p1, p2, log, log ? exponent(s) : 0.0);
}

double psd_profile::mean_square() const {
  double sum = 0.0;
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) {
    const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
    if (log_segment(s)) {
      // P = p1 (f/f1)^b: the integral is p1 f1 ((f2/f1)^(b+1) - 1) / (b + 1),
      // written as p1 f1 L (e^x - 1) / x with L = ln(f2/f1), x = (b + 1) L,
      // which at b = -1 (x = 0) is p1 f1 L, and near it loses nothing.
      const double l = std::log(f2 / f1);
      const double x = (exponent(s) + 1.0) * l;
      sum += p1 * f1 * l * (x == 0.0 ? 1.0 : std::expm1(x) / x);
    } else {
      sum += 0.5 * (p1 + p2) * (f2 - f1);
    }
  }
  return sum;
}

double psd_profile::grms() const { return std::sqrt(mean_square()); }

void psd_profile::add_pieces(std::size_t s) {
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  const double lf1 = log_frequency_[s], lf2 = log_frequency_[s + 1];
  const double b = log ? exponent(s) : 0.0;
  // Pieces of equal width in ln f for a power law, in f for a straight line;
  // a straight line from 0 Hz is one piece (smooth_enough opens it).
  std::size_t count = 1;
  if (log) {
    const double l = lf2 - lf1;
    count = static_cast<std::size_t>(std::ceil(std::max(l / widest_log_piece, std::fabs(b + 1.0) * l)));
  } else if (f1 > 0.0) {
    count = static_cast<std::size_t>(std::ceil((lf2 - lf1) / widest_log_piece));
  }
  count = std::clamp<std::size_t>(count, 1, 1 << 20);
  for (std::size_t i = 0; i < count; ++i) {
    rule p;
    p.segment = s;
    const double t0 = static_cast<double>(i) / static_cast<double>(count);
    const double t1 = static_cast<double>(i + 1) / static_cast<double>(count);
    if (log) {
      // In ln f the integrand is P(f) f = p1 f1 e^((b+1)(v - ln f1)): df = f d(ln f).
      p.log_from = i == 0 ? lf1 : lf1 + t0 * (lf2 - lf1);
      p.log_to = i + 1 == count ? lf2 : lf1 + t1 * (lf2 - lf1);
      p.from = i == 0 ? f1 : std::exp(p.log_from);
      p.to = i + 1 == count ? f2 : std::exp(p.log_to);
      const double mid = 0.5 * (p.log_from + p.log_to), half = 0.5 * (p.log_to - p.log_from);
      // The nodes e^(mid + half x_j) and densities as products of a few
      // exponentials: the rule's points stand in pairs +-x_j.
      const double centre = std::sqrt(p.from) * std::sqrt(p.to);
      const double level = half * p1 * f1 * std::exp((b + 1.0) * (mid - lf1));
      for (int j = order / 2; j < order; ++j) {
        const double e = std::exp(half * gauss_x[j]), g = std::exp((b + 1.0) * half * gauss_x[j]);
        const int k = order - 1 - j;  // the node at -x_j
        p.log_node[j] = mid + half * gauss_x[j];
        p.log_node[k] = mid + half * gauss_x[k];
        p.node[j] = centre * e;
        p.node[k] = centre / e;
        p.weight[j] = gauss_w[j] * level * g;
        p.weight[k] = gauss_w[k] * level / g;
      }
    } else {
      p.from = f1 + t0 * (f2 - f1);
      p.to = i + 1 == count ? f2 : f1 + t1 * (f2 - f1);
      p.log_from = p.from > 0.0 ? std::log(p.from) : -HUGE_VAL;
      p.log_to = std::log(p.to);
      const double mid = 0.5 * (p.from + p.to), half = 0.5 * (p.to - p.from);
      for (int j = 0; j < order; ++j) {
        const double v = mid + half * gauss_x[j];
        p.node[j] = v;
        p.log_node[j] = std::log(v);
        p.weight[j] = gauss_w[j] * half * segment_density(v, f1, f2, p1, p2, false, 0.0);
      }
    }
    rules_.push_back(p);
  }
}

int psd_profile::build(std::size_t first, std::size_t last) {
  if (last - first == 1) return static_cast<int>(first);  // a piece is a leaf
  const std::size_t middle = first + (last - first) / 2;
  const int left = build(first, middle);
  const int right = build(middle, last);
  rule r;
  r.segment = 0;
  r.left = left;
  r.right = right;
  r.from = rules_[static_cast<std::size_t>(left)].from;
  r.to = rules_[static_cast<std::size_t>(right)].to;
  r.log_from = rules_[static_cast<std::size_t>(left)].log_from;
  r.log_to = rules_[static_cast<std::size_t>(right)].log_to;
  const double mid = 0.5 * (r.log_from + r.log_to), half = 0.5 * (r.log_to - r.log_from);
  for (int j = 0; j < order; ++j) {
    r.log_node[j] = mid + half * gauss_x[j];
    r.node[j] = std::exp(r.log_node[j]);
    r.weight[j] = 0.0;
  }
  // W_j = integral of P l_j: the children's rules integrate P times any
  // polynomial of degree 5 in ln f, l_j among them.  l_j(t) is the product
  // of (t - x_i) over i != j, times a constant of the Gauss points.
  static const auto scale = [] {
    std::array<double, order> c{};
    for (int j = 0; j < order; ++j) {
      double d = 1.0;
      for (int i = 0; i < order; ++i) {
        if (i != j) d *= gauss_x[j] - gauss_x[i];
      }
      c[j] = 1.0 / d;
    }
    return c;
  }();
  for (const int child : {left, right}) {
    const rule& c = rules_[static_cast<std::size_t>(child)];
    for (int k = 0; k < order; ++k) {
      const double t = (c.log_node[k] - mid) / half;
      double below[order + 1], above[order + 1];  // products of (t - x_i) for i < j, i > j
      below[0] = 1.0;
      above[order] = 1.0;
      for (int i = 0; i < order; ++i) below[i + 1] = below[i] * (t - gauss_x[i]);
      for (int i = order - 1; i >= 0; --i) above[i] = above[i + 1] * (t - gauss_x[i]);
      for (int j = 0; j < order; ++j) r.weight[j] += c.weight[k] * scale[j] * below[j] * above[j + 1];
    }
  }
  rules_.push_back(r);
  return static_cast<int>(rules_.size() - 1);
}

double psd_profile::integrate(std::size_t s, double a, double b_end, double fn, double log_fn,
                              double zeta, int depth) const {
  const double log_a = a > 0.0 ? std::log(a) : -HUGE_VAL, log_b = std::log(b_end);
  if (depth < 200 && !smooth_enough(a, log_a, log_b, fn, log_fn, zeta)) {
    const double middle = a > 0.0 ? std::sqrt(a) * std::sqrt(b_end) : 0.5 * b_end;
    return integrate(s, a, middle, fn, log_fn, zeta, depth + 1) +
           integrate(s, middle, b_end, fn, log_fn, zeta, depth + 1);
  }
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  const double b = log ? exponent(s) : 0.0;
  const double from = log ? log_a : a, to = log ? log_b : b_end;
  const double mid = 0.5 * (from + to), half = 0.5 * (to - from);
  double sum = 0.0;
  for (int j = 0; j < order; ++j) {
    const double v = mid + half * gauss_x[j];
    const double f = log ? std::exp(v) : v;
    sum += gauss_w[j] * segment_density(f, f1, f2, p1, p2, log, b) * (log ? f : 1.0) *
           transfer_power(f, fn, zeta);
  }
  return sum * half;
}

double psd_profile::visit(int index, double fn, double log_fn, double zeta) const {
  const rule& r = rules_[static_cast<std::size_t>(index)];
  if (smooth_enough(r.from, r.log_from, r.log_to, fn, log_fn, zeta)) {
    double sum = 0.0;
    for (int j = 0; j < order; ++j) sum += r.weight[j] * transfer_power(r.node[j], fn, zeta);
    return sum;
  }
  if (r.left < 0) return integrate(r.segment, r.from, r.to, fn, log_fn, zeta, 0);
  return visit(r.left, fn, log_fn, zeta) + visit(r.right, fn, log_fn, zeta);
}

double psd_profile::response_mean_square(double fn, double zeta) const {
  const double log_fn = std::log(fn);
  double sum = 0.0;
  for (std::size_t i = 0; i < first_tree_piece_; ++i) {
    const rule& p = rules_[i];
    sum += integrate(p.segment, p.from, p.to, fn, log_fn, zeta, 0);
  }
  if (root_ >= 0) sum += visit(root_, fn, log_fn, zeta);
  return sum;
}

double miles_grms(double fn, double damping_ratio, double density_at_fn) {
  const double q = 1.0 / (2.0 * damping_ratio);
  return std::sqrt(std::numbers::pi / 2.0 * fn * q * density_at_fn);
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
