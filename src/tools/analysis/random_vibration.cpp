#include "tools/analysis/random_vibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "response/transfer.h"

namespace ondrel::tools {
namespace {

// Gauss-Legendre rules on [-1, 1]: the positive nodes and their weights.
constexpr double gauss8_x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                0.9602898564975363};
constexpr double gauss8_w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                0.1012285362903763};
constexpr double gauss4_x[2] = {0.3399810435848563, 0.8611363115940526};
constexpr double gauss4_w[2] = {0.6521451548625461, 0.3478548451374538};

// The widest piece of a power-law segment, in ln f: a quarter of an octave,
// and no more than a change of e in P f (the integrand in ln f) across it,
// so that the 8-point rule integrates the power law to about 1e-12 and the
// 4-point rule to about 1e-8.
constexpr double widest_log_piece = std::numbers::ln2 / 4.0;

// Each piece is integrated by the 4-point rule when its width is at most
// this fraction of its distance from the resonance (plus the half-power
// half-width zeta fn): |T|^2's nearest poles are then far enough for an
// error of about 1e-9 of the piece, and by the 8-point rule otherwise.
constexpr double narrow_piece = 0.2;

}  // namespace

double transfer_power(double f, double fn, double damping_ratio) {
  // The response program's transfer value: its frequency is a 32-bit float
  // and its two parts are rounded to 32 bits, so |T|^2 carries a relative
  // error of about 2^-23 from the parts, and the frequency's rounding (a
  // relative 2^-24 at most) moves r by as much, which changes |T|^2 by up to
  // 2^-24 / zeta relatively at the steepest point of the resonance: 6e-7 at
  // Q = 10, 3e-5 at Q = 250.  Summed over a resonance these errors partly
  // cancel; the integral stays within 1e-5 of the exact one for Q up to
  // 250 (and the tests hold it to 1e-4 of a fine-grid integral), far inside
  // the 0.1 % asked of a response GRMS.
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
  for (std::size_t s = 0; s + 1 < frequency_.size(); ++s) add_pieces(s);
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

double power_exponent(double f1, double f2, double p1, double p2) {
  return std::log(p2 / p1) / std::log(f2 / f1);
}

}  // namespace

double psd_profile::at(double f) const {
  if (!(f >= lowest() && f <= highest())) return 0.0;
  if (f == highest()) return density_.back();
  const std::size_t s = segment_of(f);
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  return segment_density(f, f1, f2, p1, p2, log, log ? power_exponent(f1, f2, p1, p2) : 0.0);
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
      const double x = (power_exponent(f1, f2, p1, p2) + 1.0) * l;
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
  const double b = log ? power_exponent(f1, f2, p1, p2) : 0.0;
  // Pieces of equal width in ln f for a power law; in f for a straight line
  // (exact for the density itself; the pieces only keep the rules' nodes
  // close enough for |T|^2 away from the resonance).
  std::size_t count = 1;
  if (log) {
    const double l = std::log(f2 / f1);
    count = static_cast<std::size_t>(
        std::ceil(std::max(l / widest_log_piece, std::fabs(b + 1.0) * l)));
  } else if (f1 > 0.0) {
    count = static_cast<std::size_t>(std::ceil(std::log(f2 / f1) / widest_log_piece));
  }
  count = std::clamp<std::size_t>(count, 1, 1 << 20);
  for (std::size_t i = 0; i < count; ++i) {
    piece p;
    const double t0 = static_cast<double>(i) / static_cast<double>(count);
    const double t1 = static_cast<double>(i + 1) / static_cast<double>(count);
    p.log = log;
    double from, to;  // in the integration variable
    if (log) {
      from = std::log(f1) + t0 * std::log(f2 / f1);
      to = std::log(f1) + t1 * std::log(f2 / f1);
      p.from = i == 0 ? f1 : std::exp(from);
      p.to = i + 1 == count ? f2 : std::exp(to);
    } else {
      from = f1 + t0 * (f2 - f1);
      to = i + 1 == count ? f2 : f1 + t1 * (f2 - f1);
      p.from = from;
      p.to = to;
    }
    const double mid = 0.5 * (from + to), half = 0.5 * (to - from);
    const auto set = [&](double x, double w, double& node, double& weighted) {
      const double v = mid + half * x;
      const double f = log ? std::exp(v) : v;
      node = f;
      // In ln f the integrand is P(f) f: df = f d(ln f).
      weighted = w * half * segment_density(f, f1, f2, p1, p2, log, b) * (log ? f : 1.0);
    };
    for (int j = 0; j < 4; ++j) {
      set(-gauss8_x[j], gauss8_w[j], p.node[2 * j], p.weighted[2 * j]);
      set(gauss8_x[j], gauss8_w[j], p.node[2 * j + 1], p.weighted[2 * j + 1]);
    }
    for (int j = 0; j < 2; ++j) {
      set(-gauss4_x[j], gauss4_w[j], p.node4[2 * j], p.weighted4[2 * j]);
      set(gauss4_x[j], gauss4_w[j], p.node4[2 * j + 1], p.weighted4[2 * j + 1]);
    }
    pieces_.push_back(p);
    piece_segment_.push_back(s);
  }
}

double psd_profile::integrate(std::size_t s, double a, double b_end, double fn, double zeta) const {
  const double f1 = frequency_[s], f2 = frequency_[s + 1], p1 = density_[s], p2 = density_[s + 1];
  const bool log = log_segment(s);
  const double b = log ? power_exponent(f1, f2, p1, p2) : 0.0;
  const double from = log ? std::log(a) : a, to = log ? std::log(b_end) : b_end;
  const double mid = 0.5 * (from + to), half = 0.5 * (to - from);
  double sum = 0.0;
  for (int j = 0; j < 4; ++j) {
    for (const double x : {-gauss8_x[j], gauss8_x[j]}) {
      const double v = mid + half * x;
      const double f = log ? std::exp(v) : v;
      sum += gauss8_w[j] * segment_density(f, f1, f2, p1, p2, log, b) * (log ? f : 1.0) *
             transfer_power(f, fn, zeta);
    }
  }
  return sum * half;
}

double psd_profile::response_mean_square(double fn, double zeta) const {
  // Points that cut the axis into stretches on which |T|^2 is smooth enough
  // for the 8-point rule: fn, and fn (1 +- zeta 2^k) from an eighth of the
  // half-power half-width outwards, each stretch as far from fn as it is
  // wide or farther.  Below fn they stop before 0; above, past the last row.
  std::vector<double> cuts;
  const double lo = lowest(), hi = highest();
  const auto keep = [&](double f) {
    if (f > lo && f < hi) cuts.push_back(f);
  };
  keep(fn);
  for (double step = zeta / 8.0; step < 1.0; step *= 2.0) keep(fn * (1.0 - step));
  for (double step = zeta / 8.0; fn * (1.0 + step) < hi; step *= 2.0) keep(fn * (1.0 + step));
  std::sort(cuts.begin(), cuts.end());

  double sum = 0.0;
  std::size_t c = 0;  // the first cut above the current piece's start
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const piece& p = pieces_[i];
    while (c < cuts.size() && cuts[c] <= p.from) ++c;
    if (c == cuts.size() || cuts[c] >= p.to) {
      // No cut inside: the rule made for the piece.
      const double distance = std::min(std::fabs(p.from - fn), std::fabs(p.to - fn));
      if (p.to - p.from <= narrow_piece * (distance + zeta * fn)) {
        for (int j = 0; j < 4; ++j) sum += p.weighted4[j] * transfer_power(p.node4[j], fn, zeta);
      } else {
        for (int j = 0; j < 8; ++j) sum += p.weighted[j] * transfer_power(p.node[j], fn, zeta);
      }
      continue;
    }
    double a = p.from;
    for (; c < cuts.size() && cuts[c] < p.to; ++c) {
      sum += integrate(piece_segment_[i], a, cuts[c], fn, zeta);
      a = cuts[c];
    }
    sum += integrate(piece_segment_[i], a, p.to, fn, zeta);
  }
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
