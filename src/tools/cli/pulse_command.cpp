// `pulse KIND`: a classical shock pulse as a history, compensated or not.
#include <cmath>
#include <cstdio>

#include "tools/analysis/pulses.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_writer.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// Printed by wants_help; it states the shapes, the sampling and the compensation rules that the
// checks below enforce.
constexpr const char* pulse_help =
    "usage: ondrel-tools pulse KIND --amplitude A --duration D --rate FS -o HISTORY\n"
    "                          [--rise R --fall F] [--compensated\n"
    "                          [--compensation half-sine|rectangular]\n"
    "                          [--compensation-ratio R]]\n"
    "\n"
    "A classical shock pulse as a time history (G), sampled at FS from time 0:\n"
    "the D * FS + 1 samples at 0, 1/FS, ..., D of its shape, D * FS a whole\n"
    "number.  KIND is one of\n"
    "  half-sine      A sin(pi t / D)\n"
    "  haversine      A (1 - cos(2 pi t / D)) / 2\n"
    "  terminal-peak  sawtooth rising from 0 to A at D, then back to 0\n"
    "  initial-peak   sawtooth at A at 0, falling to 0 at D\n"
    "  trapezoid      rising over --rise, A, falling over --fall\n"
    "  rectangular    A from 0 to D\n"
    "  full-sine      A sin(2 pi t / D), one whole cycle\n"
    "The history is taken, as srs takes every history, as straight lines between\n"
    "its samples, 0 one step before the first and one step after the last: a\n"
    "jump (the rectangle's edges, a sawtooth's drop) takes that one step.\n"
    "\n"
    "-o FILE          the history: text ('# time_s acceleration_g' then a line a\n"
    "                 sample), or a WAV file of 32-bit floats for a name ending in\n"
    "                 .wav (the rate then a whole number of Hz); - for standard\n"
    "                 output\n"
    "--amplitude A    the peak in G (not 0; below 0 for a pulse downwards)\n"
    "--duration D     the pulse's length in s\n"
    "--rate FS        samples a second (Hz)\n"
    "--rise R         trapezoid: the rise time in s, a whole number of steps, at\n"
    "                 least one\n"
    "--fall F         trapezoid: the fall time in s, likewise; R + F at most D\n"
    "--compensated    adds a pre-pulse and a post-pulse of the opposite sign, so\n"
    "                 that the history ends at zero velocity and zero displacement\n"
    "                 (as straight lines between samples): their lengths from the\n"
    "                 ideal pulse, rounded to whole steps (at least 2), their two\n"
    "                 levels then solved exactly, so they depart from R A by what\n"
    "                 the rounding asks.  A full-sine, already at zero velocity,\n"
    "                 gets pulses of D / (2R) each, of opposite signs.  The main\n"
    "                 pulse then starts after the pre-pulse\n"
    "--compensation half-sine|rectangular  the pre- and post-pulses' shape\n"
    "                 (default half-sine)\n"
    "--compensation-ratio R  their level as a fraction of A, above 0 and at most\n"
    "                 1 (default 0.1)\n"
    "At most 2^24 samples in all (16777216).\n"
    "--quiet          no summary on standard output (the samples, the peak and\n"
    "                 when, the velocity change of the history and of the ideal\n"
    "                 pulse in m/s; compensated: the pulses' levels and lengths,\n"
    "                 the peak velocity and displacement and their values at the\n"
    "                 end, m/s and mm)\n";

// A time option as a whole number of steps at `rate`: within a billionth of
// a step of one, or a usage error.
std::size_t whole_steps(const command_line& line, const char* option, double seconds, double rate) {
  const double steps = seconds * rate;
  const double nearest = std::round(steps);
  // The tolerance is a billionth of the step count, or of one step below one step: 0.011 s at 1000
  // Hz is 11.000000000000002 steps and gives 11, while 0.0105 s is 10.5 steps and is refused.
  if (!(std::fabs(steps - nearest) <= 1e-9 * std::fmax(1.0, nearest))) {
    usage_error(line.command, std::string(option) + " " + shortest(seconds) + " s is " + significant(steps, 9) +
                                  " steps at " + shortest(rate) + " Hz: a whole number of steps is needed");
  }
  // Callers pass seconds and rate above 0, so nearest is never negative.
  return static_cast<std::size_t>(nearest);
}

// A required option that must be finite and above 0; the !(v > 0) form also refuses NaN.
double positive_option(const command_line& line, const char* option) {
  if (!line.has(option)) usage_error(line.command, std::string(option) + " is needed");
  const double v = line.number(option, 0.0);
  if (!(v > 0.0 && std::isfinite(v))) usage_error(line.command, std::string(option) + " must be above 0");
  return v;
}

// The most samples a history may have: written whole from memory, about
// half a gigabyte of text.
constexpr std::size_t max_samples = std::size_t{1} << 24;

// Nine significant digits, enough to show a time that is a whole number of steps without visible
// rounding.
std::string time_text(double seconds) { return significant(seconds, 9) + " s"; }

}  // namespace

int pulse_command(const std::vector<std::string>& args) {
  // The first list holds the options that take a value; --compensated is a flag without one.
  const command_line line = parse_command_line(
      "pulse", args,
      {"-o", "--amplitude", "--duration", "--rate", "--rise", "--fall", "--compensation", "--compensation-ratio"},
      {"--compensated"});
  if (wants_help(line, pulse_help)) return 0;
  if (line.operands.size() != 1) {
    usage_error("pulse", line.operands.empty() ? "which kind? half-sine, haversine, terminal-peak, initial-peak, "
                                                 "trapezoid, rectangular or full-sine"
                                               : "one kind only");
  }
  // p is filled one field at a time: kind, amplitude, steps, then rise and fall for a trapezoid.
  pulse_steps p;
  if (!pulse_kind_from_name(line.operands[0], p.kind)) {
    usage_error("pulse", "unknown kind '" + line.operands[0] +
                             "': half-sine, haversine, terminal-peak, initial-peak, trapezoid, rectangular or "
                             "full-sine");
  }
  if (!line.has("-o")) usage_error("pulse", "no output file given (-o FILE)");
  const std::string output = line.text("-o", "");
  if (output.empty()) usage_error("pulse", "-o '': the output file's name is empty: a file name is needed");
  if (!line.has("--amplitude")) usage_error("pulse", "--amplitude is needed");
  p.amplitude = line.number("--amplitude", 0.0);
  // A negative amplitude is allowed (a pulse downwards); 0 and non-finite values are not.
  if (!(p.amplitude != 0.0 && std::isfinite(p.amplitude))) usage_error("pulse", "--amplitude must not be 0");
  const double duration = positive_option(line, "--duration");
  const double rate = positive_option(line, "--rate");
  // Duration must be a whole number of steps; the history then has steps + 1 samples, from 0 to D.
  p.steps = whole_steps(line, "--duration", duration, rate);
  if (p.steps < 2) usage_error("pulse", "--duration must be at least two steps (2 / FS)");
  if (p.steps > max_samples) usage_error("pulse", "--duration is more than 2^24 steps");
  const bool trapezoid = p.kind == pulse_kind::trapezoid;
  // This catches a trapezoid missing either option and another kind given both; another kind given
  // only one of them passes here and is caught just below.
  if (trapezoid != (line.has("--rise") && line.has("--fall"))) {
    usage_error("pulse", trapezoid ? "a trapezoid needs --rise and --fall"
                                   : "--rise and --fall are the trapezoid's only");
  }
  if (!trapezoid && (line.has("--rise") || line.has("--fall"))) {
    usage_error("pulse", "--rise and --fall are the trapezoid's only");
  }
  if (trapezoid) {
    p.rise = whole_steps(line, "--rise", positive_option(line, "--rise"), rate);
    p.fall = whole_steps(line, "--fall", positive_option(line, "--fall"), rate);
    // whole_steps can return 0 for a tiny positive time: 1e-12 s at 1000 Hz is 1e-9 steps, within
    // the tolerance of 0, so this check is needed.
    if (p.rise < 1 || p.fall < 1) usage_error("pulse", "--rise and --fall must each be at least one step");
    if (p.rise + p.fall > p.steps) usage_error("pulse", "--rise plus --fall is longer than --duration");
  }
  const bool compensated = line.has("--compensated");
  // The compensation options are refused without --compensated rather than ignored.
  if (!compensated && (line.has("--compensation") || line.has("--compensation-ratio"))) {
    usage_error("pulse", "--compensation and --compensation-ratio go with --compensated");
  }
  // The defaults pass these checks, so they are harmless when not compensating.
  const std::string shape = line.text("--compensation", "half-sine");
  if (shape != "half-sine" && shape != "rectangular") {
    usage_error("pulse", "--compensation is half-sine or rectangular, not '" + shape + "'");
  }
  // The !(...) form refuses NaN as well as values outside (0, 1].
  const double ratio = line.number("--compensation-ratio", 0.1);
  if (!(ratio > 0.0 && ratio <= 1.0)) usage_error("pulse", "--compensation-ratio must be above 0 and at most 1");

  output_set outputs;
  outputs.add(output);
  // Only the pre- and post-pulse lengths are computed first, so the size bound is checked before
  // the full compensated history is built; the sum is taken in double so that it cannot wrap.
  if (compensated) {
    // Held whole (the compensation's sums, the motion): a bound on memory,
    // checked before the history is made.
    std::size_t pre = 0, post = 0;
    compensation_steps(p, ratio, shape == "rectangular", pre, post);
    const double total = static_cast<double>(pre) + static_cast<double>(p.steps) + static_cast<double>(post) + 3.0;
    if (total > static_cast<double>(max_samples)) {
      usage_error("pulse", "the compensated history would be about " + significant(total, 3) +
                               " samples, more than 2^24 (a larger --compensation-ratio shortens it)");
    }
  }
  // Uncompensated, only samples is set and the compensation fields keep their defaults; they are
  // read only when compensated.
  compensated_pulse history;
  if (compensated) {
    history = compensate(p, ratio, shape == "rectangular");
  } else {
    history.samples = pulse_samples(p);
  }
  // The writer is told the sample count and rate before the single write, and the file is put in
  // place only after it.
  history_writer writer(outputs, output, rate, history.samples.size());
  writer.write(history.samples.data(), history.samples.size());
  outputs.put_in_place();

  const std::vector<double>& x = history.samples;
  // The sample of largest magnitude; with the strict >, ties keep the earliest.
  std::size_t at = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  const double h = 1.0 / rate;
  const double g = standard_gravity;
  // For straight lines between samples with 0 one step before and after, the area is exactly h
  // times the samples' sum; times g turns G·s into m/s.
  const double sampled_change = pulse_sample_sum(p) * h * g;
  const double ideal_change =
      ideal_velocity_change(p.kind, p.amplitude, static_cast<double>(p.steps) / rate,
                            static_cast<double>(p.rise) / rate, static_cast<double>(p.fall) / rate) *
      g;
  std::vector<std::string> facts = {
      std::string(pulse_kind_name(p.kind)) + " " + shortest(p.amplitude) + " G over " +
          time_text(static_cast<double>(p.steps) / rate) + " (" + std::to_string(p.steps) + " steps at " +
          shortest(rate) + " Hz)",
      "peak " + shortest(x[at]) + " G at " + time_text(static_cast<double>(at) / rate),
      "velocity change of the pulse " + significant(sampled_change, 9) +
          " m/s as written (straight lines between samples), " + significant(ideal_change, 9) +
          " m/s of the ideal pulse"};
  if (compensated) {
    // Motion comes in G·s and G·s²: times g gives m/s and m, and times 1000 more gives mm.
    const history_motion m = motion_of(x, rate);
    facts.push_back("pre-pulse " + significant(history.pre_level, 6) + " G over " +
                    time_text(static_cast<double>(history.pre_steps) / rate) + ", post-pulse " +
                    significant(history.post_level, 6) + " G over " +
                    time_text(static_cast<double>(history.post_steps) / rate) + ", main pulse from " +
                    time_text(static_cast<double>(history.main_first) / rate));
    facts.push_back("peak velocity " + significant(m.peak_velocity * g, 6) + " m/s, peak displacement " +
                    significant(m.peak_displacement * g * 1000.0, 6) + " mm; at the end " +
                    significant(m.end_velocity * g, 3) + " m/s and " +
                    significant(m.end_displacement * g * 1000.0, 3) + " mm");
  }
  // The headline is the number of samples written, including any pre- and post-pulse.
  print_summary(line, count_of(x.size(), "sample", "samples"), facts);
  return 0;
}

}  // namespace ondrel::tools
