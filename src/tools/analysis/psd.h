// Welch's estimate of a power spectral density: the history cut into
// segments of `segment` samples that overlap by `overlap` samples, each
// segment's mean removed (or not), multiplied by the window, transformed, and
// the squared magnitudes averaged over the segments, scaled to a one-sided
// density (G^2/Hz):
//   P[k] = c_k / (fs sum w^2) * mean over segments |sum_n w[n] (x[n] - m) e^(-j 2 pi k n / N)|^2,
// c_k = 1 for row 0 and, for an even N, row N/2, and 2 for the rows between,
// which stand for their negative frequencies too.  Rows k = 0 .. N/2 (N
// even) or (N-1)/2 (N odd), at k fs / N.
//
// The estimate is an accumulator fed in blocks of any size: a record of
// hours goes through it piece by piece, and a rolling spectrum is one
// accumulator per window; the whole-record estimate is the same code fed
// once.
#pragma once

#include <cstddef>
#include <vector>

namespace ondrel::tools {

enum class psd_window {
  hann,  // periodic: 0.5 - 0.5 cos(2 pi n / N), n = 0 .. N-1
  rect,  // all ones
};

struct welch_settings {
  double sample_rate = 0.0;       // Hz
  std::size_t segment = 0;        // samples a segment, 2 at least
  std::size_t overlap = 0;        // samples shared by neighbouring segments, below `segment`
  psd_window window = psd_window::hann;
  bool remove_mean = true;        // each segment's own mean
};

class welch_psd {
 public:
  // Throws std::invalid_argument for a segment below 2 samples, an overlap
  // not below the segment, or a sample rate that is not positive.
  explicit welch_psd(const welch_settings& settings);
  ~welch_psd();
  welch_psd(const welch_psd&) = delete;
  welch_psd& operator=(const welch_psd&) = delete;

  // Takes `count` more samples; every segment they complete is added.
  void feed(const double* samples, std::size_t count);

  // The density rows from the segments added so far (all zero before the
  // first), and the count of those segments and of samples fed.  density()
  // is infinite or 0 where a row is beyond the doubles; scaled_density()
  // holds the rows as rows x 2^exponent, exact to a double's precision for
  // any samples a double holds (a segment whose largest sample is beyond
  // 2^+-400 is scaled by a power of 2 before its transform: 1e300 squares
  // to no infinity).
  std::vector<double> density() const;
  struct scaled_rows {
    std::vector<double> rows;
    long exponent = 0;
  };
  scaled_rows scaled_density() const;
  std::size_t segments() const { return segments_; }
  std::size_t samples() const { return fed_; }
  // Hz between rows: fs / segment.
  double resolution() const;
  // Rows of the density: segment / 2 + 1.
  std::size_t rows() const { return settings_.segment / 2 + 1; }
  const welch_settings& settings() const { return settings_; }

 private:
  // The segment head[0 .. head_count) then tail[0 .. segment - head_count).
  void add_segment(const double* head, std::size_t head_count, const double* tail);

  welch_settings settings_;
  std::vector<double> window_;
  double window_power_ = 0.0;     // sum of w^2
  std::vector<double> sum_;       // sum over segments of |X[k]|^2, times 2^-exponent_
  long exponent_ = 0;
  std::vector<double> pending_;   // the record from next_ to the samples fed
  std::size_t next_ = 0;          // the record's index where the next segment begins
  std::size_t segments_ = 0;
  std::size_t fed_ = 0;
  double* in_ = nullptr;          // FFTW's buffers and plan
  void* out_ = nullptr;
  void* plan_ = nullptr;
};

// The segment length for a resolution of `df` Hz at `sample_rate`:
// round(fs / df), or 0 when that is not a count a segment can have.
std::size_t segment_for_resolution(double sample_rate, double df);

}  // namespace ondrel::tools
