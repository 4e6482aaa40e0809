// Random vibration given as a power spectral density (G^2/Hz) by rows of a
// table: its mean square, the response of a base-excited
// single-degree-of-freedom system to it, and Miles' estimate of that
// response.
//
// Between two rows the density is a straight line on log-log axes (a power
// law, P = P1 (f / f1)^b) where both densities and both frequencies are
// above zero, and a straight line on linear axes otherwise, or everywhere
// when asked; outside the rows it is zero.
#pragma once

#include <cstddef>
#include <vector>

namespace ondrel::tools {

class psd_profile {
 public:
  // `frequency` increasing (strictly), 2 rows at least, densities >= 0, all
  // finite: the table readers check this and say where it fails; here it is
  // a precondition (std::invalid_argument).
  psd_profile(std::vector<double> frequency, std::vector<double> density, bool linear = false);

  double at(double f) const;  // zero outside [lowest, highest]
  double lowest() const { return frequency_.front(); }
  double highest() const { return frequency_.back(); }
  const std::vector<double>& frequency() const { return frequency_; }
  const std::vector<double>& density() const { return density_; }

  // The exact integral of the curve, each segment by its closed form
  // (G^2), and its square root, the GRMS.
  double mean_square() const;
  double grms() const;

  // The mean square of the absolute acceleration of a system of natural
  // frequency fn and damping ratio zeta excited at its base by this
  // density: the integral of |T(f)|^2 P(f) over the rows' range, T by the
  // response program's transfer function.
  double response_mean_square(double fn, double damping_ratio) const;

 private:
  // A stretch of the curve where it is one smooth function, short enough for
  // a Gauss rule away from a resonance: its ends, and its nodes with the
  // weights times the density there, made once for every natural frequency.
  struct piece {
    double from, to;
    bool log;              // integrated in ln f (a power law) or in f
    double node[8], weighted[8];   // the 8-point rule
    double node4[4], weighted4[4]; // the 4-point rule, for pieces far from fn
  };
  void add_pieces(std::size_t segment);
  // The integral of |T|^2 P over [a, b], within one segment, by the 8-point
  // rule evaluated afresh.
  double integrate(std::size_t segment, double a, double b, double fn, double zeta) const;
  std::size_t segment_of(double f) const;  // the row below f's segment
  bool log_segment(std::size_t segment) const;

  std::vector<double> frequency_, density_;
  bool linear_;
  std::vector<piece> pieces_;
  std::vector<std::size_t> piece_segment_;
};

// |T(f)|^2 for the base-excited system, from the response program's
// transfer function (src/response/transfer.h).
double transfer_power(double f, double fn, double damping_ratio);

// Miles' estimate of the response GRMS, sqrt(pi/2 fn Q P(fn)), Q = 1/(2 zeta):
// the response of a flat density of P(fn), for light damping.
double miles_grms(double fn, double damping_ratio, double density_at_fn);

// The expected largest peak of a narrow-band Gaussian response over
// `cycles` = fn T cycles, as a multiple of its RMS:
// sqrt(2 ln n) + 0.5772 / sqrt(2 ln n).  The formula holds for many cycles;
// below n = exp(0.5772 / 2) = 1.335 it grows as the cycles get fewer, which
// no largest peak does, and at n <= 1 it has no value: NaN there.
double expected_peak_factor(double cycles);
// The count of cycles below which expected_peak_factor is NaN.
double fewest_peak_cycles();

}  // namespace ondrel::tools
