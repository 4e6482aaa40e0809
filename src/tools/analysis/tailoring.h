// Test tailoring: the PSD of a test of a given duration whose fatigue
// damage spectrum equals a given one (the damage-equivalent PSD), and a
// breakpoint profile of few log-log segments on or above it.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/analysis/fatigue.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {

// What the damage of a PSD is taken to be: the FDS's system, kind, slope,
// S-N constant and method (fatigue.h).
struct damage_model {
  double damping_ratio = 0.05;
  srs_kind kind = srs_kind::pseudo_velocity;
  unit_system units = unit_system::si;
  double slope = 8.0, c = 1.0;
  psd_damage_method method = psd_damage_method::dirlik;
};

// log10 of the damage over `duration` of a PSD given by rows (f, p),
// log-log between them, at each natural frequency of `fns`.
std::vector<double> log10_fds_of_psd(const std::vector<double>& f, const std::vector<double>& p,
                                     const std::vector<double>& fns, double duration, const damage_model& model);

// The PSD with a row at each natural frequency `fns` (log-log between them,
// zero outside) whose damage over `duration` at every natural frequency
// is 10^log10_target, by the model's own formula: densities moved by the
// fixed point p_i <- p_i (D_target,i / D_i)^(2 / b) (each damage goes as
// its own system's density to the power b / 2, the neighbours' share
// small at any damping below 1) until every damage is within a relative
// `tolerance` of its target.  Throws std::domain_error when a target is
// not a finite number (a damage of 0 has no density), when a moment
// cannot be bounded, or when 400 steps do not reach the tolerance
// (natural frequencies much closer than the half-power band, fn / Q, are
// coupled strongly and their ripple settles slowly: at Q = 10, 16 an
// octave reaches 1e-3, 24 an octave stalls near 4e-3).
struct equivalent_psd {
  std::vector<double> density;  // G^2/Hz at fns
  std::vector<double> log10_damage;  // reached, at fns
  int steps = 0;
  double worst = 0.0;  // the largest |D / D_target - 1| reached
};
equivalent_psd damage_equivalent_psd(const std::vector<double>& fns, const std::vector<double>& log10_target,
                                     double duration, const damage_model& model, double tolerance = 1e-3);

// A profile of at most `segments` straight log-log segments, its
// breakpoints among the rows (the first and last always), lying on or above
// every row (so above the PSD's log-log curve between them, which is a
// straight line between rows that the profile's segment lies above at
// both ends): rows are left out one at a time, each time the one whose
// leaving raises the profile's area on log-log axes least, the segment that
// replaces it raised (both its ends by one factor) just enough to stay on
// or above the rows it passes.  Densities above 0.
struct breakpoint_profile {
  std::vector<double> frequency, density;
};
breakpoint_profile envelope_profile(const std::vector<double>& f, const std::vector<double>& p,
                                    std::size_t segments);

}  // namespace ondrel::tools
