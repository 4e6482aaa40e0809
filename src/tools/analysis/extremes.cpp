/*
 * Estimates the expected largest peak of a system's response to a PSD profile as the peak factor
 * for fn T cycles times the response's RMS. Both are kept as wide values, so overflow is caught
 * before converting to double.
 */
#include "tools/analysis/extremes.h"

#include <cmath>
#include <numbers>

namespace ondrel::tools {

double displacement_per_pseudo_acceleration(double fn) {
  const double omega = 2.0 * std::numbers::pi * fn;
  // With standard gravity taken as 9806.65 mm/s², this gives millimetres per G: at 10 Hz, omega
  // squared is about 3948, so about 2.48 mm per G.
  return 9806.65 / (omega * omega);
}

psd_extreme psd_extreme_response(const psd_profile& profile, double fn, double damping_ratio,
                                 double duration) {
  psd_extreme e;
  e.factor = expected_peak_factor(fn * duration);
  if (std::isnan(e.factor)) {
    throw std::domain_error("fn T is below " + std::to_string(fewest_peak_cycles()) +
                            " cycles: too few for the expected largest peak");
  }
  const wide_value rms = profile.response_moment_wide(fn, damping_ratio, 0, true).root();
  const wide_value peak = wide_product(e.factor, rms.scaled, rms.exponent);
  if (!rms.fits() || !peak.fits()) {
    throw std::overflow_error("the response is beyond the range of a double's normal values");
  }
  e.rms = rms.value();
  e.peak = peak.value();
  return e;
}

}  // namespace ondrel::tools
