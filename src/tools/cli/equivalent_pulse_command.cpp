// `equivalent-pulse SRS`: the classical pulse whose spectrum is the
// tightest envelope of a given one, and its margin at every row.
#include <cmath>
#include <string>

#include "tools/analysis/equivalent_pulse.h"
#include "tools/analysis/pulses.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// The usage printed by wants_help; the search it describes (grid of 8 an octave, durations 1/(20
// F2) to 4/F1) is done in equivalent_pulse, and the 2^(1/8) used for the summary's edge note must
// match that grid.
constexpr const char* equivalent_help =
    "usage: ondrel-tools equivalent-pulse SRS -o TABLE\n"
    "                   [--kind half-sine|haversine|terminal-peak|full-sine]\n"
    "                   [--from F1] [--to F2] [--q Q | --zeta Z] [--threads T]\n"
    "\n"
    "The classical pulse (amplitude A in G, duration D in s) whose shock response\n"
    "spectrum is the tightest envelope of the table SRS over the band: on or\n"
    "above the table's maximax at every row from F1 to F2, with the smallest\n"
    "largest margin in dB.  The pulse's spectrum is of the table's kind, unit\n"
    "and damping, as its '#' header line gives them (the table srs writes).\n"
    "\n"
    "For each duration the amplitude is the largest ratio of the table's level\n"
    "to the spectrum of the pulse of 1 G, so that the pulse's spectrum touches\n"
    "the table at one row (margin 0 dB) and lies above it at the others; the\n"
    "duration is searched from 1/(20 F2) to 4/F1 on a grid of 8 an octave, each\n"
    "of the grid's local minima within 1 dB of its best refined by golden\n"
    "sections to a ten-thousandth.  Each pulse's spectrum is the recursive\n"
    "method's on the pulse sampled at 4000 steps or 200 a period of F2,\n"
    "whichever is more: within 1e-4 of the ideal pulse's.\n"
    "\n"
    "-o FILE          '# ...' header (the kind, unit, damping and the pulse), then\n"
    "                 natural_frequency level pulse_srs margin_db rows: Hz, the\n"
    "                 table's maximax, the pulse's, and 20 log10 of their ratio\n"
    "--kind K         the pulse: half-sine (default), haversine, terminal-peak\n"
    "                 (sawtooth) or full-sine\n"
    "--from F1        lowest natural frequency in Hz (default: the table's first)\n"
    "--to F2          highest in Hz (default: the table's last)\n"
    "--q Q, --zeta Z  the damping, for a table whose header does not give it\n"
    "--threads T      workers (default: the processor count)\n"
    "--quiet          no summary on standard output (the pulse's amplitude,\n"
    "                 duration and velocity change, the largest and the least\n"
    "                 margin and where)\n";

// The damping ratio from the header's "5 % damping (Q = 10)" (the
// percentage, as written to read back exactly) or its "Q = 10".
bool header_ratio(const srs_table& t, double& ratio) {
  // Tries the percentage first, as the exact written value: "5 % damping (Q = 10)" gives 5, so
  // ratio 0.05. Failing that, Q = 10 gives 1/(2 x 10) = 0.05; Q must exceed 0.5 so the ratio stays
  // below 1. Returns false, leaving ratio untouched, when neither parses.
  const std::size_t at = t.damping.find(" % damping");
  double value = 0.0;
  if (at != std::string::npos && parse_double(t.damping.substr(0, at), value) && value > 0.0 && value < 100.0) {
    ratio = value / 100.0;
    return true;
  }
  if (!t.q.empty() && parse_double(t.q, value) && value > 0.5 && std::isfinite(value)) {
    ratio = 1.0 / (2.0 * value);
    return true;
  }
  return false;
}

}  // namespace

// Reads the table's kind, unit and damping from its header, keeps the rows in the band, runs the
// duration search, writes each row's pulse spectrum and margin, and reports the fit.
int equivalent_pulse_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "equivalent-pulse", args, {"-o", "--kind", "--from", "--to", "--q", "--zeta", "--threads"});
  if (wants_help(line, equivalent_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  spectrum_of_pulse setup;
  const std::string kind_text = line.text("--kind", "half-sine");
  // pulse_kind_from_name may accept kinds beyond these four, so the result is checked against the
  // four this command supports.
  if (!pulse_kind_from_name(kind_text, setup.kind) ||
      !(setup.kind == pulse_kind::half_sine || setup.kind == pulse_kind::haversine ||
        setup.kind == pulse_kind::terminal_peak || setup.kind == pulse_kind::full_sine)) {
    usage_error(line.command, "--kind is half-sine, haversine, terminal-peak or full-sine, not '" + kind_text + "'");
  }
  // Defaults to the processor count, bounded 1 to 256.
  setup.threads = static_cast<unsigned>(line.whole("--threads", default_threads(), 1, 256));
  output_set outputs;
  outputs.add(output);

  const srs_table table = read_srs_table(input);
  if (!kind_from_name(table.kind, setup.spectrum)) {
    throw file_error(input, 0, "the header's kind '" + table.kind + "' is not a kind of spectrum");
  }
  // The unit system is taken from the unit text, then the unit is checked against the one its kind
  // has in that system, so a unit that does not belong to the kind is refused.
  setup.units = table.unit == "in" || table.unit == "in/s" ? unit_system::imperial : unit_system::si;
  if (table.unit != unit_name(setup.spectrum, setup.units)) {
    throw file_error(input, 0, "the header's unit '" + table.unit + "' is not one of kind " + table.kind);
  }
  double ratio = 0.0;
  const bool in_header = header_ratio(table, ratio);
  // Damping must come from exactly one place: the header or the options, never both and never
  // neither.
  if (in_header && (line.has("--q") || line.has("--zeta"))) {
    usage_error(line.command, "the table's header gives its damping (" + table.damping +
                                  "): --q and --zeta are for a table without it");
  }
  if (!in_header) {
    if (!line.has("--q") && !line.has("--zeta")) {
      throw file_error(input, 0, "the header gives no damping: say it with --q or --zeta");
    }
    ratio = damping_option(line);
  }
  setup.damping_ratio = ratio;

  const double from = line.has("--from") ? line.number("--from", 0.0) : table.frequency.front();
  const double to = line.has("--to") ? line.number("--to", 0.0) : table.frequency.back();
  if (!(from > 0.0 && std::isfinite(from))) usage_error(line.command, "--from must be above 0 Hz");
  if (!(to >= from && std::isfinite(to))) usage_error(line.command, "--to must not be below --from");
  std::vector<double> fns, levels;
  for (std::size_t i = 0; i < table.frequency.size(); ++i) {
    const double f = table.frequency[i];
    // Order is checked across the whole table, including rows outside the band, before the band
    // filter.
    if (i > 0 && !(f > table.frequency[i - 1])) {
      throw file_error(input, 0, "the natural frequencies do not increase (" + shortest(f) + " Hz after " +
                                     shortest(table.frequency[i - 1]) + " Hz)");
    }
    // Rows outside the band are skipped before the level checks, so a 0 or non-finite level there
    // is not refused.
    if (f < from || f > to) continue;
    if (!(f > 0.0)) throw file_error(input, 0, "a natural frequency of " + shortest(f) + " Hz");
    if (!(table.maximax[i] > 0.0 && std::isfinite(table.maximax[i]))) {
      throw file_error(input, 0, "the maximax at " + shortest(f) + " Hz is " + shortest(table.maximax[i]) +
                                     ": a margin in dB needs a level above 0");
    }
    fns.push_back(f);
    levels.push_back(table.maximax[i]);
  }
  // One row would fix only a level, not a shape for the pulse's spectrum to envelope.
  if (fns.size() < 2) {
    usage_error(line.command, std::to_string(fns.size()) + (fns.size() == 1 ? " row" : " rows") + " from " +
                                  shortest(from) + " to " + shortest(to) +
                                  " Hz: an envelope's shape needs two rows or more");
  }

  const equivalent_result r = equivalent_pulse(setup, fns, levels);
  // A non-finite or zero amplitude means no duration in the search gave a usable spectrum at every
  // row.
  if (!std::isfinite(r.amplitude) || !(r.amplitude > 0.0)) {
    throw tool_error("no " + kind_text + " of the durations searched has a spectrum above 0 at every row");
  }
  const char* unit = unit_name(setup.spectrum, setup.units);
  const std::string pulse_text = std::string(pulse_kind_name(setup.kind)) + " " + significant(r.amplitude, 9) +
                                 " G over " + significant(r.duration, 9) + " s";
  std::string text = "# natural_frequency_hz level pulse_srs margin_db   kind " + std::string(kind_name(setup.spectrum)) +
                     ", unit " + unit + ", " + damping_text(ratio) + ", equivalent " + pulse_text + "\n";
  for (std::size_t i = 0; i < fns.size(); ++i) {
    // r.pulse and r.margin_db run parallel to fns, one entry per row in the band.
    text += shortest(fns[i]) + " " + shortest(levels[i]) + " " + significant(r.pulse[i], 9) + " " +
            significant(r.margin_db[i], 6) + "\n";
  }
  outputs.stage(output, text);
  outputs.put_in_place();
  // A best duration at an end of the range searched: the spectrum's shape
  // keeps one of the pulse's asymptotes over the band, and a pulse beyond
  // the range may be a little tighter still.
  const double grid_step = std::exp2(1.0 / 8.0);
  // 2^(1/8) is about 1.0905: with searched_to 0.4 s, any best duration of 0.4 / 1.0905, about
  // 0.367 s, or longer is flagged as at the long end.
  const std::string edge = r.duration >= r.searched_to / grid_step    ? " (the best at the longest: a longer pulse may fit a little tighter)"
                           : r.duration <= r.searched_from * grid_step ? " (the best at the shortest: a shorter pulse may fit a little tighter)"
                                                                       : "";
  // Scaled by standard_gravity to give the m/s the summary prints.
  const double change = ideal_velocity_change(setup.kind, r.amplitude, r.duration, 0.0, 0.0) * standard_gravity;
  // largest_row and least_row index fns and the result's vectors.
  print_summary(line, count_of(fns.size(), "row", "rows"),
                {pulse_text + " (velocity change " + significant(change, 6) + " m/s)",
                 "largest margin " + significant(r.margin_db[r.largest_row], 4) + " dB at " +
                     shortest(fns[r.largest_row]) + " Hz",
                 "least margin " + significant(r.margin_db[r.least_row], 4) + " dB at " +
                     shortest(fns[r.least_row]) + " Hz",
                 "kind " + std::string(kind_name(setup.spectrum)) + ", " + damping_text(ratio) + ", from " + input +
                     " " + shortest(fns.front()) + " to " + shortest(fns.back()) + " Hz",
                 std::to_string(r.evaluations) + " durations tried from " + significant(r.searched_from, 4) +
                     " to " + significant(r.searched_to, 4) + " s" + edge});
  return 0;
}

}  // namespace ondrel::tools
