// The classical pulse whose shock response spectrum is the tightest
// envelope of a given one: on or above it at every row, with the smallest
// largest margin.
//
// A pulse's spectrum is its amplitude times that of the pulse of amplitude
// 1 (the systems are linear), so for a duration D the amplitude follows:
// the largest ratio of the given level to the unit pulse's, which puts the
// spectrum on the given one at one row and above it at every other.  What
// is left is one dimension: the duration, whose objective, the largest
// margin in dB (the spread of the ratios), is piecewise smooth.  It is
// searched on a log grid of durations, then each of the grid's local
// minima within 1 dB of the best is refined by golden sections down to a
// ten-thousandth of the duration; the best duration evaluated is kept.
//
// The unit pulse's spectrum comes from the recursive engine (recursive_srs.h)
// on the pulse sampled at pulse_steps_for() steps: exact for the pulse as
// straight lines between those samples, which departs from the ideal pulse
// by less than 1e-4 of its spectrum (a test: against 4 times the steps).
#pragma once

#include <cstddef>
#include <vector>

#include "tools/analysis/pulses.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {

struct spectrum_of_pulse {
  pulse_kind kind = pulse_kind::half_sine;
  srs_kind spectrum = srs_kind::acceleration;
  unit_system units = unit_system::si;
  double damping_ratio = 0.05;
  unsigned threads = 1;
};

// The steps the pulse of `duration` is sampled at for natural frequencies up
// to `highest_fn`.  A smooth pulse (half-sine, haversine, full-sine): 4000,
// whatever the frequencies: the straight lines depart from it by at most
// A (pi / 2000)^2 / 8, 3e-7 of A, and a system's response to that
// departure is at most Q times it.  The terminal-peak sawtooth: at least
// 20000, and 200 a period of the highest: its drop takes a step, which adds
// half a step's area (1/(2N) of its velocity change) and softens the jump a
// system of period T feels by (2 pi h / T)^2 / 24 of it.
std::size_t pulse_steps_for(pulse_kind kind, double duration, double highest_fn);

// The maximax spectrum of the pulse of amplitude 1 G lasting `duration` s,
// at `fns`, of the kind, unit and damping asked for.
std::vector<double> unit_pulse_spectrum(const spectrum_of_pulse& s, double duration,
                                        const std::vector<double>& fns);

struct equivalent_result {
  double amplitude = 0.0, duration = 0.0;      // G, s
  std::vector<double> pulse;                    // the pulse's spectrum at each row
  std::vector<double> margin_db;                // 20 log10(pulse / level)
  std::size_t largest_row = 0, least_row = 0;   // rows of the largest and least margin
  double searched_from = 0.0, searched_to = 0.0;  // the durations searched (s)
  std::size_t evaluations = 0;                  // unit spectra computed
};

// The search's range of durations: from 1/(20 f_hi), where the whole band
// is far below the pulse's own frequencies, to 4/f_lo, where it is far
// above them.
inline constexpr double shortest_duration_cycles = 1.0 / 20.0;
inline constexpr double longest_duration_cycles = 4.0;

// `fns` increasing, `levels` above 0, at least two rows.
equivalent_result equivalent_pulse(const spectrum_of_pulse& s, const std::vector<double>& fns,
                                   const std::vector<double>& levels);

// The largest margin in dB of the pulse of `duration` (amplitude set as
// above), from its unit spectrum: the objective; infinite where the unit
// spectrum is 0 at a row.  When it is infinite at every duration searched,
// the result's amplitude is not finite.
double envelope_spread_db(const std::vector<double>& unit, const std::vector<double>& levels);

}  // namespace ondrel::tools
