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
  double mean = 0.0;
  if (settings_.remove_mean) {
    for (std::size_t i = 0; i < n; ++i) mean += sample(i);
    mean /= static_cast<double>(n);
  }
  for (std::size_t i = 0; i < n; ++i) in_[i] = (sample(i) - mean) * window_[i];
  fftw_execute(static_cast<fftw_plan>(plan_));
  const fftw_complex* out = static_cast<const fftw_complex*>(out_);
  for (std::size_t k = 0; k < sum_.size(); ++k) {
    sum_[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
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

std::vector<double> welch_psd::density() const {
  std::vector<double> p(sum_.size(), 0.0);
  if (segments_ == 0) return p;
  const std::size_t n = settings_.segment;
  const double scale = 1.0 / (settings_.sample_rate * window_power_ * static_cast<double>(segments_));
  for (std::size_t k = 0; k < p.size(); ++k) {
    // Rows 0 and, for an even N, N/2 have no negative twin.
    const bool single = k == 0 || (n % 2 == 0 && k == n / 2);
    p[k] = sum_[k] * scale * (single ? 1.0 : 2.0);
  }
  return p;
}

std::size_t segment_for_resolution(double sample_rate, double df) {
  if (!(df > 0.0) || !(sample_rate > 0.0)) return 0;
  const double n = std::round(sample_rate / df);
  if (!(n >= 2.0) || n > 1e9) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace ondrel::tools
