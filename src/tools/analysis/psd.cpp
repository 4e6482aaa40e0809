#include "tools/analysis/psd.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "tools/analysis/fourier.h"

namespace ondrel::tools {

welch_psd::welch_psd(const welch_settings& settings) : settings_(settings) {
  const std::size_t n = settings.segment;
  if (n < 2) throw std::invalid_argument("a segment needs 2 samples at least");
  if (settings.overlap >= n) throw std::invalid_argument("the overlap must be below the segment");
  if (!(settings.sample_rate > 0.0) || !std::isfinite(settings.sample_rate)) {
    throw std::invalid_argument("the sample rate must be above 0");
  }
  window_.assign(n, 1.0);
  if (settings.window == psd_window::hann) {
    // Periodic, as spectral analysis wants it: the N-point window is the
    // first N points of the symmetric one of N + 1, so that consecutive
    // segments at 50 % overlap add up to a constant.
    for (std::size_t i = 0; i < n; ++i) {
      window_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                        static_cast<double>(n));
    }
  }
  for (double w : window_) window_power_ += w * w;
  sum_.assign(rows(), 0.0);

  in_ = static_cast<double*>(fftw_malloc(sizeof(double) * n));
  out_ = fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1));
  if (in_ == nullptr || out_ == nullptr) {
    fftw_free(in_);
    fftw_free(out_);
    throw std::bad_alloc();
  }
  std::lock_guard<std::mutex> lock(fftw_planner_lock());
  // Estimated, not measured, as fourier.cpp's plans: the same plan, hence
  // the same roundings, on every run.
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), in_, static_cast<fftw_complex*>(out_),
                               FFTW_ESTIMATE);
}

welch_psd::~welch_psd() {
  {
    std::lock_guard<std::mutex> lock(fftw_planner_lock());
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
  }
  fftw_free(in_);
  fftw_free(out_);
}

double welch_psd::resolution() const {
  return settings_.sample_rate / static_cast<double>(settings_.segment);
}

void welch_psd::add_segment(const double* head, std::size_t head_count, const double* tail) {
  const std::size_t n = settings_.segment;
  const auto sample = [&](std::size_t i) { return i < head_count ? head[i] : tail[i - head_count]; };
  // Samples beyond 2^+-400 are scaled by a power of 2 first, exactly, so
  // that neither the sums nor the squared magnitudes leave the doubles;
  // others are taken as they are, to the last bit.
  double peak = 0.0;
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(sample(i)));
  const int shift = peak > 0x1p400 || (peak > 0.0 && peak < 0x1p-400) ? std::ilogb(peak) : 0;
  const auto scaled = [&](std::size_t i) { return shift == 0 ? sample(i) : std::ldexp(sample(i), -shift); };
  double mean = 0.0;
  if (settings_.remove_mean) {
    for (std::size_t i = 0; i < n; ++i) mean += scaled(i);
    mean /= static_cast<double>(n);
  }
  for (std::size_t i = 0; i < n; ++i) in_[i] = (scaled(i) - mean) * window_[i];
  fftw_execute(static_cast<fftw_plan>(plan_));
  const fftw_complex* out = static_cast<const fftw_complex*>(out_);
  // The sums share one exponent: the largest segment's.
  const long exponent = 2L * shift;
  if (segments_ == 0) exponent_ = exponent;
  if (exponent > exponent_) {
    for (double& v : sum_) v = std::ldexp(v, static_cast<int>(exponent_ - exponent));
    exponent_ = exponent;
  }
  const int lower = static_cast<int>(exponent - exponent_);
  for (std::size_t k = 0; k < sum_.size(); ++k) {
    const double power = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    sum_[k] += lower == 0 ? power : std::ldexp(power, lower);
  }
  ++segments_;
}

// pending_ holds the samples from the next segment's start, next_, to the
// end of what was fed before, fewer than a segment: next_ never passes the
// samples fed, since a step is at most a segment.  The result does not
// depend on how the record is cut into blocks, to the last bit: each
// segment is the same samples summed in the same order.
void welch_psd::feed(const double* samples, std::size_t count) {
  const std::size_t n = settings_.segment;
  const std::size_t step = n - settings_.overlap;
  const std::size_t pos = fed_;  // the record's index of samples[0]
  const std::size_t end = fed_ + count;
  fed_ = end;
  while (next_ + n <= end) {
    if (next_ >= pos) {
      add_segment(nullptr, 0, samples + (next_ - pos));  // wholly in this block
    } else {
      add_segment(pending_.data(), pending_.size(), samples);
    }
    next_ += step;
    if (next_ < pos) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(step));
    } else {
      pending_.clear();
    }
  }
  if (next_ < pos) {
    pending_.insert(pending_.end(), samples, samples + count);
  } else {
    pending_.assign(samples + (next_ - pos), samples + count);
  }
}

welch_psd::scaled_rows welch_psd::scaled_density() const {
  scaled_rows out;
  out.rows.assign(sum_.size(), 0.0);
  out.exponent = exponent_;
  if (segments_ == 0) return out;
  std::vector<double>& p = out.rows;
  const std::size_t n = settings_.segment;
  const double scale = 1.0 / (settings_.sample_rate * window_power_ * static_cast<double>(segments_));
  for (std::size_t k = 0; k < p.size(); ++k) {
    // Rows 0 and, for an even N, N/2 have no negative twin.
    const bool single = k == 0 || (n % 2 == 0 && k == n / 2);
    p[k] = sum_[k] * scale * (single ? 1.0 : 2.0);
  }
  return out;
}

std::vector<double> welch_psd::density() const {
  scaled_rows s = scaled_density();
  if (s.exponent != 0) {
    for (double& v : s.rows) v = std::ldexp(v, static_cast<int>(std::clamp(s.exponent, -100000L, 100000L)));
  }
  return std::move(s.rows);
}

std::size_t segment_for_resolution(double sample_rate, double df) {
  if (!(df > 0.0) || !(sample_rate > 0.0)) return 0;
  const double n = std::round(sample_rate / df);
  if (!(n >= 2.0) || n > 1e9) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace ondrel::tools
