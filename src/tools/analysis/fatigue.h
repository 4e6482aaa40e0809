// Fatigue: rainflow counting of a response and the damage of its cycles by
// Miner's sum on a Basquin S-N curve, from a history (counted cycles) or
// from a PSD (the response's spectral moments, by the narrow-band Rayleigh
// formula or Dirlik's).
//
// Damage convention, the same for every path so that a history's table and
// a PSD's compare: a cycle of range S (peak to valley, the kind's unit)
// has amplitude S / 2, and an S-N curve N (S/2)^b = C lets it take
// 1 / N = (S/2)^b / C of the part's life.  Half cycles count as halves:
//     D = sum over cycles of n_i (S_i / 2)^b / C,   n_i = 1 or 0.5.
// C defaults to 1: the damage "per unit S-N constant", in (unit)^b.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tools/analysis/random_vibration.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {

// One counted cycle: its range (peak to valley, >= 0), its mean (the
// middle of the two) and its count, 1 (a closed cycle) or 0.5 (a half
// cycle: a range of the residue).
struct rainflow_cycle {
  double range = 0.0, mean = 0.0, count = 0.0;
};

// Streaming rainflow counting (the four-point rule on the stack of
// reversals not yet closed).  Values are fed one by one; the points that
// are not reversals (a value between its neighbours, or equal to the one
// before) are dropped on the fly, so the only state is the stack of
// reversals still open.  Its ranges grow from the bottom to the largest
// and shrink from there (a range within both neighbours is closed at
// once), so a record of ever-growing swings keeps them all; a random
// record keeps a few dozen (64 at most on 2 million samples of white
// noise, the tests).
//
// Each closed cycle and, at finish(), each half cycle of the residue (the
// ranges between successive reversals left on the stack) is handed to
// `sink(range, mean, count)`.
class rainflow_counter {
 public:
  // The next value of the history.
  template <typename Sink>
  void add(double x, Sink&& sink) {
    if (!have_last_) {
      last_ = x;
      have_last_ = true;
      return;
    }
    if (x == last_) return;
    const int dir = x > last_ ? 1 : -1;
    if (dir_ != 0 && dir != dir_) push(last_, sink);  // last_ was a turning point
    if (dir_ == 0) push(last_, sink);                 // the first value starts the record
    dir_ = dir;
    last_ = x;
  }
  // Ends the record: its last value is a reversal, and the residue's
  // ranges are counted as half cycles.  The counter is then empty again.
  template <typename Sink>
  void finish(Sink&& sink) {
    if (have_last_) push(last_, sink);
    for (std::size_t i = 1; i < stack_.size(); ++i) {
      const double a = stack_[i - 1], b = stack_[i];
      sink(a > b ? a - b : b - a, 0.5 * a + 0.5 * b, 0.5);
    }
    stack_.clear();
    have_last_ = false;
    dir_ = 0;
  }
  std::size_t open() const { return stack_.size(); }
  // Every value kept divided by 2^by, exactly (a record whose values are
  // run scaled by a power of two: fds_engine).
  void rescale(int by) {
    last_ = std::ldexp(last_, -by);
    for (double& r : stack_) r = std::ldexp(r, -by);
  }

 private:
  // A reversal onto the stack, and every cycle it closes: with the last
  // four reversals A B C D, the inner range B-C is a closed cycle when it is
  // within both A-B and C-D; B and C leave the stack.
  template <typename Sink>
  void push(double r, Sink& sink) {
    stack_.push_back(r);
    while (stack_.size() >= 4) {
      const std::size_t n = stack_.size();
      const double a = stack_[n - 4], b = stack_[n - 3], c = stack_[n - 2], d = stack_[n - 1];
      const double inner = b > c ? b - c : c - b;
      const double before = a > b ? a - b : b - a, after = c > d ? c - d : d - c;
      if (inner <= before && inner <= after) {
        sink(inner, 0.5 * b + 0.5 * c, 1.0);
        stack_[n - 3] = d;
        stack_.resize(n - 2);
      } else {
        break;
      }
    }
  }
  std::vector<double> stack_;
  double last_ = 0.0;
  bool have_last_ = false;
  int dir_ = 0;
};

// Basquin's damage of cycles for several slopes at once:
// sum n (range / 2)^b_k, kept scaled so that no sum overflows or underflows
// however large the slope (damage of 1e6 G at b = 50 is 1e300).  The value
// divided by the S-N constant C is the damage.
class miner_sum {
 public:
  explicit miner_sum(std::vector<double> slopes);
  void add(double range, double count);
  // log10 of sum n (range/2)^b for slope k (-infinity when no cycle had a
  // range).
  double log10_sum(std::size_t k) const;
  // sum n (range/2)^b / c for slope k, or +infinity / 0 when it lies
  // outside the doubles (the caller says so rather than printing it).
  double damage(std::size_t k, double c = 1.0) const;
  const std::vector<double>& slopes() const { return slopes_; }
  // The ranges so far, and those to come, divided by 2^by: the sums are
  // kept relative to the largest amplitude, which alone changes, exactly.
  void rescale(int by) { reference_ = std::ldexp(reference_, -by); }

 private:
  std::vector<double> slopes_;
  // Per slope: sum n (range/2 / reference)^b with the reference the largest
  // amplitude so far; rescaled when a larger one comes.
  std::vector<double> sums_;
  double reference_ = 0.0;  // the largest amplitude so far
};

// The spectral moments of a response that the PSD formulas need:
// m_k = integral of f^k G(f) df over one-sided f (Hz), G the response's
// PSD in (unit)^2/Hz.
struct response_moments {
  double m0 = 0.0, m1 = 0.0, m2 = 0.0, m4 = 0.0;
};

// The moments m0, m1, m2, m4 of the response of kind `kind` of the system
// (fn, damping ratio) to the PSD, each integral by the walk and proven
// bound of the response GRMS that vrs gives (psd_profile::
// response_moment_wide, relative 1e-7), in the kind's unit squared times
// Hz^k: the response's PSD is |T|^2 P for the absolute acceleration, and
// |omega_n^2 H|^2 P = |T|^2 P / (1 + 4 zeta^2 r^2) (r = f / fn) for the
// relative displacement, times the kind's scale squared (pseudo-velocity:
// (9.80665 m/s per G s / omega_n)^2; relative velocity: times r^2 more).
// std::domain_error where a moment cannot be bounded or is beyond a double.
response_moments psd_response_moments(const psd_profile& psd, double fn, double damping_ratio,
                                      srs_kind kind, unit_system units);

// The expected damage of a stationary Gaussian response over `duration`
// seconds, sum n (S/2)^b / c as above, by:
//  - narrow_band: Rayleigh amplitudes at the rate of upward mean crossings
//    nu0 = sqrt(m2/m0):  D = nu0 T (sqrt(2 m0))^b Gamma(1 + b/2) / c.
//  - dirlik: Dirlik's empirical density of rainflow ranges at the rate of
//    peaks nu_p = sqrt(m4/m2):  D = nu_p T integral (S/2)^b p(S) dS / c, in
//    closed form (the three terms' Gamma functions).
// Both are exact closed forms of their models (no quadrature).  They take
// logarithms so that a large slope or response stays representable; the
// value is +infinity or 0 when it lies outside the doubles.  A response
// with m0 = 0 has damage 0; moments that are not a response's
// (m2 <= 0 or m4 <= 0 with m0 > 0, or m1^2 > m0 m2 beyond rounding) are
// std::domain_error.
enum class psd_damage_method { narrow_band, dirlik };
const char* method_name(psd_damage_method method);  // "narrow-band", "dirlik"
bool method_from_name(const std::string& name, psd_damage_method& method);
double log10_psd_damage(const response_moments& m, double slope, double duration,
                        psd_damage_method method);
double psd_damage(const response_moments& m, double slope, double duration,
                  psd_damage_method method, double c = 1.0);

}  // namespace ondrel::tools
