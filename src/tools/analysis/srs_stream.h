// The recursive shock response spectrum fed a block at a time: a record of
// any length goes through it piece by piece (and a rolling spectrum is one
// of these a window), holding only each system's filter state.  The
// arithmetic is srs_recursive's, sample for sample, so the spectrum is the
// same to the last bit however the record is cut into blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/analysis/ramp_filter.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {

class srs_stream {
 public:
  // `threads` workers share the natural frequencies over each block.
  srs_stream(const std::vector<double>& fns, double damping_ratio, double sample_rate,
             unsigned threads);

  // Takes `count` more samples of the history (G).
  void feed(const double* samples, std::size_t count);
  // The spectrum: each system's primary peaks over what was fed, then its
  // residual peaks over decay_samples() of zeros after it.
  std::vector<srs_point> finish();

 private:
  std::vector<double> fns_;
  double damping_ratio_, sample_rate_;
  unsigned threads_;
  std::vector<filter> filters_;
  std::vector<filter_state> states_;
};

}  // namespace ondrel::tools
