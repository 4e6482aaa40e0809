// `check`: a measured PSD or SRS judged against its requirement's tolerance
// and abort bands, PASS (status 0) or FAIL (status 1).
#include <cstdio>

#include "tools/analysis/tolerance.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/cli/tolerance_options.h"
#include "tools/files/atomic_output.h"
#include "tools/files/check_table.h"
#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/plots/requirement_plot.h"

namespace ondrel::tools {
namespace {

constexpr const char* check_help =
    "usage: ondrel-tools check MEASURED REQUIREMENT --tolerance +U,-L [--abort +U2,-L2]\n"
    "                          [--allow P] [--grms-tolerance +A,-B] [-o TABLE]\n"
    "                          [--plot PICTURE]\n"
    "\n"
    "Judges a measured PSD or shock response spectrum against its requirement:\n"
    "PASS, exit status 0, or FAIL, exit status 1 (2 for an error).\n"
    "\n"
    "MEASURED     a PSD (two columns, frequency in Hz and G^2/Hz, as psd writes\n"
    "             it) or an SRS (the six or four columns srs writes; or two,\n"
    "             natural frequency and peak in G, under a '# natural_frequency_hz'\n"
    "             line); told apart by the columns of its first row.  An SRS is\n"
    "             judged on its maximax.\n"
    "REQUIREMENT  for a PSD, a profile: a PSD table of its breakpoints; for an\n"
    "             SRS, two columns (natural frequency in Hz, the peak required in\n"
    "             the measured unit) or an SRS table of the measured kind and\n"
    "             unit (its maximax).  Every frequency and value above 0; between\n"
    "             rows a straight line on log-log axes (constant dB/octave).  One\n"
    "             of the two may be - (standard input).\n"
    "\n"
    "Every measured row within the requirement's range, ends included, is\n"
    "judged: its deviation from the requirement at its frequency, in dB, within\n"
    "the tolerance, outside it, or outside the abort limits.  The measured rows\n"
    "must cover that range: reach each end (an SRS's natural frequencies may\n"
    "stop one row short of an end, at the spacing of its two outermost judged\n"
    "rows); a measured value of 0 in it has no dB.\n"
    "Both are errors (status 2), never a verdict.\n"
    "\n"
    "PASS when no row is outside the abort limits, no row is outside the\n"
    "tolerance or those outside it make up at most --allow P % of the band,\n"
    "and, for a PSD, its GRMS is within --grms-tolerance of the requirement's.\n"
    "\n"
    "The band's per cent is of its span in log frequency (octaves), not of its\n"
    "rows: each row stands for the band from halfway (in log f) to the judged\n"
    "row below to halfway to the one above, the lowest from the requirement's\n"
    "lowest frequency, the highest to its highest.  (A PSD's rows are evenly\n"
    "spaced in Hz: counted, those above 200 Hz would be nine tenths of a 20 to\n"
    "2000 Hz band.)\n"
    "\n";

constexpr const char* check_options_help =
    "--allow P   the per cent of the band (0 to 100, default 0) that may lie\n"
    "            outside the tolerance; never outside the abort limits\n"
    "--grms-tolerance +A,-B  for a PSD: the band in dB about the requirement's\n"
    "            GRMS its GRMS must be within, 20 log10(measured / required),\n"
    "            both over the requirement's range, each the exact integral of\n"
    "            its log-log rows (default +1.5,-1.5)\n"
    "-o TABLE    '# ...' lines (the quantity, the limits, the verdict and, for a\n"
    "            PSD, both GRMS), then for each judged row: frequency_hz\n"
    "            requirement measured deviation_db band_percent verdict, the\n"
    "            verdict within, outside_tolerance or outside_abort, band_percent\n"
    "            the row's share of the band\n"
    "--plot PICTURE  also draw the requirement, its bands shaded, the measured\n"
    "            curve and the rows outside the tolerance marked (.png, .svg or\n"
    "            .pdf; the picture of plot psd or plot srs against a requirement)\n"
    "--quiet     no verdict line on standard output (the exit status tells it):\n"
    "            PASS or FAIL and why, the rows judged, the worst deviation\n"
    "            (the row furthest past, or nearest to, its tolerance limit) and\n"
    "            where, the GRMS of both\n";

std::string hz(double f) { return significant(f, 6) + " Hz"; }

}  // namespace

int check_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "check", args, {"-o", "--tolerance", "--abort", "--allow", "--grms-tolerance", "--plot"});
  if (wants_help(line, check_help, (std::string(tolerance_options_help) + check_options_help).c_str())) return 0;
  if (line.operands.size() != 2) {
    usage_error("check", line.operands.size() < 2 ? "give the measured table and the requirement"
                                                  : "two files: the measured table and the requirement");
  }
  const std::string& measured = line.operands[0];
  const std::string& requirement = line.operands[1];
  if (measured.empty() || requirement.empty()) usage_error("check", "a file with an empty name: a file name is needed");
  if (measured == "-" && requirement == "-") usage_error("check", "- (standard input) given twice: it can be read once");
  const tolerance_limits limits = tolerance_options(line);

  output_set outputs;
  const std::string output = line.text("-o", "");
  if (line.has("-o") && output.empty()) usage_error("check", "-o '': the table's name is empty");
  std::vector<file_role> roles = {{"the measured table", measured}, {"the requirement", requirement}};
  if (line.has("-o")) {
    roles.push_back({"the output (-o)", output});
    refuse_collisions("check", roles);
    outputs.add(output);
  }
  const plot_request plot = plot_option(line, roles, outputs);

  const judged_files judged =
      judge_texts(read_file(measured), measured, read_file(requirement), requirement, limits);
  const tolerance_check& c = judged.check;
  if (line.has("--grms-tolerance") && c.quantity != spectrum_quantity::psd) {
    usage_error("check", "--grms-tolerance is for a PSD; " + measured + " is an SRS");
  }
  if (line.has("-o")) outputs.stage(output, check_text(c, limits, judged.measured, measured, requirement));
  plot_requirement(judged, limits, measured, requirement, plot, true);
  outputs.put_in_place();

  const judged_row& worst = c.rows[c.worst];
  std::string text = c.pass ? "PASS" : "FAIL";
  text += "; " + count_of(c.rows.size(), "row", "rows") + " in the requirement's " + significant(c.band_from, 6) +
          " to " + hz(c.band_to) + ", " + std::to_string(c.outside_tolerance + c.outside_abort) +
          " outside the tolerance " + db_band_text(limits.tolerance);
  if (limits.abort) {
    text += " (" + std::to_string(c.outside_abort) + " of them outside the abort limits " +
            db_band_text(*limits.abort) + ")";
  }
  text += ", " + significant(c.outside_percent, 4) + " % of the band, " +
          significant(limits.allowed_percent, 6) + " % allowed";
  text += "; worst " + signed_db(worst.deviation_db) + " dB at " + hz(worst.frequency);
  if (c.grms) {
    text += "; GRMS " + significant(c.grms->measured, 6) + " G against " + significant(c.grms->requirement, 6) +
            " G: " + signed_db(c.grms->deviation_db) + " dB, " + (c.grms->within ? "within " : "outside ") +
            db_band_text(limits.grms_tolerance);
  }
  std::vector<std::string> files;
  if (line.has("-o")) {
    text += "; table to " + output;
    files.push_back(output);
  }
  if (!plot.output.empty()) {
    text += "; picture to " + plot.output;
    files.push_back(plot.output);
  }
  print_line(line, text, files);
  return c.pass ? 0 : 1;
}

}  // namespace ondrel::tools
