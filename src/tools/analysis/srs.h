// The shock response spectrum: for each natural frequency, the peaks of a
// response of a base-excited single-degree-of-freedom system (its kind:
// srs_kind), primary and residual (srs_point).
//
// Two methods:
//  - fft: the response program's own computation on the padded transform
//    for the absolute acceleration (its transfer function and product, with
//    their roundings to 32 bits), the matching transfer function in double
//    precision for the other kinds, then the inverse transform.  Unlike the
//    response program, which gives row N-1-k the conjugate of row k's
//    transfer value, each row N-k is paired with row k, its true negative
//    frequency, so the response transform is conjugate-symmetric and its
//    inverse real.  The peaks are those of the band-limited history the
//    inverse stands for, between samples too.
//  - recursive: the ramp-invariant recursive filter of the kind's quantity,
//    exact for a base acceleration along straight lines between samples,
//    with the peaks of that model's continuous response (recursive_srs.h),
//    needing no transform and no padding limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shared/shared.h"
#include "tools/analysis/time_history.h"

namespace ondrel::tools {

// What the spectrum gives the peaks of, for a base acceleration in G
// (1 G = 9.80665 m/s^2):
//  - acceleration: the absolute acceleration of the mass (G);
//  - displacement: the mass's displacement relative to its base,
//    z = x_mass - x_base (mm or in);
//  - velocity: the relative velocity z' (m/s or in/s);
//  - pseudo_velocity: omega_n times the relative displacement (m/s or in/s);
//  - pseudo_acceleration: omega_n^2 times it (G).
enum class srs_kind { acceleration, displacement, velocity, pseudo_velocity, pseudo_acceleration };
enum class unit_system { si, imperial };

inline constexpr double standard_gravity = 9.80665;  // m/s^2 in 1 G

// The kind's name as the command line and the table header write it
// ("pseudo-velocity"), and the unit of its values ("mm", "in/s", "G").
const char* kind_name(srs_kind kind);
const char* unit_name(srs_kind kind, unit_system units);
// Whether `name` is a kind's name; the kind in `kind` when it is.
bool kind_from_name(const std::string& name, srs_kind& kind);

// The largest value of a response over a stretch of time and the magnitude
// of its most negative one, both zero or above (a response that never goes
// below zero has a negative peak of 0).
struct peaks {
  double positive = 0.0;
  double negative = 0.0;
  double largest() const { return positive > negative ? positive : negative; }
};

// One natural frequency's peaks.  Both methods take the base acceleration
// as 0 one step before the first sample and from one step after the last
// on (the recursive method joins them to the samples by straight lines,
// the fft method by the band-limited history).  Primary: from the first
// sample's time to the last's; residual: from the last sample's time on,
// the step back to 0 and the free vibration after it.
struct srs_point {
  double natural_frequency = 0.0;  // Hz
  peaks primary, residual;
  double positive() const { return primary.positive > residual.positive ? primary.positive : residual.positive; }
  double negative() const { return primary.negative > residual.negative ? primary.negative : residual.negative; }
  double maximax() const { return primary.largest() > residual.largest() ? primary.largest() : residual.largest(); }
};

// from * 2^(i / per_octave) for i = 0, 1, ... while not above `to` (with a
// margin of a millionth for the rounding of the powers).
std::vector<double> natural_frequencies(double from, double to, int per_octave);

// Time constants of decay wanted after the last sample.
inline constexpr double decay_time_constants = 10.0;

// Samples of decay after a history for a system of natural frequency `fn`:
// decay_time_constants time constants 1 / (zeta 2 pi fn), rounded up, and
// at most max_decay_samples (2^28, 3.7 hours at 20 kHz), so that a natural
// frequency near zero cannot make the recursive method run without end.
inline constexpr std::size_t max_decay_samples = std::size_t{1} << 28;
std::size_t decay_samples(double fn, double damping_ratio, double sample_rate);

// The fft method's count of points: the history and the decay of the lowest
// natural frequency, rounded up to a power of two, at most max_points.  When
// the decay does not fit, `enough` is false and `constants` tells how many
// time constants there is room for.
struct fft_size {
  std::size_t points;
  bool enough;
  double constants;
};
fft_size srs_fft_size(std::size_t samples, double sample_rate, double lowest_fn,
                      double damping_ratio);

// The response transform's rows 0 to N/2 for one natural frequency, as the
// fft method forms them: each row's transfer value from its own frequency
// and the product with the input's row, both by the response program's
// code.  Rows 0 .. N/2-1 are bit for bit those of the response program's
// file; rows N/2+1 .. N-1, which the inverse takes as the conjugates of rows
// N/2-1 .. 1, are where the two differ.
// `rows` has room for N/2 + 1 values.
void response_rows(const std::vector<complex_sample>& input, const std::vector<float>& frequencies,
                   double natural_frequency, double damping_ratio, complex_sample* rows);

// The frequencies of the rows of a transform of `points` rows: k * fs / N as
// floats, as a transform table holds them.
std::vector<float> row_frequencies(std::size_t points, double sample_rate);

// The spectrum by each method, of the kind asked for in the unit system
// asked for.  `threads` workers share the natural frequencies; the results
// do not depend on their number.  Every peak is that of the continuous
// response: for the fft method the band-limited history the transform
// stands for (band_limited_peaks), for the recursive method the model's
// response to straight lines between the samples (recursive_srs.h).
std::vector<srs_point> srs_fft(const time_history& history, const std::vector<double>& fns,
                               double damping_ratio, std::size_t points, unsigned threads,
                               srs_kind kind = srs_kind::acceleration,
                               unit_system units = unit_system::si);
std::vector<srs_point> srs_recursive(const time_history& history,
                                     const std::vector<double>& fns, double damping_ratio,
                                     unsigned threads, srs_kind kind = srs_kind::acceleration,
                                     unit_system units = unit_system::si);

// The ramp-invariant filter's response of one system to `input` followed by
// `decay` zeros, sample by sample (the samples alone: srs_recursive also
// finds the peaks between them).
std::vector<double> recursive_response(const std::vector<double>& input, double fn,
                                       double damping_ratio, double sample_rate,
                                       std::size_t decay,
                                       srs_kind kind = srs_kind::acceleration);

// The fft method's spectrum before its scale is undone: every peak times
// 2^exponent is the spectrum's.  The history's values go through the
// response program's 32-bit rows; a history whose largest magnitude is
// outside [fft_unscaled_low, fft_unscaled_high] G (5.4e-20 to 1.8e19) is
// first multiplied by the power of two that brings it to [1, 2), exactly,
// so that the rows neither overflow nor lose bits to the floats' smallest
// values.  Inside that range nothing is scaled and rows 0 .. N/2-1 are the
// response program's own, bit for bit.
inline constexpr double fft_unscaled_low = 0x1p-64;
inline constexpr double fft_unscaled_high = 0x1p64;
struct scaled_spectrum {
  std::vector<srs_point> points;
  int exponent = 0;
};
// The power of two srs_fft multiplies `samples` by (0 inside the range).
int fft_scale_exponent(const std::vector<double>& samples);
scaled_spectrum srs_fft_scaled(const time_history& history, const std::vector<double>& fns,
                            double damping_ratio, std::size_t points, unsigned threads,
                            srs_kind kind = srs_kind::acceleration,
                            unit_system units = unit_system::si);

// A band-limited periodic history of `count` samples known at twice its
// sample rate: `even` holds its samples, `odd` its values half a step after
// each, so that point m of the doubled grid is even[m / 2] or odd[m / 2].
// For each block of `range_block` samples (2 range_block points of the
// doubled grid): the smallest and largest of its even and of its odd
// values, and `bends`, the largest magnitude of the second differences
// y[m-1] - 2 y[m] + y[m+1] of the doubled grid at its points.
struct twice_sampled {
  const double* even;
  const double* odd;
  std::size_t count;
  const double* even_lows;
  const double* even_highs;
  const double* odd_lows;
  const double* odd_highs;
  const double* bends;
  static constexpr std::size_t range_block = 64;
};

// The peaks of such a history over the points [first, last) of the doubled
// grid and between them.  The doubled grid holds the history's band (up to
// half the sample rate) in the lower half of its own, where a short
// windowed-sinc kernel interpolates it (within 4.3e-8 times the sum of the
// magnitudes of its transform's rows); the difference of
// the interpolation from the chord between two points is a fixed
// combination of the second differences around them, which bounds how far
// the history can rise between the points.  Only intervals that bound lets
// past the peak so far are searched (in eighths, then in 64ths where their
// own bound lets them), so no skipped interval can hold a higher value.
peaks band_limited_peaks(const twice_sampled& y, std::size_t first, std::size_t last);

}  // namespace ondrel::tools
