// `grms` (the GRMS of a PSD table over a band) and `bands` (its
// fractional-octave band levels).
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/analysis/octave_bands.h"
#include "tools/analysis/random_vibration.h"
#include "tools/cli/args.h"
#include "tools/cli/band_parts.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/band_table.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr const char* grms_help =
    "usage: ondrel-tools grms PSD [--from F1] [--to F2] [--linear]\n"
    "\n"
    "The GRMS of a PSD table over a band, as every command integrates the\n"
    "table: the square root of the exact integral of a straight line on\n"
    "log-log axes between rows (on linear axes from 0 Hz and where a density\n"
    "is 0), nothing outside the rows.  Printed on standard output, alone, as\n"
    "the shortest text that reads back as the computed double (G).\n"
    "\n"
    "PSD         two columns, frequency (Hz, increasing) and G^2/Hz, as vrs reads\n"
    "            them; - for standard input\n"
    "--from F1   the band's lower end in Hz (default: the first row)\n"
    "--to F2     the band's upper end in Hz (default: the last row); a band\n"
    "            reaching beyond the rows counts nothing there (said so on\n"
    "            standard error), one outside them is refused\n"
    "--linear    straight lines on linear axes between all rows\n"
    "--quiet     no note on standard error; the number is printed all the same\n";

constexpr const char* bands_help =
    "usage: ondrel-tools bands PSD -o BANDS [--octave N] [--linear]\n"
    "\n"
    "The fractional-octave band levels of a PSD table: for each band of 1/N\n"
    "octave on the base-10 series (G = 10^(3/10), reference 1000 Hz: centres\n"
    "1000 G^(x/N) for N = 1, 3 and 1000 G^((2x+1)/(2N)) for N = 6, 12, edges\n"
    "centre x G^(-+1/(2N))) whose edges both lie within the table's rows (above\n"
    "0 Hz), the exact integral of the table over the band, as grms gives it\n"
    "for the band.\n"
    "\n"
    "PSD         as for grms; - for standard input\n"
    "-o FILE     '# ...' header, then a line a band: centre_hz nominal_hz\n"
    "            lower_edge_hz upper_edge_hz band_psd_g2_per_hz band_grms_g; the\n"
    "            band PSD is the band's mean square over its width, the nominal\n"
    "            centre the preferred number (31.5, 63, 125, ...) for N = 1 and 3,\n"
    "            the centre to 3 digits for N = 6 and 12\n"
    "--octave N  1, 3, 6 or 12 (default 3)\n"
    "--linear    straight lines on linear axes between all rows\n"
    "--quiet     no summary on standard output (the bands, their range, the\n"
    "            largest band and the GRMS of the bands and of the table)\n";

// The table's columns are moved into the profile. linear picks straight lines on linear axes
// between rows instead of log-log.
psd_profile read_table(const std::string& input, bool linear) {
  psd_table t = read_psd_table(input);
  return psd_profile(std::move(t.frequency), std::move(t.density), linear);
}

}  // namespace

int octave_option(const command_line& line) {
  // whole already limits the value to plain digits from 1 to 12. Any value there that
  // octave_fraction refuses is a usage error.
  const long n = line.whole("--octave", 3, 1, 12);
  if (!octave_fraction(static_cast<int>(n))) {
    usage_error(line.command, "--octave is 1, 3, 6 or 12, not " + std::to_string(n));
  }
  return static_cast<int>(n);
}

// The table's GRMS, refused where a double cannot hold it.
double table_grms_checked(const psd_profile& psd, const std::string& input) {
  // The mean square is kept as a wide_value. A GRMS beyond a double is then reported by its size,
  // from its base-10 logarithm to 7 digits, instead of as infinity.
  const wide_value root = psd.mean_square_wide().root();
  if (!root.fits()) throw file_error(input, 0, "the GRMS, " + significant_of_log10(root.log10(), 7) + " G, is beyond a double");
  return root.value();
}

std::string bands_of(const psd_profile& psd, int n, const std::string& input, std::vector<octave_band>& bands) {
  bands = band_levels(psd, n);
  if (bands.empty()) {
    // When the first row is at 0 Hz the message starts at the second row, since bands must lie
    // above 0 Hz.
    const double from = psd.lowest() > 0.0 ? psd.lowest() : psd.frequency()[1];
    throw file_error(input, 0, "no 1/" + std::to_string(n) + " octave band lies within the rows above 0 Hz (" +
                                   significant(from, 7) + " to " + significant(psd.highest(), 7) + " Hz)");
  }
  double sum = 0.0;
  for (const octave_band& b : bands) {
    // A band is refused when its values do not fit, its density is infinite or NaN, or its density
    // is nonzero but below the smallest normal double and so has lost digits.
    if (!b.fits || !std::isfinite(b.density) ||
        (b.density > 0.0 && b.density < std::numeric_limits<double>::min())) {
      throw file_error(input, 0, "the band at " + significant(b.centre, 6) + " Hz has a mean square or density beyond a double");
    }
    sum += b.mean_square;
  }
  // The header gives the GRMS of the bands, the root of their summed mean squares, beside that of
  // the whole table. The bands cover only the span whose edges lie within the rows.
  return "1/" + std::to_string(n) + " octave bands (base 10); GRMS of the bands = " + significant(std::sqrt(sum), 9) +
         ", of the table = " + significant(table_grms_checked(psd, input), 9);
}

int grms_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("grms", args, {"--from", "--to"}, {"--linear"});
  if (wants_help(line, grms_help)) return 0;
  // Exactly one input is taken; an empty name is refused next rather than passed on as a file
  // name.
  if (line.operands.size() != 1) usage_error("grms", line.operands.empty() ? "no input file given" : "one input file only");
  const std::string input = line.operands[0];
  if (input.empty()) usage_error("grms", "the input file's name is empty: a file name is needed");
  // Without --from and --to the band runs from 0 Hz to infinity and so covers every row. Only ends
  // the user gave are checked, so the infinite default passes.
  const double from = line.number("--from", 0.0), to = line.number("--to", HUGE_VAL);
  if (line.has("--from") && !(from >= 0.0 && std::isfinite(from))) usage_error("grms", "--from must be 0 Hz or above");
  if (line.has("--to") && !(to > 0.0 && std::isfinite(to))) usage_error("grms", "--to must be above 0 Hz");
  // Equal ends are refused too, since a band needs width.
  if (!(to > from)) usage_error("grms", "--to must be above --from");
  const psd_profile psd = read_table(input, line.has("--linear"));
  const std::string rows = significant(psd.lowest(), 7) + " to " + significant(psd.highest(), 7) + " Hz";
  // A band that overlaps the rows at all is kept. For rows 5 to 2000 Hz, --from 2500 is refused,
  // while --from 1000 --to 3000 runs and warns.
  if (!(to > psd.lowest() && from < psd.highest())) {
    usage_error("grms", "the band " + significant(from, 7) + " to " + significant(to, 7) +
                            " Hz lies outside the table's rows (" + rows + ")");
  }
  // The defaults always reach beyond the rows, so the note is printed only when the user set an
  // end.
  if ((from < psd.lowest() || to > psd.highest()) && (line.has("--from") || line.has("--to")) && !line.quiet) {
    std::fprintf(stderr, "ondrel-tools grms: the band reaches beyond the table's rows (%s): nothing counted there\n",
                 rows.c_str());
  }
  const wide_value ms = psd.mean_square_wide(from, to);
  const wide_value root = ms.root();
  if (!root.fits()) {
    throw file_error(input, 0, "the GRMS, " + significant_of_log10(root.log10(), 7) + " G, is beyond a double");
  }
  // shortest prints the fewest digits that read back as the same double, so the number can be
  // piped on without loss.
  std::printf("%s\n", shortest(root.value()).c_str());
  return 0;
}

int bands_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("bands", args, {"-o", "--octave"}, {"--linear"});
  if (wants_help(line, bands_help)) return 0;
  std::string input, output;
  // Input and output are checked, and --octave read, before the table is opened, so usage errors
  // come before file errors.
  in_and_out(line, input, output);
  const int n = octave_option(line);
  output_set outputs;
  outputs.add(output);
  const psd_profile psd = read_table(input, line.has("--linear"));
  std::vector<octave_band> bands;
  const std::string note = bands_of(psd, n, input, bands);
  // The text is staged only after bands_of has checked every band and the table's GRMS, and it is
  // put in place after that. A refusal therefore leaves the output untouched.
  outputs.stage(output, band_table_text(bands, note));
  outputs.put_in_place();
  // The summary is printed after the file is in place, so it describes what was written.
  print_summary(line, count_of(bands.size(), "band", "bands"), band_facts(bands, psd, n));
  return 0;
}

std::vector<std::string> band_facts(const std::vector<octave_band>& bands, const psd_profile& psd, int n) {
  // bands_of has already refused an empty list, so front() and back() exist. The first and last
  // bands give the range in the summary.
  const octave_band* top = &bands.front();
  double sum = 0.0;
  for (const octave_band& b : bands) {
    // Strict > keeps the first of several equally large bands.
    if (b.grms > top->grms) top = &b;
    sum += b.mean_square;
  }
  return {"1/" + std::to_string(n) + " octave from " + significant(bands.front().nominal, 6) + " to " +
              significant(bands.back().nominal, 6) + " Hz",
          "largest " + significant(top->grms, 6) + " GRMS in the band at " + significant(top->nominal, 6) + " Hz",
          "GRMS of the bands " + significant(std::sqrt(sum), 6) + " G, of the table " + significant(psd.grms(), 6) + " G"};
}

}  // namespace ondrel::tools
