// The classical shock pulses as sampled histories, with the closed forms of
// their samples and their velocity change; pre- and post-pulses that bring a pulse's final
// velocity and displacement to zero; and the motion of any history taken,
// as the recursive spectrum takes it, as straight lines between its samples.
//
// A pulse of N steps (duration D = N h, h = 1 / rate) is the N + 1 samples
// at t = 0, h, ..., D of its shape.  Every tool takes a history as 0 one
// step before its first sample and one step after its last, joined by
// straight lines: a shape that starts or ends at 0 (half-sine, haversine,
// full-sine, trapezoid, each sawtooth at its low end) is exactly its
// samples; a jump (the rectangle's two edges, the sawtooth's drop) takes
// that one step.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ondrel::tools {

enum class pulse_kind {
  half_sine,      // A sin(pi t / D)
  haversine,      // A (1 - cos(2 pi t / D)) / 2
  terminal_peak,  // A t / D, then back to 0
  initial_peak,   // A at t = 0, down to 0 at D
  trapezoid,      // up over the rise, A, down over the fall
  rectangular,    // A over [0, D]
  full_sine,      // A sin(2 pi t / D): one whole cycle
};

// "half-sine", "terminal-peak", ...: the names the command line takes.
const char* pulse_kind_name(pulse_kind kind);
bool pulse_kind_from_name(const std::string& name, pulse_kind& kind);

// A pulse in whole steps: `steps` = N, `rise` and `fall` the trapezoid's
// (steps too, each at least 1, rise + fall at most N).
struct pulse_steps {
  pulse_kind kind = pulse_kind::half_sine;
  double amplitude = 1.0;  // G
  std::size_t steps = 0;
  std::size_t rise = 0, fall = 0;
};

// sin(pi n / N) for whole n >= 0 and N > 0, symmetric to the bit about
// every quarter: exactly 0 at n = 0, N, 2N, ... and exactly 1 at N/2.
double sin_pi_ratio(std::size_t n, std::size_t N);

// The N + 1 samples (G).
std::vector<double> pulse_samples(const pulse_steps& p);
// Their sum in closed form (G): h times it is the velocity change of the
// history as the tools take it (straight lines, 0 outside): half-sine
// A cot(pi / 2N), haversine A N / 2, each sawtooth A (N + 1) / 2, trapezoid
// A (N - (rise + fall) / 2), rectangle A (N + 1), full-sine 0.
double pulse_sample_sum(const pulse_steps& p);
// The velocity change of the ideal continuous pulse (G s): 2 A D / pi,
// A D / 2, A D / 2, A D / 2, A (D - (rise + fall) / 2), A D, 0.
double ideal_velocity_change(pulse_kind kind, double amplitude, double duration, double rise,
                             double fall);

// Pre- and post-pulses of the opposite sign: half-sines or rectangles, their
// level about `ratio` times the pulse's amplitude.  Their lengths follow
// from the ideal continuous case (the pulse's velocity change shared so that
// the pulses' centroid is at the main pulse's), rounded to whole steps (at
// least 2); their two levels are then solved from the two conditions of the
// history as written (the sum of the samples and their first moment both
// zero: final velocity and final displacement zero), so that they depart
// from ratio * A by what the rounding asks.  A full-sine, whose velocity
// change is already zero, gets pulses of D / (2 ratio) each, of opposite
// signs.
struct compensated_pulse {
  std::vector<double> samples;
  std::size_t pre_steps = 0, post_steps = 0;
  std::size_t main_first = 0;  // the main pulse's first sample
  double pre_level = 0.0, post_level = 0.0;  // G, signed
};
compensated_pulse compensate(const pulse_steps& p, double ratio, bool rectangles);
// The pre- and post-pulses' lengths in steps alone (compensate's), to know
// the history's length before making it.
void compensation_steps(const pulse_steps& p, double ratio, bool rectangles, std::size_t& pre,
                        std::size_t& post);

// The motion of a history (G) at `rate`, from rest, the acceleration straight
// lines between the samples, 0 one step before the first and from one step
// after the last: velocity (G s) and displacement (G s^2) solved step by
// step in closed form, their extremes inside steps too.  `end_*` at one
// step after the last sample (after which the velocity stays end_velocity).
struct history_motion {
  double end_velocity = 0.0, end_displacement = 0.0;
  double peak_velocity = 0.0, peak_displacement = 0.0;  // largest magnitudes up to the end
};
history_motion motion_of(const std::vector<double>& x, double rate);

}  // namespace ondrel::tools
