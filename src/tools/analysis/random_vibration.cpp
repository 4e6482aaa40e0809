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
  // The pieces and the tree's nodes above them in one block, sized first:
  // growing it would copy it and touch fresh memory again, which costs as
  // much as forming the rules.
  std::vector<std::size_t> counts(frequency_.size() - 1);
  std::vector<double> exponents(frequency_.size() - 1);
  std::size_t pieces = 0;
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) {
    exponents[s] = log_segment(s) ? exponent(s) : 0.0;
    counts[s] = piece_count(s, exponents[s]);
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

double table_mean_square(const std::vector<double>& frequency, const std::vector<double>& density,
                         bool linear) {
  if (frequency.size() < 2 || frequency.size() != density.size()) {
    throw std::invalid_argument("a density needs two rows at least");
  }
  double sum = 0.0;
  for (std::size_t s = 0; s + 1 < frequency.size(); ++s) {
    const double f1 = frequency[s], f2 = frequency[s + 1], p1 = density[s], p2 = density[s + 1];
    if (!std::isfinite(f1) || !std::isfinite(f2) || !std::isfinite(p1) || !std::isfinite(p2) ||
        f1 < 0.0 || p1 < 0.0 || p2 < 0.0 || !(f2 > f1)) {
      throw std::invalid_argument("frequencies increasing and densities not negative");
    }
    if (!linear && f1 > 0.0 && p1 > 0.0 && p2 > 0.0) {
      // P = p1 (f/f1)^b: the integral is p1 f1 ((f2/f1)^(b+1) - 1) / (b + 1),
      // written as p1 f1 L (e^x - 1) / x with L = ln(f2/f1), x = (b + 1) L,
      // which at b = -1 (x = 0) is p1 f1 L, and near it loses nothing.  The
      // exponent from ratios first, as psd_profile takes it: rows close
      // together lose nothing to the difference of two nearly equal
      // logarithms.
      const double l = std::log(f2 / f1);
      const double x = (std::log(p2 / p1) / l + 1.0) * l;
      sum += p1 * f1 * l * (x == 0.0 ? 1.0 : std::expm1(x) / x);
    } else {
      sum += 0.5 * (p1 + p2) * (f2 - f1);
    }
  }
  return sum;
}

double table_grms(const std::vector<double>& frequency, const std::vector<double>& density,
                  bool linear) {
  return std::sqrt(table_mean_square(frequency, density, linear));
}

double psd_profile::mean_square() const { return table_mean_square(frequency_, density_, linear_); }

double psd_profile::grms() const { return std::sqrt(mean_square()); }

std::size_t psd_profile::piece_count(std::size_t s, double b) const {
  // Pieces of equal width in ln f for a power law, in f for a straight line;
  // a straight line from 0 Hz is one piece (smooth_enough opens it).
  const double lf1 = log_frequency_[s], lf2 = log_frequency_[s + 1];
  std::size_t count = 1;
  if (log_segment(s)) {
    const double l = lf2 - lf1;
    count = static_cast<std::size_t>(std::ceil(std::max(l / widest_log_piece, std::fabs(b + 1.0) * l)));
  } else if (frequency_[s] > 0.0) {
    count = static_cast<std::size_t>(std::ceil((lf2 - lf1) / widest_log_piece));
  }
  return std::clamp<std::size_t>(count, 1, 1 << 20);
}

void psd_profile::add_pieces(std::size_t s, double b, std::size_t count) {
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  const double lf1 = log_frequency_[s], lf2 = log_frequency_[s + 1];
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
      // The densities as products of a few exponentials: the rule's points
      // stand in pairs +-x_j.  The nodes' frequencies are left to the walks
      // that accept the piece (log_nodes): few pieces of a fine table are.
      // P f at the middle in ln f: for a whole segment the geometric mean
      // of its ends' P f, with no exponential.
      const double level =
          half * (count == 1 ? std::sqrt(p1 * f1) * std::sqrt(p2 * f2)
                             : p1 * f1 * std::exp((b + 1.0) * (mid - lf1)));
      for (int j = order / 2; j < order; ++j) {
        const double g = std::exp((b + 1.0) * half * gauss_x[j]);
        const int k = order - 1 - j;  // the node at -x_j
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
        p.weight[j] = gauss_w[j] * half * segment_density(v, f1, f2, p1, p2, false, 0.0);
      }
    }
    rules_.push_back(p);
  }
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
  rule r;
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
      const bool log = log_segment(p.segment);
      const double piece_mid = 0.5 * (p.log_from + p.log_to);
      const double piece_half = 0.5 * (p.log_to - p.log_from);
      for (int j = 0; j < order; ++j) {
        // A straight line's nodes are Gauss points in f, not in ln f.
        const double u = log ? piece_mid + piece_half * gauss_x[j] : std::log(p.node[j]);
        const double t = (u - mid) / half;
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
  log_nodes(r, r.node);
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

void psd_profile::log_nodes(const rule& r, double node[order]) {
  // e^(mid +- half x_j) in pairs around the middle.
  const double centre = std::sqrt(r.from) * std::sqrt(r.to), half = 0.5 * (r.log_to - r.log_from);
  for (int j = order / 2; j < order; ++j) {
    const double e = std::exp(half * gauss_x[j]);
    node[j] = centre * e;
    node[order - 1 - j] = centre / e;
  }
}

double psd_profile::visit(int index, double fn, double log_fn, double zeta) const {
  const rule& r = rules_[static_cast<std::size_t>(index)];
  if (smooth_enough(r.from, r.log_from, r.log_to, fn, log_fn, zeta)) {
    double local[order];
    const bool made_here = r.left < 0 && log_segment(r.segment);
    if (made_here) log_nodes(r, local);
    const double* node = made_here ? local : r.node;
    double sum = 0.0;
    for (int j = 0; j < order; ++j) sum += r.weight[j] * transfer_power(node[j], fn, zeta);
    return sum;
  }
  if (r.left < 0) return integrate(r.segment, r.from, r.to, fn, log_fn, zeta, 0);
  double sum = 0.0;
  if (r.cell) {
    for (int i = r.left; i <= r.right; ++i) sum += visit(i, fn, log_fn, zeta);
    return sum;
  }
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
