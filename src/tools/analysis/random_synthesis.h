// Random vibration made from a PSD profile: a stationary Gaussian history
// whose PSD is the profile's, and a non-Gaussian one of a chosen kurtosis
// whose PSD stays the profile's.
//
// The method: white Gaussian noise through a long FIR filter, by FFT
// overlap-save.
//  - The filter's power response is the profile averaged over each bin of
//    an L-point grid (k fs / L): h is the inverse transform of the square
//    root, made causal by a shift of L/2, its taps scaled to a sum of
//    squares of 1.  Its PSD |H(f)|^2 is then the profile's bin mean
//    exactly at every grid frequency, and its mean square the profile's
//    integral to rounding (Parseval), whatever the grid.
//  - White noise through a fixed filter is stationary from its first
//    sample: the noise before the history's start is drawn too (the
//    generator reaches any sample by its number), so there is no start-up
//    and no block boundary: the history is one filter's output all along,
//    with no period: the generator gives 2^66 deviates to a seed, each
//    once.
//    Overlap-add of windowed random-phase blocks, the other usual method,
//    is cyclostationary: its correlation at a lag changes over a block, so
//    its PSD is the profile smoothed by the window's, and the kurtosis
//    correction below (which needs one correlation function) would not
//    hold.
//  - The noise comes from Philox4x64-10, a counter-based generator: the
//    deviates are a function of (seed, sample number), the same on every
//    run with the seed, and the streams of two seeds (two keys) are
//    unrelated.  Box-Muller turns each pair of 53-bit uniforms into two
//    independent standard normal deviates.
//  - L, a power of two, puts 64 bins below the profile's lowest frequency
//    and 4 in its narrowest segment (4096 at least): the profile's shape is
//    resolved to a fraction of the lowest frequency.
//
// Kurtosis K > 3: y = s (x + c (x^3 - 3 x)), x the Gaussian history of unit
// variance, a cubic Hermite polynomial of x (monotone for c < 1/3: K up
// to 46).  Its kurtosis is exact in closed form; its correlation is
// rho_y = (rho_x + 6 c^2 rho_x^3) / (1 + 6 c^2) (Mehler's formula), so the
// Gaussian's PSD is found that gives the profile's after the transform:
// iterated on the grid, the Gaussian's PSD kept at 0 outside the profile's
// band, and the transform's third-order part, which no Gaussian PSD can
// cancel there, left as it comes (it spreads to three times the band).
// What comes out is computed exactly from the filter made: the expected
// PSD at the grid frequencies and the mean square outside the band.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/analysis/random_vibration.h"

namespace ondrel::tools {

// One Philox4x64-10 block: four 64-bit words of `counter` under `key`.
std::array<std::uint64_t, 4> philox4x64(std::array<std::uint64_t, 4> counter,
                                        std::array<std::uint64_t, 2> key);

// Standard normal deviates `first` .. `first + count - 1` of the stream of
// `seed`: deviates 4i .. 4i+3 from the block of counter {i, 0, 0, 0} under
// key {seed, 0}, each pair (u1, u2) of its words as
// sqrt(-2 ln u1) (cos 2 pi u2, sin 2 pi u2), u1 in (0, 1], u2 in [0, 1).
void standard_normals(std::uint64_t seed, std::uint64_t first, double* out, std::size_t count);

// The cubic Hermite transform x + c (x^3 - 3 x) of a standard normal x:
// its kurtosis, and the c in [0, 1/3) of a kurtosis from 3 to 46.
double hermite_kurtosis(double c);
double hermite_coefficient(double kurtosis);
// The correlation of the transformed pair from that of the normal pair,
// and back (the one real root of the cubic).
double hermite_correlation(double rho, double c);
double hermite_gaussian_correlation(double rho_y, double c);

// The kurtoses --kurtosis takes.
inline constexpr double lowest_kurtosis = 3.0, highest_kurtosis = 8.0;
// The filter's longest: 2^20 taps (its overlap-save buffers some 50 MB).
inline constexpr std::size_t most_taps = std::size_t{1} << 20;

// The taps a profile needs at `sample_rate` by the rule above: may exceed
// most_taps (the caller refuses such a rate).
std::size_t synthesis_taps(const psd_profile& profile, double sample_rate);

// The integral of the profile's log-log curve over [a, b] (G^2), each
// segment's piece by its closed form.
double profile_integral(const psd_profile& profile, double a, double b);

struct synthesis_plan {
  double sample_rate = 0.0;
  std::vector<double> filter;   // h: taps, sum of squares 1
  double kurtosis = 3.0;        // asked
  double hermite = 0.0;         // c (0: Gaussian)
  double profile_grms = 0.0;    // G: sqrt of the profile's exact integral
  double model_grms = 0.0;      // G: the history's expected RMS
  // For a kurtosis above 3 (zero otherwise): the largest deviation, in dB,
  // of the history's expected PSD from the profile's bin mean at the grid
  // frequencies whose bins lie inside the profile's rows, their count, and
  // the fraction of the mean square at frequencies outside the rows.
  double largest_deviation_db = 0.0;
  std::size_t frequencies_checked = 0;
  double outside_fraction = 0.0;
};

// The plan of a profile (levels above 0, lowest frequency above 0, highest
// below sample_rate / 2, synthesis_taps at most most_taps; else
// std::invalid_argument) for a kurtosis from 3 to 8.
synthesis_plan plan_synthesis(const psd_profile& profile, double sample_rate, double kurtosis);

// The expected one-sided PSD (G^2/Hz) of the plan's history at
// k fs / points, k = 0 .. points/2, points a power of two at least twice
// the taps: exact for the filter and the transform.
std::vector<double> expected_psd(const synthesis_plan& plan, std::size_t points);

// The history of a plan and a seed, sample after sample: the filter's
// output by overlap-save, one block of L samples at a time.
class random_history {
 public:
  random_history(const synthesis_plan& plan, std::uint64_t seed);
  ~random_history();
  random_history(const random_history&) = delete;
  random_history& operator=(const random_history&) = delete;

  // The next `count` samples (G).
  void next(double* out, std::size_t count);

 private:
  void make_block();
  std::size_t taps_;
  std::uint64_t seed_;
  std::uint64_t block_ = 0;           // blocks made
  double linear_ = 1.0, cubic_ = 0.0;  // y = linear_ x + cubic_ x^3
  double* noise_ = nullptr;           // 2L deviates: the block's and the L before
  double* work_ = nullptr;            // the transform, in place: L + 1 complex values
  void* response_ = nullptr;          // the filter's transform (L + 1 complex), scaled
  void* forward_ = nullptr;
  void* inverse_ = nullptr;
  std::size_t used_ = 0;              // of the block's L samples, at work_ + L
};

// Running sums of a history's samples: mean, RMS, kurtosis, peak.
class sample_moments {
 public:
  void add(const double* x, std::size_t count);
  std::uint64_t count() const { return count_; }
  double mean() const;
  double rms() const;       // sqrt(mean of squares)
  double kurtosis() const;  // m4 / m2^2, about the mean
  double peak() const { return peak_; }  // largest |x|

 private:
  std::uint64_t count_ = 0;
  double sum_[4] = {};  // of x, x^2, x^3, x^4, each a sum of block sums
  double carry_[4] = {};  // Neumaier's compensation of each
  double peak_ = 0.0;
};

}  // namespace ondrel::tools
