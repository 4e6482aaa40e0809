// `profile`: a requirement's breakpoints, as requirements are written, to
// the table vrs and synth read.
#include <cmath>
#include <stdexcept>

#include "tools/analysis/profiles.h"
#include "tools/analysis/random_vibration.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/numbers.h"
#include "tools/files/profile_text.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// Printed by wants_help when help is asked for; it is the user's reference for the breakpoint
// grammar, the table's header and the scaling options.
constexpr const char* profile_help =
    "usage: ondrel-tools profile BREAKPOINTS -o TABLE [--grms G | --db D]\n"
    "\n"
    "A PSD profile or an SRS requirement from its breakpoints, written as\n"
    "requirements are, e.g.\n"
    "  ondrel-tools profile '20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz, -3 dB/oct to 2000 Hz' -o p.txt\n"
    "\n"
    "BREAKPOINTS items separated by ',', ';' or line ends ('#' starts a comment):\n"
    "  F Hz [LEVEL UNIT] [SLOPE dB/oct [to F2 Hz]]  a breakpoint, its level if\n"
    "              given, and the slope after it\n"
    "  F1-F2 Hz LEVEL UNIT [SLOPE dB/oct [to F3 Hz]]  a flat level from F1 to F2\n"
    "  SLOPE dB/oct [to F Hz]  a slope from the breakpoint before to F (or to\n"
    "              the next item's first frequency)\n"
    "            UNIT is G^2/Hz (a PSD profile) or G (an SRS requirement); SLOPE\n"
    "            in dB per octave (+3, -6; unsigned is rising); a level not given\n"
    "            follows from a given one along the slopes: L2 = L1 (F2/F1)^b,\n"
    "            b = SLOPE / (10 log10 2) for a PSD, SLOPE / (20 log10 2) for an\n"
    "            SRS.  Between breakpoints with no slope, a straight line on\n"
    "            log-log axes; an item may start where the one before ended (the\n"
    "            same breakpoint).  A level given twice (a level and a slope to\n"
    "            it) is refused unless both agree to 1e-9.\n"
    "            '-' reads the breakpoints from standard input.\n"
    "-o FILE     '# frequency_hz psd_g2_per_hz' (or '# natural_frequency_hz srs_g')\n"
    "            and the profile as written, then a row a breakpoint: the table\n"
    "            vrs, synth, grms and bands read\n"
    "--grms G    a PSD scaled to G GRMS (every level times (G / its GRMS)^2)\n"
    "--db D      every level shifted by D dB (x 10^(D/10) for a PSD, x 10^(D/20)\n"
    "            for an SRS); not with --grms\n"
    "--quiet     no summary on standard output (the rows, the GRMS of a PSD as\n"
    "            vrs reads the table, the level at each breakpoint)\n";

// The operand is the breakpoint text itself, except "-", which reads all of standard input in
// 4096-byte chunks until fread returns 0; ferror then separates a read failure from a plain end of
// input.
std::string read_breakpoints(const std::string& operand) {
  if (operand != "-") return operand;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
  if (std::ferror(stdin)) throw tool_error("cannot read the breakpoints from standard input");
  return text;
}

}  // namespace

int profile_command(const std::vector<std::string>& args) {
  // -o, --grms and --db take a value; nothing else is accepted as an option.
  const command_line line = parse_command_line("profile", args, {"-o", "--grms", "--db"});
  if (wants_help(line, profile_help)) return 0;
  // The whole list is one operand, so an unquoted list split by the shell into several words
  // arrives as several operands and is refused.
  if (line.operands.size() != 1) {
    usage_error("profile", line.operands.empty() ? "no breakpoints given ('20 Hz +3 dB/oct, ...')"
                                                 : "the breakpoints are one argument: quote them");
  }
  if (!line.has("-o")) usage_error("profile", "no output file given (-o FILE)");
  const std::string output = line.text("-o", "");
  if (output.empty()) usage_error("profile", "-o '': the output file's name is empty: a file name is needed");
  // Both options set the one scale factor, so only one may be given.
  if (line.has("--grms") && line.has("--db")) usage_error("profile", "give --grms or --db, not both");
  // The default 1.0 only lets the check below pass when --grms is absent; the !(x > 0) form also
  // refuses NaN.
  const double grms_wanted = line.number("--grms", 1.0);
  if (!(grms_wanted > 0.0) || !std::isfinite(grms_wanted)) usage_error("profile", "--grms must be above 0");
  const double db = line.number("--db", 0.0);
  if (!std::isfinite(db)) usage_error("profile", "--db must be finite");
  output_set outputs;
  outputs.add(output);

  const std::string text = read_breakpoints(line.operands[0]);
  const profile_breakpoints points = parse_profile(text);
  std::vector<double> level;
  try {
    // resolve_levels reports levels it cannot settle with std::domain_error; the message is passed
    // on unchanged as a tool_error.
    level = resolve_levels(points);
  } catch (const std::domain_error& e) {
    throw tool_error(e.what());
  }
  const bool psd = points.kind == profile_kind::psd;
  // Checked only now, because the kind comes from the units written in the breakpoints.
  if (line.has("--grms") && !psd) usage_error("profile", "--grms scales a PSD profile (G^2/Hz), not an SRS");
  // The --db factor, replaced below when --grms is given.
  double factor = level_ratio(db, points.kind);
  if (line.has("--grms")) {
    // PSD levels times a factor scale the mean square by that factor, so G^2 / mean square gives
    // the wanted GRMS: a mean square of 0.04 (0.2 GRMS) and --grms 1 give a factor of 25 and a
    // mean square of 1.
    const wide_value ms = psd_profile(points.frequency, level).mean_square_wide();
    factor = grms_wanted * grms_wanted / ms.value();
  }
  // Each scaled level must be finite and within 1e-300..1e300; the first breakpoint that is not is
  // named in the error.
  for (std::size_t i = 0; i < level.size(); ++i) {
    const double v = level[i] * factor;
    if (!(std::isfinite(v) && v >= 1e-300 && v <= 1e300)) {
      throw tool_error("the level at " + significant(points.frequency[i], 7) + " Hz, scaled, leaves the doubles");
    }
    level[i] = v;
  }
  // The GRMS of the rows as written (their shortest texts read back as these
  // doubles): what vrs and grms give for the table.
  const double grms = psd ? psd_profile(points.frequency, level).grms() : 0.0;
  if (psd && !std::isfinite(grms)) throw tool_error("the profile's GRMS is beyond a double");
  // Line ends become ';' so that the breakpoints fit on the note's single header line.
  std::string flat = text;
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ';';
  }
  std::string note = "profile: " + flat;
  if (line.has("--grms")) note += ", scaled to " + shortest(grms_wanted) + " GRMS";
  if (line.has("--db")) note += ", shifted by " + shortest(db) + " dB";
  if (psd) note += "; GRMS = " + significant(grms, 9);
  // The table is staged and only put in place after every check and computation has passed.
  outputs.stage(output, profile_table_text(points.kind, points.frequency, level, note));
  outputs.put_in_place();
  // For a PSD the GRMS comes first, then one fact for each breakpoint, in the order of the rows.
  std::vector<std::string> facts;
  const char* unit = psd ? " G^2/Hz" : " G";
  if (psd) facts.push_back("GRMS " + significant(grms, 6) + " G");
  for (std::size_t i = 0; i < level.size(); ++i) {
    facts.push_back(significant(points.frequency[i], 7) + " Hz " + significant(level[i], 6) + unit);
  }
  print_summary(line, count_of(level.size(), "row", "rows") + (psd ? " (PSD)" : " (SRS)"), facts);
  return 0;
}

}  // namespace ondrel::tools
