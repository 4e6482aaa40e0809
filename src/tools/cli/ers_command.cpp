// ers: the extreme response spectrum of a PSD over a duration, or of a
// history (its shock response spectrum's primary maximax).
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "tools/analysis/extremes.h"
#include "tools/analysis/random_vibration.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/ers_table.h"
#include "tools/files/history_stream.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"
#include "tools/plots/fatigue_plots.h"

namespace ondrel::tools {
namespace {

// The usage printed by wants_help; its defaults (Q 10, 6 an octave, 10 Hz to a quarter of the
// sample rate) and the 1.335-cycle floor are those frequencies_for, history_spectrum and
// psd_spectrum apply.
constexpr const char* ers_help =
    "usage: ondrel-tools ers PSD --duration T -o ERS [--q Q | --zeta Z] [--from F1]\n"
    "                        [--to F2] [--per-octave K] [--linear] [--plot PICTURE]\n"
    "       ondrel-tools ers HISTORY -o ERS [--q Q | --zeta Z] [--from F1] [--to F2]\n"
    "                        [--per-octave K] [--plot PICTURE]\n"
    "                        [--column N|NAME] [--channel N] [--scale S]\n"
    "                        [--rate HZ] [--time-unit s|ms|us|ns]\n"
    "\n"
    "The extreme response spectrum: for each natural frequency F1 * 2^(i/K) up\n"
    "to F2, the largest response of a base-excited single-degree-of-freedom\n"
    "system, as pseudo-acceleration (2 pi fn)^2 z in G and as the relative\n"
    "displacement z of the mass in mm (the same peak: z = 9806.65 a / (2 pi fn)^2).\n"
    "\n"
    "With --duration the input is a PSD (two columns, Hz and G^2/Hz, straight\n"
    "lines on log-log axes between rows as vrs reads it) and each peak is the\n"
    "expected largest positive peak over T seconds of the Gaussian response:\n"
    "  (sqrt(2 ln(fn T)) + 0.5772 / sqrt(2 ln(fn T))) x RMS,\n"
    "the formula vrs --duration uses, RMS = sqrt(integral |H(f)|^2 P(f) df),\n"
    "|H|^2 = 1 / ((1 - r^2)^2 + (2 zeta r)^2), r = f / fn, to 1e-7.  The largest\n"
    "|response| (either sign) is about the largest positive peak over 2 T.\n"
    "Without --duration the input is a time history (base acceleration in G)\n"
    "and each peak is the primary maximax of its pseudo-acceleration shock\n"
    "response spectrum (the pseudo-acceleration kind of srs, recursive method):\n"
    "the largest |response| from the first sample's time to the last's.\n"
    "\n"
    "-o FILE     '# ...' header (the damping, the damping ratio, what the peaks\n"
    "            are), then natural_frequency_hz pseudo_acceleration_g\n"
    "            relative_displacement_mm rows\n"
    "--duration T  seconds of the PSD's environment; fn T must be 1.335 or more\n"
    "            at every natural frequency (fewer cycles: status 2)\n"
    "--q Q       amplification factor (default 10), damping ratio 1/(2Q)\n"
    "--zeta Z    damping ratio instead of Q, between 0 and 1\n"
    "--from F1, --to F2  natural frequencies (default: a PSD's rows above 0 Hz;\n"
    "            for a history 10 Hz to a quarter of its sample rate)\n"
    "--per-octave K  natural frequencies per octave (default 6)\n"
    "--linear    a PSD's rows joined by straight lines on linear axes\n"
    "--plot PICTURE  also draw the spectrum (.png or .svg; ondrel-tools plot ers)\n"
    "--quiet     no summary on standard output (the rows, the largest peak and\n"
    "            where, the damping)\n";

// Each mode passes its own defaults for --from and --to. By the help's F1 2^(i/K), 10 to 2000 Hz
// at 6 an octave is 7.64 octaves, 46 natural frequencies; the 100000 cap limits the work and the
// file.
std::vector<double> frequencies_for(const command_line& line, double from_default, double to_default) {
  const double from = line.number("--from", from_default);
  const double to = line.number("--to", to_default);
  if (!(from > 0.0) || !std::isfinite(from)) usage_error("ers", "--from must be above 0 Hz");
  if (!(to >= from) || !std::isfinite(to)) {
    usage_error("ers", "the highest natural frequency (" + significant(to, 6) + " Hz) is below the lowest (" +
                           significant(from, 6) + " Hz)");
  }
  const long per_octave = line.whole("--per-octave", 6, 1, 96);
  std::vector<double> fns = natural_frequencies(from, to, static_cast<int>(per_octave));
  if (fns.size() > 100000) usage_error("ers", "more than 100000 natural frequencies");
  return fns;
}

std::vector<ers_point> psd_spectrum(const command_line& line, const std::string& input, double zeta,
                                    std::string& note) {
  // The history options would otherwise be ignored silently in PSD mode, so they are refused.
  if (line.has("--column") || line.has("--channel") || line.has("--rate") || line.has("--scale") ||
      line.has("--time-unit")) {
    usage_error("ers", "the history options are for a history; with --duration the input is a PSD");
  }
  const double duration = line.number("--duration", 0.0);
  if (!(duration > 0.0) || !std::isfinite(duration)) usage_error("ers", "--duration must be above 0 s");
  psd_table t = read_psd_table(input);
  const psd_profile profile(std::move(t.frequency), std::move(t.density), line.has("--linear"));
  // A PSD starting at 0 Hz cannot give a natural frequency there, so its second row's frequency is
  // the default --from.
  const double first = profile.lowest() > 0.0 ? profile.lowest() : profile.frequency()[1];
  const std::vector<double> fns = frequencies_for(line, first, profile.highest());
  // fns increases, so fn T is smallest at the first frequency and checking it covers all; T = 0.1
  // s from 10 Hz gives 1 cycle, below the floor and refused.
  if (!(fns.front() * duration >= fewest_peak_cycles())) {
    usage_error("ers", "fn T = " + significant(fns.front() * duration, 6) + " cycles at " +
                           significant(fns.front(), 6) + " Hz is below " + significant(fewest_peak_cycles(), 4) +
                           ", too few for the expected largest peak: a higher --from or a longer --duration");
  }
  std::vector<ers_point> points;
  for (const double fn : fns) {
    psd_extreme e;
    // A failure at one natural frequency is reported as a fault of the input file, naming that
    // frequency.
    try {
      e = psd_extreme_response(profile, fn, zeta, duration);
    } catch (const std::exception& x) {
      throw file_error(input, 0, "fn = " + significant(fn, 7) + " Hz: " + x.what());
    }
    // The displacement column is the same peak converted: z = 9806.65 a / (2 pi fn)^2 mm, per the
    // help.
    points.push_back({fn, e.peak, e.peak * displacement_per_pseudo_acceleration(fn)});
  }
  note = "expected largest peak over " + shortest(duration) +
         " s of the PSD: (sqrt(2 ln(fn T)) + 0.5772/sqrt(2 ln(fn T))) x RMS";
  return points;
}

std::vector<ers_point> history_spectrum(const command_line& line, const std::string& input, double zeta,
                                        std::string& note) {
  // --linear shapes PSD interpolation only, so it is refused for a history.
  if (line.has("--linear")) usage_error("ers", "--linear is for a PSD (with --duration)");
  history_stream stream(input, input_options(line));
  // The engine takes one signal; several channels or columns are refused.
  if (stream.options().several()) usage_error("ers", "one channel or column at a time");
  const history_source& source = stream.open();
  tell_time_base("ers", source);
  const double rate = source.sample_rate();
  // A quarter of the sample rate caps the default band; 10000 Hz gives 10 to 2500 Hz, while 20 Hz
  // gives 5 to 5 Hz, since from is held to the same quarter.
  const std::vector<double> fns = frequencies_for(line, std::min(10.0, rate / 4.0), rate / 4.0);
  if (fns.back() > 100.0 * rate) usage_error("ers", "--to is above a hundred times the sample rate");
  // The engine is fed in chunks through function_sink as stream.run reads the history;
  // finish_scaled is called only after the run ends.
  recursive_srs engine(fns, zeta, rate, srs_kind::pseudo_acceleration, unit_system::si, default_threads());
  stream.run([&]() -> std::unique_ptr<history_sink> {
    return std::make_unique<function_sink>([&](const double* x, std::size_t n) { engine.feed(x, n); });
  });
  // Peaks come back as scaled values with a shared power-of-two exponent; ldexp rebuilds each, and
  // a result that overflows or falls below the smallest normal double is refused.
  const scaled_spectrum s = engine.finish_scaled();
  std::vector<ers_point> points;
  for (const srs_point& p : s.points) {
    // The larger of the primary positive and negative peaks is the primary maximax.
    const double scaled = std::max(p.primary.positive, p.primary.negative);
    const double a = std::ldexp(scaled, s.exponent);
    if (!std::isfinite(a) || (a != 0.0 && a < std::numeric_limits<double>::min())) {
      throw file_error(input, 0, "the peak at " + significant(p.natural_frequency, 7) +
                                     " Hz is beyond the range of a double (--scale the history)");
    }
    points.push_back({p.natural_frequency, a, a * displacement_per_pseudo_acceleration(p.natural_frequency)});
  }
  note = "primary maximax of the history " + history_read(input, source.part()) + " (" +
         std::to_string(stream.samples()) + " samples at " + significant(rate, 9) + " Hz)";
  return points;
}

}  // namespace

// --duration picks the mode: with it the input is a PSD and psd_spectrum is used; without it the
// input is a history and history_spectrum is used.
int ers_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "ers", args,
      with_input_options({"-o", "--q", "--zeta", "--from", "--to", "--per-octave", "--duration", "--plot"}),
      {"--linear"});
  if (wants_help(line, ers_help, input_options_help)) return 0;
  std::string input, output;
  output_set outputs;
  // Fills input and output, registers the output with outputs, and returns the picture request, if
  // any.
  const plot_request plot = table_and_picture(line, input, output, outputs);
  const double zeta = damping_option(line);
  std::string note;
  const std::vector<ers_point> points = line.has("--duration") ? psd_spectrum(line, input, zeta, note)
                                                               : history_spectrum(line, input, zeta, note);
  outputs.stage(output, ers_text(points, zeta, note));
  // The picture, when asked for, is drawn before put_in_place.
  plot_ers_files({output}, plot);
  outputs.put_in_place();
  const ers_point* top = &points.front();
  for (const ers_point& p : points) {
    // Strict > keeps the lowest natural frequency among equal largest peaks.
    if (p.pseudo_acceleration > top->pseudo_acceleration) top = &p;
  }
  print_summary(line, count_of(points.size(), "row", "rows"),
                {"largest " + significant(top->pseudo_acceleration, 7) + " G (" +
                     significant(top->relative_displacement, 7) + " mm) at " + significant(top->natural_frequency, 7) +
                     " Hz",
                 damping_text(zeta)});
  return 0;
}

}  // namespace ondrel::tools
