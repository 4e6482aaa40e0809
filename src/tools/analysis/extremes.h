// The extreme response spectrum: for each natural frequency, the largest
// response of a base-excited single-degree-of-freedom system to an
// environment, as pseudo-acceleration (G) and as the displacement of the
// mass relative to the base (mm), the two one quantity: z = a / (2 pi fn)^2.
#pragma once

#include <stdexcept>

#include "tools/analysis/random_vibration.h"

namespace ondrel::tools {

// mm of relative displacement per G of pseudo-acceleration at fn (Hz):
// 9806.65 / (2 pi fn)^2.
double displacement_per_pseudo_acceleration(double fn);

// One natural frequency of the spectrum of a PSD over a duration.
struct psd_extreme {
  double rms = 0.0;     // G, of the pseudo-acceleration
  double factor = 0.0;  // the expected largest peak over the RMS
  double peak = 0.0;    // G, factor x rms
};

// The expected largest peak of the pseudo-acceleration over `duration`
// seconds: its RMS, sqrt(integral |H|^2 P df) (psd_profile's
// response_moment_wide of power 0, damped: to 1e-7), times expected_peak_factor(fn T), the
// first-passage formula vrs --duration uses (Davenport's, with fn T
// up-crossings of the mean: the largest positive peak of a narrow-band
// Gaussian response).  Throws std::domain_error where fn T is below
// fewest_peak_cycles() (the formula has no value there) and where the
// integral cannot be bounded (psd_profile), and std::overflow_error where a
// value is beyond a double or below its normal range.
psd_extreme psd_extreme_response(const psd_profile& profile, double fn, double damping_ratio,
                                 double duration);

}  // namespace ondrel::tools
