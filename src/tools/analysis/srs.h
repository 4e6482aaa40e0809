// The shock response spectrum: for each natural frequency, the peaks of the
// absolute acceleration of a base-excited single-degree-of-freedom system.
//
// Two methods:
//  - fft: the response program's own computation on the padded transform
//    (its transfer function and product, with their roundings to 32 bits),
//    then the inverse transform.  Unlike the response program, which gives
//    row N-1-k the conjugate of row k's transfer value, each row N-k is
//    paired with row k, its true negative frequency, so the response
//    transform is conjugate-symmetric and its inverse real.
//  - recursive: the ramp-invariant recursive filter, on the history followed
//    by zeros for the decay, needing no transform and no padding limit.
#pragma once

#include <cstddef>
#include <vector>

#include "shared/shared.h"
#include "tools/analysis/time_history.h"

namespace ondrel::tools {

struct srs_point {
  double natural_frequency = 0.0;  // Hz
  double positive = 0.0;           // the largest response value, G
  double negative = 0.0;           // the smallest, G (negative or zero)
  double maximax() const { return positive > -negative ? positive : -negative; }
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

// The spectrum by each method.  `threads` workers share the natural
// frequencies; the results do not depend on their number.
std::vector<srs_point> srs_fft(const time_history& history, const std::vector<double>& fns,
                               double damping_ratio, std::size_t points, unsigned threads);
std::vector<srs_point> srs_recursive(const time_history& history,
                                     const std::vector<double>& fns, double damping_ratio,
                                     unsigned threads);

// The ramp-invariant filter's response of one system to `input` followed by
// `decay` zeros, sample by sample (srs_recursive runs the same recursion and
// keeps only the peaks).
std::vector<double> recursive_response(const std::vector<double>& input, double fn,
                                       double damping_ratio, double sample_rate,
                                       std::size_t decay);

}  // namespace ondrel::tools
