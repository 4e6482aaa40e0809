// A shock made to meet an SRS requirement: a sum of sine wavelets, one at
// each of a set of frequencies, their amplitudes iterated until the
// history's own SRS (maximax absolute acceleration, by the recursive
// engine: the exact peaks of the continuous response to straight lines
// between samples) lies within the requirement's band.
//
// A wavelet of frequency f, N half-cycles (N odd, 3 or more), amplitude A
// and delay d is, for 0 <= t - d <= N / (2 f),
//   A sin(2 pi f (t - d)) sin(2 pi f (t - d) / N),
// and zero elsewhere.  Its integral and its double integral over its length
// are both zero (the two cosines it is the difference of complete whole
// half-turns, an even count of them for an odd N), so a sum of them begins
// and ends at rest, and it is smooth where it starts and stops.  Sampled,
// the two integrals are no longer zero to the last digit; a small smooth
// correction over the whole record (sin^2 and sin^2 times t) takes the
// sampled history's final velocity and displacement to zero, and the SRS
// is taken of the corrected history, so what is checked is what is
// written.
//
// The history's motion is that of the model the SRS engine takes: straight
// lines between samples, zero before the first sample and after the last
// (both are zero samples here).  Its velocity and displacement are then
// exact, piecewise quadratic and cubic, with their peaks between samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ondrel::tools {

// The requirement: natural frequencies (Hz, increasing) and levels (G,
// above 0), straight lines on log-log axes between rows.
struct shock_requirement {
  std::vector<double> frequency, level;
  // The level at f, between the first row and the last.
  double at(double f) const;
};

// The band the synthesis must meet about the requirement, in dB.
inline constexpr double band_low_db = -1.5, band_high_db = 3.0;

// The motion of a history sampled at `rate` (G): straight lines between
// samples, at rest before its first sample, which must be 0, as its last.
struct shock_motion {
  double peak_acceleration = 0;   // G, the largest magnitude
  double peak_velocity = 0;       // m/s
  double peak_displacement = 0;   // m
  double final_velocity = 0;      // m/s, at the last sample and after
  double final_displacement = 0;  // m
};
shock_motion motion_of(const std::vector<double>& history, double rate);

struct shock_settings {
  double rate = 0;         // Hz
  double zeta = 0.05;      // damping ratio of the SRS
  double duration = 0;     // s, of the wavelets' span; 0: the default (default_duration)
  std::uint64_t seed = 1;  // the wavelets' delays and signs
  double max_velocity = std::numeric_limits<double>::infinity();      // m/s
  double max_displacement = std::numeric_limits<double>::infinity();  // m
  unsigned threads = 1;
  // The samples as 32-bit floats hold them (a WAV file's): rounded so before
  // the SRS and the motion are taken.
  bool single_precision = false;
};

// The default span of the wavelets: ten periods of the lowest frequency.
double default_duration(const shock_requirement& r);
// The shortest span allowed, three periods of the lowest frequency: the
// lowest wavelet, three half-cycles, within half the span (a wavelet's
// delay is drawn from the rest).
double shortest_duration(const shock_requirement& r);
// The lowest rate allowed: four samples a cycle of the highest frequency.
double lowest_rate(const shock_requirement& r);
// Why the requirement and settings cannot be synthesised ("" when they
// can): one row, frequencies not increasing, a level not above 0, the rate
// too low for the highest frequency, the duration too short for the lowest.
std::string synthesis_refusal(const shock_requirement& r, const shock_settings& s);

struct wavelet {
  double frequency = 0;  // Hz
  int half_cycles = 3;   // odd
  double delay = 0;      // s
  double amplitude = 0;  // G, signed
};
// The wavelet's value at time t (s).
double wavelet_value(const wavelet& w, double t);

struct shock_result {
  std::vector<double> history;  // G at the settings' rate, from t = 0
  std::vector<wavelet> wavelets;
  shock_motion motion;
  // The SRS against the requirement over the natural frequencies checked
  // (checked_per_octave an octave from the first row to the last, each row
  // too): the lowest and highest ratio in dB.
  double low_db = 0, high_db = 0;
  double low_db_at = 0, high_db_at = 0;  // Hz
  std::size_t checked = 0;
  int iterations = 0;  // SRS computations made
  int trials = 0;      // wavelet layouts tried
};
inline constexpr int checked_per_octave = 96;

// The synthesis.  Throws std::runtime_error with one line when it finds no
// history within the band, or none within the velocity and displacement
// limits (saying the least it reached, and by how much it is above the
// limit).
shock_result synthesise_shock(const shock_requirement& r, const shock_settings& s);

}  // namespace ondrel::tools
