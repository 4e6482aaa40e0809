/*
 * Computes fatigue damage two ways. For counted cycles, a running Miner sum per Basquin slope is
 * kept relative to the largest amplitude seen so far, so terms stay in [0, 1] and the total is
 * read out through logarithms. For a response PSD, psd_response_moments integrates the response's
 * spectral moments for an SRS kind via psd_profile. log10_psd_damage then turns those moments into
 * expected damage by the narrow-band Rayleigh formula or Dirlik's closed form. Both paths work in
 * log10 and only exponentiate at the end, returning infinity or 0 outside the doubles.
 */
#include "tools/analysis/fatigue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace ondrel::tools {
namespace {

// x^b for x in [0, 1]: by squarings for a whole slope up to 64 (the common
// case, and several times cheaper than pow), by pow otherwise.
inline double power(double x, double b, int whole) {
  // Squaring loop, e.g. whole = 5 (binary 101): r = x, p = x^2, then p = x^4, then r = x * x^4 =
  // x^5.
  if (whole < 0) return std::pow(x, b);
  double r = 1.0, p = x;
  for (int e = whole; e != 0; e >>= 1) {
    if (e & 1) r *= p;
    p *= p;
  }
  return r;
}

// -1 for a fractional, negative or above-64 slope, which sends power() to pow.
int whole_slope(double b) { return b == std::floor(b) && b >= 0.0 && b <= 64.0 ? static_cast<int>(b) : -1; }

constexpr double ln10 = 2.302585092994045684;

// 10^l, +infinity or 0 outside the doubles.
double exp10_of(double l) {
  // 10^308.5 already exceeds the largest double; very negative l underflows in pow toward 0.
  if (l > 308.5) return std::numeric_limits<double>::infinity();
  return std::pow(10.0, l);
}

}  // namespace

miner_sum::miner_sum(std::vector<double> slopes) : slopes_(std::move(slopes)), sums_(slopes_.size(), 0.0) {}

void miner_sum::add(double range, double count) {
  const double a = 0.5 * range;
  // A zero, negative or NaN range adds nothing and never sets the reference.
  if (!(a > 0.0)) return;
  // A new largest amplitude rescales every sum by (old / new)^b, keeping each term at most 1.
  // Example, b = 3: amplitude 2 gives sum 1 at reference 2; amplitude 4 scales it to 0.125, then
  // adds 1, giving 1.125 at reference 4, and 1.125 * 4^3 = 72 = 2^3 + 4^3.
  if (a > reference_) {
    if (reference_ > 0.0) {
      const double ratio = reference_ / a;
      for (std::size_t k = 0; k < slopes_.size(); ++k) {
        sums_[k] *= power(ratio, slopes_[k], whole_slope(slopes_[k]));
      }
    }
    reference_ = a;
  }
  const double x = a / reference_;
  for (std::size_t k = 0; k < slopes_.size(); ++k) {
    sums_[k] += count * power(x, slopes_[k], whole_slope(slopes_[k]));
  }
}

double miner_sum::log10_sum(std::size_t k) const {
  // No positive range yet, or every term underflowed.
  if (!(reference_ > 0.0) || !(sums_[k] > 0.0)) return -std::numeric_limits<double>::infinity();
  return std::log10(sums_[k]) + slopes_[k] * std::log10(reference_);
}

double miner_sum::damage(std::size_t k, double c) const {
  const double l = log10_sum(k);
  if (l == -std::numeric_limits<double>::infinity()) return 0.0;
  // Dividing by c in logarithms keeps a huge sum over a huge c representable.
  return exp10_of(l - std::log10(c));
}

// Any value other than dirlik is named narrow-band.
const char* method_name(psd_damage_method method) {
  return method == psd_damage_method::dirlik ? "dirlik" : "narrow-band";
}

// On an unknown name, method is left unchanged and false is returned.
bool method_from_name(const std::string& name, psd_damage_method& method) {
  if (name == "dirlik") {
    method = psd_damage_method::dirlik;
    return true;
  }
  if (name == "narrow-band") {
    method = psd_damage_method::narrow_band;
    return true;
  }
  return false;
}

double log10_psd_damage(const response_moments& m, double b, double duration,
                        psd_damage_method method) {
  // No response at all: zero damage, as log10 of 0.
  if (m.m0 == 0.0) return -std::numeric_limits<double>::infinity();
  // The negated tests also reject NaN.
  if (!(m.m0 > 0.0) || !(m.m2 > 0.0) || !(m.m4 > 0.0) || !(m.m1 > 0.0) || !(duration > 0.0) ||
      !(b > 0.0)) {
    throw std::domain_error("the response's spectral moments are not those of a response");
  }
  const double log_sigma = 0.5 * std::log(m.m0);  // ln sqrt(m0)
  if (method == psd_damage_method::narrow_band) {
    // nu0 T (sqrt(2 m0))^b Gamma(1 + b/2)
    const double l = 0.5 * std::log(m.m2 / m.m0) + std::log(duration) +
                     b * (0.5 * std::log(2.0) + log_sigma) + std::lgamma(1.0 + 0.5 * b);
    return l / ln10;
  }
  // Dirlik's parameters.
  const double xm = m.m1 / m.m0 * std::sqrt(m.m2 / m.m4);
  const double g = m.m2 / std::sqrt(m.m0 * m.m4);
  // The 1e-12 margin admits rounding just above 1.
  if (!(g > 0.0 && g <= 1.0 + 1e-12)) {
    throw std::domain_error("the response's spectral moments give an irregularity factor outside (0, 1]");
  }
  const double d1 = 2.0 * (xm - g * g) / (1.0 + g * g);
  const double k = 1.0 - g - d1 + d1 * d1;
  const double r = (g - xm - d1 * d1) / k;
  const double d2 = k / (1.0 - r);
  // d3 closes the three weights so that d1 + d2 + d3 = 1.
  const double d3 = 1.0 - d1 - d2;
  // E[(S/2)^b] / sqrt(m0)^b = d1 Q^b Gamma(1+b) + 2^(b/2) Gamma(1+b/2) (d2 |R|^b + d3):
  // the three terms by their logarithms, summed from the largest.
  double log_terms[3];
  double sign[3];
  int n = 0;
  if (d1 != 0.0) {
    const double q = 1.25 * (g - d3 - d2 * r) / d1;
    log_terms[n] = std::log(std::fabs(d1)) + b * std::log(std::fabs(q)) + std::lgamma(1.0 + b);
    sign[n++] = d1 > 0.0 ? 1.0 : -1.0;
  }
  const double half = 0.5 * b * std::log(2.0) + std::lgamma(1.0 + 0.5 * b);
  if (d2 != 0.0 && r != 0.0) {
    log_terms[n] = std::log(std::fabs(d2)) + b * std::log(std::fabs(r)) + half;
    sign[n++] = d2 > 0.0 ? 1.0 : -1.0;
  }
  if (d3 != 0.0) {
    log_terms[n] = std::log(std::fabs(d3)) + half;
    sign[n++] = d3 > 0.0 ? 1.0 : -1.0;
  }
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) top = std::max(top, log_terms[i]);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += sign[i] * std::exp(log_terms[i] - top);
  // Negative weights can cancel the positive ones entirely.
  if (!(sum > 0.0)) {
    throw std::domain_error("Dirlik's density of these spectral moments has no positive damage");
  }
  // Peak rate sqrt(m4 / m2) times T times sigma^b times the summed expectation.
  const double l = 0.5 * std::log(m.m4 / m.m2) + std::log(duration) + b * log_sigma + top + std::log(sum);
  return l / ln10;
}

response_moments psd_response_moments(const psd_profile& psd, double fn, double zeta,
                                      srs_kind kind, unit_system units) {
  const double omega = 2.0 * std::numbers::pi * fn;
  // Millimetres per metre in SI, inches per metre otherwise; speed is m/s or in/s.
  const double length = units == unit_system::si ? 1000.0 : 1.0 / 0.0254;
  const double speed = units == unit_system::si ? 1.0 : 1.0 / 0.0254;
  // The kind's scale squared, the extra power of r and whether the
  // relative displacement's transfer is taken.
  double scale = 1.0;
  int extra = 0;
  bool damped = true;
  switch (kind) {
    // Absolute acceleration uses the transmissibility instead of the relative-displacement
    // transfer.
    case srs_kind::acceleration: damped = false; break;
    case srs_kind::pseudo_acceleration: break;
    case srs_kind::pseudo_velocity: scale = standard_gravity * speed / omega; break;
    case srs_kind::displacement: scale = standard_gravity * length / (omega * omega); break;
    case srs_kind::velocity:
      scale = standard_gravity * speed / omega;
      // Relative velocity carries r^2 more than pseudo-velocity, so its integrand's power of r is
      // raised by two.
      extra = 2;
      break;
  }
  const auto moment = [&](int k) {
    const wide_value v = psd.response_moment_wide(fn, zeta, k + extra, damped);
    // f^k = fn^k r^k.
    const double out = v.value() * scale * scale * std::pow(fn, k);
    if (!v.fits() || !std::isfinite(out)) {
      throw std::domain_error("a spectral moment of the response lies beyond a double");
    }
    return out;
  };
  // The formulas need no m3.
  return {moment(0), moment(1), moment(2), moment(4)};
}

double psd_damage(const response_moments& m, double b, double duration, psd_damage_method method,
                  double c) {
  const double l = log10_psd_damage(m, b, duration, method);
  if (l == -std::numeric_limits<double>::infinity()) return 0.0;
  return exp10_of(l - std::log10(c));
}

}  // namespace ondrel::tools
