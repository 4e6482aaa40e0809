/*
 * Reads the tolerance options from a parsed command line into a tolerance_limits: the required
 * --tolerance band, then an optional --abort band that must enclose it, an optional --allow per
 * cent and an optional --grms-tolerance band. Every band goes through parse_db_band, which accepts
 * "+U,-L" or a single X and refuses an upper limit below 0 dB or a lower one above it. The help
 * text kept here describes the first two options.
 */
#include "tools/cli/tolerance_options.h"

#include <cmath>

#include "tools/files/check_table.h"
#include "tools/files/numbers.h"

namespace ondrel::tools {

const char* const tolerance_options_help =
    "--tolerance +U,-L  the tolerance band in dB about the requirement: from L\n"
    "            below it to U above it, the limits inside (+3,-3; 6,-3; or 3 for\n"
    "            +3,-3); dB of the level, 10 log10(measured / required), for a\n"
    "            PSD, of the peak, 20 log10(measured / required), for an SRS\n"
    "--abort +U2,-L2  the abort limits, a band as --tolerance enclosing it\n";

db_band parse_db_band(const command_line& line, const std::string& option, const std::string& text) {
  const std::size_t comma = text.find(',');
  db_band band;
  const std::string usage = option + " '" + text + "': +U,-L in dB (U from 0 up, L from 0 down), or X for +X,-X";
  if (comma == std::string::npos) {
    double x = 0.0;
    // A single number X stands for the symmetric band +X,-X, so it must be finite and not
    // negative. For example, "3" gives upper 3 and lower -3.
    if (!parse_double(text, x) || !std::isfinite(x) || x < 0.0) usage_error(line.command, usage);
    band.upper = x;
    band.lower = -x;
  } else if (!parse_double(text.substr(0, comma), band.upper) ||
             !parse_double(text.substr(comma + 1), band.lower) || !std::isfinite(band.upper) ||
             !std::isfinite(band.lower)) {
    usage_error(line.command, usage);
  }
  if (band.upper < 0.0) {
    usage_error(line.command, option + " '" + text + "': the upper limit is above the requirement, " +
                                  "from 0 dB up, not " + significant(band.upper, 6) + " dB");
  }
  // A lower limit written without its minus sign, such as "3,3", lands here rather than being
  // taken as -3.
  if (band.lower > 0.0) {
    usage_error(line.command, option + " '" + text + "': the lower limit is below the requirement: " +
                                  "write it with its minus sign, -" + significant(band.lower, 6));
  }
  // -0 and +0 alike.
  band.upper += 0.0;
  // This turns a lower limit given as "-0" into +0, matching the upper limit; db_band_text still
  // prints a zero lower limit as "-0".
  band.lower += 0.0;
  return band;
}

tolerance_limits tolerance_options(const command_line& line) {
  tolerance_limits limits;
  if (!line.has("--tolerance")) usage_error(line.command, "no tolerance given (--tolerance +U,-L in dB)");
  limits.tolerance = parse_db_band(line, "--tolerance", line.text("--tolerance", ""));
  if (line.has("--abort")) {
    limits.abort = parse_db_band(line, "--abort", line.text("--abort", ""));
    // Enclosing means an upper limit at least the tolerance's and a lower one at most the
    // tolerance's. For example, --tolerance 3 with --abort +6,-6 passes, but --abort +2,-6 is
    // refused.
    if (limits.abort->upper < limits.tolerance.upper || limits.abort->lower > limits.tolerance.lower) {
      usage_error(line.command, "--abort " + db_band_text(*limits.abort) + " must enclose --tolerance " +
                                    db_band_text(limits.tolerance));
    }
  }
  if (line.has("--allow")) {
    limits.allowed_percent = line.number("--allow", 0.0);
    // The test is written negated so that a NaN fails it as well.
    if (!(limits.allowed_percent >= 0.0 && limits.allowed_percent <= 100.0)) {
      usage_error(line.command, "--allow is a per cent of the band, from 0 to 100");
    }
  }
  if (line.has("--grms-tolerance")) {
    limits.grms_tolerance = parse_db_band(line, "--grms-tolerance", line.text("--grms-tolerance", ""));
  }
  return limits;
}

}  // namespace ondrel::tools
