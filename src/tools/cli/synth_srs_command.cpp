// `synth srs`: a shock whose SRS meets a requirement (shock_synthesis.h).
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/analysis/shock_synthesis.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/history_writer.h"
#include "tools/files/numbers.h"
#include "tools/files/shock_requirement_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// The defaults stated here (Q 10, seed 1, threads equal to the processors) and the limits on
// --rate are carried out by synth_srs_command and by synthesis_refusal.
constexpr const char* synth_srs_help =
    "usage: ondrel-tools synth srs REQUIREMENT -o HISTORY --rate FS [--q Q | --zeta Z]\n"
    "                              [--duration T] [--seed N] [--max-displacement D]\n"
    "                              [--max-velocity V] [--threads T]\n"
    "\n"
    "A shock (base acceleration in G) whose SRS, the maximax absolute\n"
    "acceleration by the recursive method, lies within -1.5 dB and +3 dB of the\n"
    "requirement at every natural frequency from its first row to its last,\n"
    "and which ends at rest: its final velocity and displacement are zero, so\n"
    "a shaker can play it.  It is a sum of sine wavelets, 24 an octave from\n"
    "the first row's frequency, each A sin(2 pi f t) sin(2 pi f t / N) over N\n"
    "half-cycles (N odd), which starts and ends at rest by itself; their\n"
    "amplitudes are iterated on the history's exact SRS.  The band is checked\n"
    "at 96 natural frequencies an octave and at each row.\n"
    "\n"
    "REQUIREMENT  rows of natural_frequency level (Hz increasing, G above 0),\n"
    "             straight lines on log-log axes between rows; '#' lines and one\n"
    "             header line skipped; '-' for standard input\n"
    "-o HISTORY   the shock: 'time acceleration' rows (s, G) from 0, or a WAV\n"
    "             file of 32-bit floats (G) for a name ending in .wav; its first\n"
    "             and last samples are 0\n"
    "--rate FS    samples a second (Hz): at least 4 times the highest\n"
    "             frequency; a whole number for WAV\n"
    "--q Q        the requirement's amplification factor (default 10), damping\n"
    "             ratio 1/(2Q)\n"
    "--zeta Z     its damping ratio instead of Q, between 0 and 1\n"
    "--duration T the span of the wavelets in seconds (default 4 periods of the\n"
    "             lowest frequency; at least 3): the history is that and three\n"
    "             samples long\n"
    "--seed N     the wavelets' delays, signs and cycles are drawn from it\n"
    "             (default 1): another seed, another shock meeting the same\n"
    "             requirement\n"
    "--max-displacement D  the largest peak displacement allowed (mm): a\n"
    "             shaker's stroke from its centre\n"
    "--max-velocity V  the largest peak velocity allowed (m/s)\n"
    "             Where none of the layouts tried meets the limits, the command\n"
    "             says the least reached and by how much it is above, and\n"
    "             writes nothing\n"
    "--threads T  workers for the SRS (default: the processors)\n"
    "--quiet      no summary on standard output (the samples, the band reached,\n"
    "             the peak acceleration (G), velocity (m/s) and displacement (mm)\n"
    "             and the final velocity and displacement)\n"
    "The velocity and displacement are those of straight lines between the\n"
    "samples, with their peaks between samples.\n";

// Unlike positive in synth psd, this does not test for presence: an absent option reads as 0 and
// fails as "must be above 0", so callers test has() first when absence is allowed or needs its own
// message.
double positive_number(const command_line& line, const char* option) {
  const double v = line.number(option, 0.0);
  if (!(v > 0.0) || !std::isfinite(v)) usage_error(line.command, std::string(option) + " must be above 0");
  return v;
}

}  // namespace

// The flow is: options checked, requirement read and refused early where synthesis_refusal finds a
// fault, the shock synthesised, then written, put in place and summarised.
int synth_srs_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "synth srs", args,
      {"-o", "--rate", "--q", "--zeta", "--duration", "--seed", "--max-displacement", "--max-velocity",
       "--threads"});
  if (wants_help(line, synth_srs_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  output_set outputs;
  outputs.add(output);
  // --rate is tested for presence here so that the missing case gets its own message rather than
  // "must be above 0".
  if (!line.has("--rate")) usage_error(line.command, "no sample rate given (--rate FS)");
  shock_settings settings;
  settings.rate = positive_number(line, "--rate");
  settings.zeta = damping_option(line);
  // With no --duration, shock_settings keeps its own default, which the help gives as 4 periods of
  // the lowest frequency.
  if (line.has("--duration")) settings.duration = positive_number(line, "--duration");
  // The seed ranges from 0 to 2147483647 and defaults to 1, so a run without --seed always gives
  // the same shock.
  settings.seed = static_cast<std::uint64_t>(line.whole("--seed", 1, 0, 2147483647));
  // Millimetres are converted to metres: 25 mm becomes 0.025 m, and the summary multiplies by 1000
  // to report back in mm.
  if (line.has("--max-displacement")) settings.max_displacement = positive_number(line, "--max-displacement") / 1000.0;
  if (line.has("--max-velocity")) settings.max_velocity = positive_number(line, "--max-velocity");
  // The worker count ranges from 1 to 256 and defaults to default_threads().
  settings.threads = static_cast<unsigned>(line.whole("--threads", default_threads(), 1, 256));
  // The synthesis is told when the output will be a WAV file, whose samples are 32-bit floats.
  settings.single_precision = wav_output_name(output);

  const shock_requirement requirement = read_shock_requirement(input);
  // An empty string means nothing is refused; otherwise the text is reported against the
  // requirement file before any synthesis work starts.
  const std::string refusal = synthesis_refusal(requirement, settings);
  if (!refusal.empty()) throw file_error(input, 0, refusal);
  shock_result result;
  // Any std::exception from the synthesis, such as limits no layout meets, is reported against the
  // requirement file, and nothing is written.
  try {
    result = synthesise_shock(requirement, settings);
  } catch (const std::exception& e) {
    throw file_error(input, 0, e.what());
  }
  // The writer can be sized only now, because the history's length comes from the result.
  history_writer writer(outputs, output, settings.rate, result.history.size());
  writer.write(result.history.data(), result.history.size());
  // The history is placed only after it is written in full, so a failure while writing leaves no
  // partial file.
  outputs.put_in_place();
  const shock_motion& m = result.motion;
  // Peak and final displacements are stored in metres and printed in mm; the final values show how
  // close the shock ends to rest.
  print_summary(line, count_of(result.history.size(), "sample", "samples"),
                {"SRS " + significant(result.low_db, 3) + " dB at " + significant(result.low_db_at, 4) + " Hz to +" +
                     significant(result.high_db, 3) + " dB at " + significant(result.high_db_at, 4) + " Hz of the requirement (" +
                     std::to_string(result.checked) + " natural frequencies, " + damping_text(settings.zeta) + ")",
                 "peak acceleration " + significant(m.peak_acceleration, 5) + " G",
                 "peak velocity " + significant(m.peak_velocity, 5) + " m/s",
                 "peak displacement " + significant(m.peak_displacement * 1000.0, 5) + " mm",
                 "final velocity " + significant(m.final_velocity, 3) + " m/s, displacement " +
                     significant(m.final_displacement * 1000.0, 3) + " mm",
                 std::to_string(result.wavelets.size()) + " wavelets"});
  return 0;
}

}  // namespace ondrel::tools
