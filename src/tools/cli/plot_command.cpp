/*
 * Parses and checks the plot command's options, then passes the files to the drawing function for
 * the chosen kind. The picture is written through an output_set that holds only the picture and is
 * put in place after drawing succeeds. The checks run in order: the kind and files, then options
 * that only some kinds accept, then the requirement and tolerance options, the picture's name and
 * format, the axis ranges, labels, and collisions between inputs and the picture. gnuplot is
 * looked up last, before any file is read. plot_option and table_and_picture let other commands
 * add a --plot picture to their own output_set, with the same name and collision checks.
 */
#include "tools/cli/plot_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/cli/command_parts.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/map.h"
#include "tools/plots/fatigue_plots.h"
#include "tools/plots/random_plots.h"
#include "tools/plots/requirement_plot.h"
#include "tools/cli/tolerance_options.h"

namespace ondrel::tools {
namespace {

// Printed directly to standard output for plot --help. No input options are added, as plot reads
// tables rather than histories.
constexpr const char* plot_help =
    "usage: ondrel-tools plot spectrum TRANSFORM [RESPONSE ...] -o PICTURE\n"
    "       ondrel-tools plot history HISTORY [HISTORY ...] -o PICTURE\n"
    "       ondrel-tools plot srs SRS [SRS ...] -o PICTURE [--period] [--linear]\n"
    "                    [--tripartite] [--no-mark] [--curves maximax|primary|all]\n"
    "       ondrel-tools plot psd PSD [PSD ...] -o PICTURE\n"
    "       ondrel-tools plot vrs VRS [VRS ...] -o PICTURE\n"
    "       ondrel-tools plot ers ERS [ERS ...] -o PICTURE\n"
    "       ondrel-tools plot fds FDS [FDS ...] -o PICTURE\n"
    "       ondrel-tools plot map MAP -o PICTURE [--colour-range CMIN,CMAX]\n"
    "       ondrel-tools plot psd|srs MEASURED --requirement REQUIREMENT\n"
    "                    --tolerance +U,-L [--abort +U2,-L2] -o PICTURE\n"
    "                    [--size WxH] [--title TEXT] [--from X] [--to X]\n"
    "                    [--range YMIN,YMAX] [--label NAME,...]\n"
    "\n"
    "Draws the files with gnuplot (Debian: gnuplot-nox).\n"
    "\n"
    "spectrum   |X(f)| of transform tables (ondrel's response files as they are)\n"
    "           over the non-negative half, rows 0 .. N/2, log-log.  Rows not\n"
    "           finite or of zero magnitude are left out, and the legend says\n"
    "           how many; the 0 Hz row has no place on a log axis.  A table with\n"
    "           the rows and frequencies of the first is a response to it: its\n"
    "           transfer magnitude |Y/X| is drawn on a second axis.\n"
    "history    acceleration (G) against time (s): the input and the response\n"
    "           together.\n"
    "srs        the peaks against natural frequency (Hz), log-log, the kind and\n"
    "           unit on the axis, Q and the method from the header: the maximax\n"
    "           as a broad band under the primary (blue) and residual (red)\n"
    "           peaks, positive solid, negative dashed; with several tables, of\n"
    "           one kind and unit, the maximax, primary and residual of each in\n"
    "           a colour of its own.  Four-column tables (positive, negative,\n"
    "           maximax) are drawn as they are.  --period: against the natural\n"
    "           period T = 1/fn (s) instead, increasing to the right.\n"
    "psd        power spectral densities (G^2/Hz) against frequency, log-log,\n"
    "           each one's GRMS in the legend (straight log-log lines between rows).\n"
    "vrs        response GRMS and Miles' estimate against natural frequency.\n"
    "ers        extreme response spectra (ers): pseudo-acceleration peaks in G\n"
    "           against natural frequency, log-log, a curve a table.\n"
    "fds        fatigue damage spectra (fds): the damage against natural\n"
    "           frequency, log-log, a curve for each b of each table.\n"
    "map        a rolling-spectrum map (window_start_s natural_frequency ...\n"
    "           maximax, or window_start_s frequency_hz psd, window by window):\n"
    "           window start across, frequency up (log), the maximax or PSD in\n"
    "           colour on a log scale with a colour bar.\n"
    "\n"
    "Log axes are labelled at 1-2-5 (or finer) within a decade when fewer than\n"
    "three decades show, at the decades when more, their ends labelled, as plain\n"
    "numbers from 0.001 to 99999 and as powers of ten (10⁻⁴, 2×10⁻⁵) beyond.  A\n"
    "vertical log axis reaches at most ten decades below its largest value; of\n"
    "srs, from the maximax's largest down to its smallest, at least two decades\n"
    "and at most five, the other peaks drawn where they fall within it.  A map's\n"
    "colours span its values from the largest down to four decades below at\n"
    "most.  A curve of one or two points is drawn with a mark at each.  The\n"
    "title names the record (the file's name without folder and extension, or\n"
    "--label), the kind and the damping (srs, vrs) unless --title is given.\n"
    "\n"
    "-o FILE        PICTURE.png (pngcairo), PICTURE.svg or PICTURE.pdf (pdfcairo,\n"
    "               one page of W/100 x H/100 inches), written whole or not at all\n"
    "--size WxH     in pixels, each from 200 to 8000 (default 900x600); W,H too\n"
    "--title TEXT   the title above the plot\n"
    "--from X, --to X  the range of the horizontal axis, in s or Hz (default:\n"
    "               that of the data); in s, of the period, with --period\n"
    "--range YMIN,YMAX  the range of the vertical axis (above 0 on a log axis;\n"
    "               of a map, its frequencies)\n"
    "--colour-range CMIN,CMAX  plot map: the colour scale's range (above 0)\n"
    "--label NAME,...  the files' names in the title and legend, one a file\n"
    "               (default: each file's name without folder and extension)\n"
    "--no-mark      plot srs without the maximax's largest peak marked and\n"
    "               written beside it (value and natural frequency or period);\n"
    "               plot history without each history's largest magnitude so\n"
    "               marked (value and time)\n"
    "--curves WHICH plot srs: maximax (that alone), primary (with the primary\n"
    "               peaks, or positive and negative of a four-column table) or\n"
    "               all (default, the residual peaks too)\n"
    "--tripartite   plot srs of pseudo-velocity tables on four-coordinate paper:\n"
    "               the diagonals of constant relative displacement D = PV/omega\n"
    "               (mm or in) and of constant pseudo-acceleration A = omega PV\n"
    "               (G), at 1-2-5 or decades, labelled along their lines\n"
    "--period       plot srs against the natural period T = 1/fn in seconds, on a\n"
    "               log axis increasing to the right (pseudo-acceleration against\n"
    "               period, as for ground motion), for every kind of table\n"
    "--linear       plot srs with a linear vertical axis from 0 (peaks of 0\n"
    "               drawn), as design spectra are often read; log by default\n"
    "--requirement REQUIREMENT  plot psd or srs of one MEASURED table against its\n"
    "               requirement (a PSD profile; for an SRS, natural frequency and\n"
    "               peak, or an SRS table), as ondrel-tools check judges it: the\n"
    "               requirement's line (log-log between its rows), its tolerance\n"
    "               band shaded and the abort band beyond it, the measured curve,\n"
    "               and each measured row outside the tolerance marked (a ring;\n"
    "               outside the abort limits, a square); the horizontal axis\n"
    "               spans the requirement's range\n"
    "--tolerance +U,-L  with --requirement: the tolerance band in dB (10 log10 of\n"
    "               the level for a PSD, 20 log10 of the peak for an SRS), L below\n"
    "               the requirement to U above it (3 for +3,-3)\n"
    "--abort +U2,-L2  with --requirement: the abort limits, enclosing the tolerance\n"
    "--quiet        no summary on standard output (the picture, its files and size)\n";

// "png", "svg" or "pdf" from the picture's name; a usage error for any other.
std::string checked_format(const std::string& command, const std::string& option,
                           const std::string& name) {
  // An empty name is refused with its own message before the format is looked at.
  if (name.empty()) {
    usage_error(command, option + " '': the picture's name is empty: a name ending in .png, "
                                  ".svg or .pdf is needed");
  }
  // "-" means standard output. It is refused only when file descriptor 1 is a terminal, so a pipe
  // or a redirection still works.
  if (name == "-" && ::isatty(1)) {
    usage_error(command, option + " -: standard output is a terminal; a picture goes there only "
                                  "through a pipe or a redirection (> picture.png)");
  }
  // picture_format returns an empty string for a name with any other ending, and that is refused
  // here.
  const std::string format = picture_format(name);
  if (format.empty()) usage_error(command, name + ": the picture's name must end in .png, .svg or .pdf");
  return format;
}

// Two numbers as "A,B" (or "AxB" with that separator); false for anything else.
bool parse_pair(const std::string& text, double& a, double& b, char separator = ',') {
  // Splits at the first separator and parses both sides; both numbers must be finite. Example:
  // "900x600" with separator 'x' gives 900 and 600.
  const std::size_t comma = text.find(separator);
  return comma != std::string::npos && parse_double(text.substr(0, comma), a) &&
         parse_double(text.substr(comma + 1), b) && std::isfinite(a) && std::isfinite(b);
}

// --size WxH (or W,H)
void parse_size(const command_line& line, plot_request& request) {
  if (!line.has("--size")) return;
  const std::string text = line.text("--size", "");
  double w = 0, h = 0;
  // 'x' is the separator if it appears anywhere in the text, otherwise ','. So both 900x600 and
  // 900,600 are read.
  const bool ok = parse_pair(text, w, h, text.find('x') != std::string::npos ? 'x' : ',');
  // Each side must be a whole number from 200 to 8000: 900.5 or 100 is refused.
  const auto in_range = [](double v) { return v >= 200 && v <= 8000 && v == std::floor(v); };
  if (!ok || !in_range(w) || !in_range(h)) {
    usage_error(line.command, "--size '" + text + "': WxH (or W,H) in pixels, each a whole number from 200 to 8000");
  }
  request.width = static_cast<int>(w);
  request.height = static_cast<int>(h);
}

// --range YMIN,YMAX: the vertical axis's range, above 0 on a log axis.
void parse_range(const command_line& line, bool log, plot_request& request) {
  if (!line.has("--range")) return;
  const std::string text = line.text("--range", "");
  double low = 0, high = 0;
  if (!parse_pair(text, low, high)) {
    usage_error(line.command, "--range '" + text + "': YMIN,YMAX, two numbers");
  }
  if (!(low < high)) usage_error(line.command, "--range '" + text + "': YMIN must be below YMAX");
  if (log && !(low > 0)) {
    usage_error(line.command, "--range '" + text + "': the vertical axis is logarithmic, YMIN must be above 0");
  }
  request.y_from = low;
  request.y_to = high;
}

// --colour-range CMIN,CMAX: a map's colour scale, above 0 (it is logarithmic).
void parse_colour_range(const command_line& line, plot_request& request) {
  // The colour scale is logarithmic, so both ends must be above 0, with CMIN below CMAX.
  if (!line.has("--colour-range")) return;
  const std::string text = line.text("--colour-range", "");
  double low = 0, high = 0;
  if (!parse_pair(text, low, high) || !(low > 0) || !(low < high)) {
    usage_error(line.command, "--colour-range '" + text + "': CMIN,CMAX, two numbers above 0, CMIN below CMAX");
  }
  request.colour_from = low;
  request.colour_to = high;
}

}  // namespace

// Without --plot, this returns a default request with no output and touches neither the collision
// check nor gnuplot. Otherwise the picture's name is checked, compared against the command's own
// files, and added to the caller's output_set.
plot_request plot_option(const command_line& line, const std::vector<file_role>& files,
                         output_set& outputs) {
  plot_request request;
  if (!line.has("--plot")) return request;
  request.output = line.text("--plot", "");
  checked_format(line.command, "--plot", request.output);
  std::vector<file_role> all = files;
  all.push_back({"the picture (--plot)", request.output});
  refuse_collisions(line.command, all);
  // gnuplot is found before the command does any work, so a missing gnuplot is reported at once.
  request.gnuplot = find_gnuplot();
  outputs.add(request.output);
  // The request keeps the address of the caller's output_set, so that set must outlive every use
  // of the request.
  request.outputs = &outputs;
  return request;
}

int plot_command(const std::vector<std::string>& args) {
  // The second list holds --tripartite, --period, --linear and --no-mark, which are only ever
  // tested with has.
  const command_line line =
      parse_command_line("plot", args,
                         {"-o", "--size", "--title", "--from", "--to", "--range", "--colour-range", "--label",
                          "--curves", "--requirement", "--tolerance", "--abort"},
                         {"--tripartite", "--period", "--linear", "--no-mark"});
  if (line.help) {
    std::fputs(plot_help, stdout);
    return 0;
  }
  if (line.operands.empty()) usage_error("plot", "say what to plot: spectrum, history, srs, psd, vrs, ers, fds or map");
  // The first operand is the kind of plot and the rest are the files to draw.
  const std::string kind = line.operands.front();
  const std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
  if (kind != "spectrum" && kind != "history" && kind != "srs" && kind != "psd" && kind != "vrs" &&
      kind != "map" && kind != "ers" && kind != "fds") {
    usage_error("plot", "'" + kind + "' is not a kind of plot: spectrum, history, srs, psd, vrs, ers, fds or map");
  }
  if (files.empty()) usage_error("plot", "no file to plot");
  // A map is drawn from exactly one file.
  if (kind == "map" && files.size() > 1) usage_error("plot", "plot map draws one map");
  const bool tripartite = line.has("--tripartite");
  if (tripartite && kind != "srs") usage_error("plot", "--tripartite is for plot srs");
  const bool period = line.has("--period");
  if (period && kind != "srs") usage_error("plot", "--period is for plot srs");
  // Four-coordinate paper reads its diagonals off a frequency axis.
  if (period && tripartite) {
    usage_error("plot", "--period and --tripartite cannot go together: four-coordinate paper is "
                        "drawn against natural frequency");
  }
  const bool linear = line.has("--linear");
  if (linear && kind != "srs") usage_error("plot", "--linear is for plot srs");
  if (linear && tripartite) {
    usage_error("plot", "--linear and --tripartite cannot go together: four-coordinate paper is log-log");
  }
  // Against a requirement: one measured table, on log-log axes.
  const bool against = line.has("--requirement");
  // --tolerance or --abort without --requirement is refused. The message names --tolerance when
  // both are given.
  if (!against && (line.has("--tolerance") || line.has("--abort"))) {
    usage_error("plot", std::string(line.has("--tolerance") ? "--tolerance" : "--abort") +
                            " is for a plot against a requirement: give --requirement too");
  }
  if (against && kind != "psd" && kind != "srs") usage_error("plot", "--requirement is for plot psd and plot srs");
  if (against && files.size() != 1) usage_error("plot", "--requirement: one measured table is drawn against it");
  if (against && (tripartite || period || linear)) {
    usage_error("plot", "--requirement draws log-log against natural frequency: not with --tripartite, "
                        "--period or --linear");
  }
  if (against && (line.has("--curves") || line.has("--no-mark"))) {
    usage_error("plot", "--requirement draws the maximax against the bands and marks the rows outside: "
                        "not with --curves or --no-mark");
  }
  const std::string requirement = line.text("--requirement", "");
  if (against && requirement.empty()) usage_error("plot", "--requirement '': a file name is needed");
  // Tolerance limits are read only for a plot against a requirement; otherwise they stay default.
  const tolerance_limits limits = against ? tolerance_options(line) : tolerance_limits{};
  if (!line.has("-o")) usage_error("plot", "no output file given (-o PICTURE)");

  plot_request request;
  request.output = line.text("-o", "");
  checked_format("plot", "-o", request.output);
  parse_size(line, request);
  request.title = line.text("--title", "");
  if (line.has("--from")) request.x_from = line.number("--from", 0.0);
  if (line.has("--to")) request.x_to = line.number("--to", 0.0);
  // The order of --from and --to is checked only when both are given.
  if (request.x_from && request.x_to && !(*request.x_to > *request.x_from)) {
    usage_error("plot", "--to must be above --from");
  }
  // The horizontal axis is time for histories and maps, a log frequency axis
  // for the others.
  const bool time_across = kind == "history" || kind == "map";
  if (!time_across && ((request.x_from && !(*request.x_from > 0)) ||
                       (request.x_to && !(*request.x_to > 0)))) {
    usage_error("plot", period ? "--from and --to are periods above 0 s on a log axis (--period)"
                               : "--from and --to are frequencies above 0 Hz on a log axis");
  }
  // The vertical axis is logarithmic except for history and for srs with --linear. For map, the
  // range applies to its frequencies.
  parse_range(line, kind != "history" && !linear, request);
  if (line.has("--colour-range") && kind != "map") usage_error("plot", "--colour-range is for plot map");
  parse_colour_range(line, request);
  // Names are split at every comma and empty names are kept, so "a,,b" gives three labels. A map
  // refuses --label even with one file.
  if (line.has("--label")) {
    // One name a file, separated by commas.
    const std::string text = line.text("--label", "");
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      // When no comma remains, comma - start reaches past the end of the text, so substr takes the
      // rest of it.
      request.labels.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (request.labels.size() != files.size() || kind == "map") {
      usage_error("plot", "--label '" + text + "': one name a file to plot, separated by commas (" +
                              std::to_string(files.size()) + (files.size() == 1 ? " file)" : " files)"));
    }
  }
  request.mark = !line.has("--no-mark");
  // --no-mark is accepted only by srs and history.
  if (line.has("--no-mark") && kind != "srs" && kind != "history") {
    usage_error("plot", "--no-mark is for plot srs and plot history");
  }
  if (line.has("--curves")) {
    request.curves = line.text("--curves", "");
    if (kind != "srs") usage_error("plot", "--curves is for plot srs");
    // Any other value of --curves is refused, naming the three choices.
    if (request.curves != "maximax" && request.curves != "primary" && request.curves != "all") {
      usage_error("plot", "--curves '" + request.curves + "': maximax, primary or all");
    }
  }
  std::vector<file_role> roles;
  for (const std::string& f : files) {
    // Empty file names are refused before the collision check, and each file gets a role for the
    // messages.
    if (f.empty()) usage_error("plot", "a file to plot has an empty name: a file name is needed");
    roles.push_back({"a file to plot", f});
  }
  if (against) roles.push_back({"the requirement (--requirement)", requirement});
  // Standard input can be read only once, counting the requirement together with the files to
  // plot.
  if (std::count(files.begin(), files.end(), std::string("-")) + (requirement == "-" ? 1 : 0) > 1) {
    usage_error("plot", "- (standard input) given twice: it can be read once");
  }
  roles.push_back({"the picture (-o)", request.output});
  // Every input, the requirement and the picture are compared, so the picture cannot overwrite a
  // file it is drawn from.
  refuse_collisions("plot", roles);
  // Before any file is read or made: a missing gnuplot is told at once.
  request.gnuplot = find_gnuplot();
  // The output_set is local and the request holds its address. Both live until put_in_place, after
  // all drawing is done.
  output_set outputs;
  outputs.add(request.output);
  request.outputs = &outputs;

  // A requirement plot goes first, whatever the kind. Since the kind was checked above, the last
  // branch is srs. Its axis is tripartite, then period, then frequency; tripartite and period were
  // already refused together.
  if (against) {
    plot_requirement_files(kind == "psd" ? spectrum_quantity::psd : spectrum_quantity::srs, files.front(),
                           requirement, limits, request);
  } else if (kind == "spectrum") {
    plot_spectrum_files(files, request);
  } else if (kind == "history") {
    plot_history_files(files, request);
  } else if (kind == "psd") {
    plot_psd_files(files, request);
  } else if (kind == "vrs") {
    plot_vrs_files(files, request);
  } else if (kind == "ers") {
    plot_ers_files(files, request);
  } else if (kind == "fds") {
    plot_fds_files(files, request);
  } else if (kind == "map") {
    plot_map_file(files.front(), request);
  } else {
    plot_srs_files(files, request,
                   tripartite ? srs_axis::tripartite : period ? srs_axis::period : srs_axis::frequency,
                   linear);
  }
  // Runs only if drawing returned without throwing, so a failed plot leaves any earlier picture as
  // it was.
  outputs.put_in_place();
  // Example summary text: "psd of a.txt, b.txt against req.txt", followed by the picture's size.
  std::string drawn = kind + " of ";
  for (std::size_t i = 0; i < files.size(); ++i) drawn += (i ? ", " : "") + files[i];
  if (against) drawn += " against " + requirement;
  print_summary(line, drawn, {std::to_string(request.width) + " x " + std::to_string(request.height) + " pixels"});
  return 0;
}

// Reads the command's input and -o name, registers the output, and then adds any --plot picture
// with the same collision checks.
plot_request table_and_picture(const command_line& line, std::string& input, std::string& output,
                               output_set& outputs) {
  in_and_out(line, input, output);
  // A pattern of one output a channel is added once the channels are known
  // (channel_outputs).
  if (output.find(channel_pattern) == std::string::npos) outputs.add(output);
  return plot_option(line, {{"the input", input}, {"the output (-o)", output}}, outputs);
}

}  // namespace ondrel::tools
