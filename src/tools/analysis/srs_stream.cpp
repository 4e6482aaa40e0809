/*
 * Runs the recursive spectrum over a record fed in blocks: one ramp-invariant filter per natural
 * frequency, feed stepping each system's state and peaks through a block, finish taking those
 * peaks as primary and then running decay zeros for the residual ones.
 */
#include "tools/analysis/srs_stream.h"

#include <algorithm>

#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

// Systems run side by side over each block, as srs_recursive runs them: one
// recursion's wait on its last output is the others' time to work.
constexpr std::size_t together = 4;

}  // namespace

srs_stream::srs_stream(const std::vector<double>& fns, double damping_ratio, double sample_rate,
                       unsigned threads)
    : fns_(fns), damping_ratio_(damping_ratio), sample_rate_(sample_rate), threads_(threads),
      states_(fns.size()) {
  for (double fn : fns_) filters_.push_back(ramp_invariant(fn, damping_ratio, sample_rate));
}

void srs_stream::feed(const double* samples, std::size_t count) {
  // Rounds up: 10 frequencies make 3 groups, the last holding 2 systems.
  const std::size_t groups = (fns_.size() + together - 1) / together;
  share_out(groups, threads_, [] { return 0; }, [&](int, std::size_t g) {
    const std::size_t first = g * together;
    const std::size_t n = std::min(together, fns_.size() - first);
    const filter* f = &filters_[first];
    filter_state* s = &states_[first];
    // A full group steps its four systems at each sample; a partial one runs each system through
    // the block alone, giving the same values since systems share nothing.
    if (n == together) {
      for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        for (std::size_t l = 0; l < together; ++l) s[l].step_and_keep_peaks(f[l], x);
      }
    } else {
      for (std::size_t l = 0; l < n; ++l) {
        for (std::size_t i = 0; i < count; ++i) s[l].step_and_keep_peaks(f[l], samples[i]);
      }
    }
  });
}

std::vector<srs_point> srs_stream::finish() {
  std::vector<srs_point> result(fns_.size());
  share_out(fns_.size(), threads_, [] { return 0; }, [&](int, std::size_t i) {
    filter_state& s = states_[i];
    result[i].natural_frequency = fns_[i];
    // `low` holds the most negative value, so its negation is the peak's magnitude.
    result[i].primary = {s.high, -s.low};
    // Cleared so the residual peaks cover only the decay after the last sample.
    s.high = s.low = 0.0;
    const std::size_t decay = decay_samples(fns_[i], damping_ratio_, sample_rate_);
    for (std::size_t k = 0; k < decay; ++k) s.step_and_keep_peaks(filters_[i], 0.0);
    result[i].residual = {s.high, -s.low};
  });
  return result;
}

}  // namespace ondrel::tools
