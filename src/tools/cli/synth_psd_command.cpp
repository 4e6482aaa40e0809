// `synth psd`: a random history whose PSD is a profile's.
#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>

#include "tools/analysis/random_synthesis.h"
#include "tools/analysis/random_vibration.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_writer.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// The limits this text states (rate above twice the highest frequency, duration of at least one
// period of the lowest, kurtosis from 3 to 8, seed from 0 to 2^64 - 1) are the ones
// synth_psd_command tests below, so the help and the checks must change together.
constexpr const char* help =
    "usage: ondrel-tools synth psd PROFILE -o HISTORY --duration T --rate FS\n"
    "                              [--seed N] [--kurtosis K]\n"
    "\n"
    "A stationary random history whose PSD is the profile: Gaussian white noise\n"
    "through a long FIR filter (FFT overlap-save) whose power response is the\n"
    "profile averaged over each bin of its frequency grid.  The history is one\n"
    "filter's output from its first sample to its last, made and written a\n"
    "block at a time in bounded memory (15 MB for a profile from 20 Hz at\n"
    "20 kHz, whatever the duration; some 100 MB for the longest filter, 2^20\n"
    "taps): no block repeats.\n"
    "\n"
    "PROFILE     two columns, frequency (Hz, increasing, above 0) and level\n"
    "            (G^2/Hz, above 0), two rows at least; '#' lines and one header\n"
    "            line skipped; a straight line on log-log axes between rows and\n"
    "            zero outside them, as vrs reads it\n"
    "-o HISTORY  the history: '# time_s acceleration_g' then 'time acceleration'\n"
    "            rows (s, G) from time 0; or, for a name ending in .wav, a WAV\n"
    "            file of 32-bit floats, one channel, the value in G\n"
    "--duration T  seconds: round(T x FS) samples; at least one period of the\n"
    "            profile's lowest frequency\n"
    "--rate FS   samples a second (Hz), above twice the profile's highest\n"
    "            frequency; a whole number for a WAV file\n"
    "--seed N    the noise's seed, 0 to 2^64 - 1 (default: one drawn at random,\n"
    "            printed): the same seed gives the same history, sample for\n"
    "            sample, on this build; different seeds give independent ones\n"
    "--kurtosis K  from 3 (Gaussian, the default) to 8: the Gaussian history x\n"
    "            (unit variance) through the monotone cubic s (x + c (x^3 - 3 x)),\n"
    "            c for kurtosis K exactly, the Gaussian's PSD corrected so that the\n"
    "            transformed history's PSD is the profile's between its rows.  The\n"
    "            cubic spreads a little power outside the rows, which no\n"
    "            correction can take away; the summary says how much, and how\n"
    "            close the expected PSD is to the profile\n"
    "--quiet     no summary on standard output (the samples, the GRMS of the\n"
    "            profile and of the history, its kurtosis, mean and peak, the\n"
    "            seed)\n";

// A missing option is caught first because number(option, 0.0) would give 0 and the user would
// read "must be above 0" instead of "not given"; the negated comparison also refuses NaN, and
// isfinite refuses infinity.
double positive(const command_line& line, const std::string& option) {
  if (!line.has(option)) usage_error(line.command, "no " + option + " given");
  const double v = line.number(option, 0.0);
  if (!(v > 0.0) || !std::isfinite(v)) usage_error(line.command, option + " must be above 0");
  return v;
}

// With no --seed, two 32-bit draws of std::random_device are combined into 64 bits, the first
// shifted into the high half; the summary prints the seed so that the run can be repeated with
// --seed.
std::uint64_t seed_option(const command_line& line) {
  if (!line.has("--seed")) {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  const std::string text = line.text("--seed", "");
  std::uint64_t seed = 0;
  // from_chars into an unsigned type takes decimal digits only, with no sign or spaces; "12x"
  // stops at the x and fails the end-of-text test, and "18446744073709551616" gives
  // result_out_of_range.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    usage_error(line.command, "--seed is a whole number from 0 to 18446744073709551615, not '" + text + "'");
  }
  return seed;
}

// The profile, its levels above 0: a log-log line has no value through 0.
psd_profile read_synthesis_profile(const std::string& input) {
  // Each level is tested with a negated comparison so that NaN is refused too, and the file line
  // of the bad row goes into the message.
  psd_table t = read_psd_table(input);
  for (std::size_t i = 0; i < t.density.size(); ++i) {
    if (!(t.density[i] > 0.0)) {
      throw file_error(input, t.line[i], "level " + shortest(t.density[i]) +
                                              " G^2/Hz: a profile's levels must be above 0");
    }
  }
  // Only the first row's frequency is tested, so this relies on the rows' frequencies increasing,
  // as the help requires of a profile.
  if (!(t.frequency.front() > 0.0)) {
    throw file_error(input, t.line.front(), "frequency 0 Hz: a profile's rows start above 0 Hz "
                                            "(no history holds a period of 0 Hz)");
  }
  return psd_profile(std::move(t.frequency), std::move(t.density));
}

}  // namespace

// Every option is checked before the profile is read, the profile against rate, duration and
// filter length before the output is opened, and the files are put in place before the summary is
// printed.
int synth_psd_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("synth psd", args, {"-o", "--duration", "--rate", "--seed", "--kurtosis"});
  if (wants_help(line, help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  const double duration = positive(line, "--duration");
  const double rate = positive(line, "--rate");
  // Kurtosis defaults to 3, the Gaussian case; the negated range test also refuses NaN, and the
  // message echoes the text as it was typed.
  const double kurtosis = line.number("--kurtosis", 3.0);
  if (!(kurtosis >= lowest_kurtosis && kurtosis <= highest_kurtosis)) {
    usage_error(line.command, "--kurtosis must be from 3 to 8, not " + line.text("--kurtosis", ""));
  }
  const std::uint64_t seed = seed_option(line);

  const psd_profile profile = read_synthesis_profile(input);
  const double lowest = profile.lowest(), highest = profile.highest();
  if (!(rate > 2.0 * highest)) {
    throw file_error(input, 0, "a rate of " + significant(rate, 9) + " Hz cannot hold the profile's highest frequency, " +
                                   significant(highest, 9) + " Hz: --rate must be above " +
                                   significant(2.0 * highest, 9) + " Hz");
  }
  // One full period of the lowest frequency must fit: for a profile from 20 Hz, --duration must be
  // at least 0.05 s.
  if (!(duration * lowest >= 1.0)) {
    throw file_error(input, 0, "--duration " + significant(duration, 9) +
                                   " s is shorter than a period of the profile's lowest frequency, " +
                                   significant(lowest, 9) + " Hz: it must be " + significant(1.0 / lowest, 9) +
                                   " s at least");
  }
  // The filter length grows with the rate, so lowering --rate is the remedy the message offers.
  if (synthesis_taps(profile, rate) > most_taps) {
    throw file_error(input, 0, "at " + significant(rate, 9) +
                                   " Hz the profile's lowest frequency or narrowest segment needs a filter "
                                   "of more than " + std::to_string(most_taps) +
                                   " taps (64 bins below the lowest, 4 in the narrowest): lower --rate");
  }
  // Together with the two checks above, this count is always at least 2, since duration x rate >
  // (1/lowest) x 2 x highest >= 2; for example, 10 s at 20480 Hz gives 204800 samples.
  const double count = std::round(duration * rate);
  // The bound keeps the conversion to an unsigned integer defined; an infinite product fails it as
  // well.
  if (!(count <= 0x1p50)) usage_error(line.command, "--duration x --rate is more than 2^50 samples");
  const auto samples = static_cast<std::uint64_t>(count);
  if (!std::isfinite(profile.grms())) {
    throw file_error(input, 0, "the profile's GRMS is beyond the range of a double");
  }

  // The writer is given the rate and the total sample count before any sample is made, and it
  // writes through the output set, which places the file only at put_in_place.
  output_set outputs;
  outputs.add(output);
  history_writer writer(outputs, output, rate, samples);
  synthesis_plan plan;
  // Any invalid_argument from planning is reported as an internal fault, because the checks above
  // are meant to leave it nothing to refuse.
  try {
    plan = plan_synthesis(profile, rate, kurtosis);
  } catch (const std::invalid_argument& e) {
    // The checks above leave none of its refusals: a fault of ours.
    throw file_error(input, 0, std::string("cannot plan the history (an internal fault): ") + e.what());
  }
  // This applies only to WAV output; text rows have no such range, which is why the message points
  // to them.
  if (writer.wav() && !(plan.model_grms >= 1e-30 && plan.model_grms <= 1e36)) {
    // Samples from some 1e-8 to 100 times the RMS must be normal floats.
    throw file_error(output, 0, "a WAV file's 32-bit floats cannot hold a history of " +
                                    significant(plan.model_grms, 6) +
                                    " GRMS (1e-30 to 1e36 G): write text rows (a name not ending in .wav)");
  }
  // The history is fixed by the plan and the seed, so the same seed gives the same samples; the
  // samples are generated as they are written rather than held whole.
  random_history history(plan, seed);
  write_random_history(writer, history, samples);
  // Placing the output comes after the whole history is written, so a throw while writing never
  // gets here.
  outputs.put_in_place();

  // These moments come from the samples actually written, not from the plan's expected values, so
  // they show how one draw differs from the profile.
  const sample_moments& m = writer.moments();
  std::vector<std::string> facts = {
      "GRMS " + significant(plan.profile_grms, 6) + " G profile (" + significant(lowest, 6) + " to " +
          significant(highest, 6) + " Hz), " + significant(m.rms(), 6) + " G history",
      "kurtosis " + significant(m.kurtosis(), 4) +
          (kurtosis > 3.0 ? " (" + significant(kurtosis, 6) + " asked)" : std::string()),
      "mean " + significant(m.mean(), 3) + " G",
      "peak " + significant(m.peak(), 5) + " G",
  };
  // The expected figures are added only for a non-Gaussian history, where the cubic moves power
  // outside the rows.
  if (kurtosis > 3.0) {
    facts.push_back("expected: GRMS " + significant(plan.model_grms, 6) + " G, " +
                    significant(100.0 * plan.outside_fraction, 3) + " % of the mean square outside the rows, PSD within " +
                    significant(plan.largest_deviation_db, 2) + " dB of the profile at " +
                    std::to_string(plan.frequencies_checked) + " frequencies inside them");
  }
  // The seed is always reported, the drawn one included, so that any run can be repeated.
  facts.push_back("seed " + std::to_string(seed));
  // The stated length is samples / rate, which can differ from --duration by rounding: 1.0004 s at
  // 1000 Hz gives 1000 samples, reported as 1 s.
  print_summary(line, std::to_string(samples) + " samples (" + significant(static_cast<double>(samples) / rate, 9) +
                          " s at " + significant(rate, 9) + " Hz)",
                facts);
  return 0;
}

}  // namespace ondrel::tools
