#include "tools/cli/plot_command.h"

#include <cmath>
#include <cstdio>

#include "tools/files/atomic_output.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/random_plots.h"

namespace ondrel::tools {
namespace {

constexpr const char* plot_help =
    "usage: ondrel-tools plot spectrum TRANSFORM [RESPONSE ...] -o PICTURE\n"
    "       ondrel-tools plot history HISTORY [HISTORY ...] -o PICTURE\n"
    "       ondrel-tools plot srs SRS [SRS ...] -o PICTURE\n"
    "       ondrel-tools plot psd PSD [PSD ...] -o PICTURE\n"
    "       ondrel-tools plot vrs VRS [VRS ...] -o PICTURE\n"
    "                    [--size W,H] [--title TEXT] [--from X] [--to X]\n"
    "\n"
    "Draws the files with gnuplot (Debian: gnuplot-nox): a curve for each\n"
    "file, three for each SRS.\n"
    "\n"
    "spectrum   |X(f)| of transform tables (ondrel's response files as they are)\n"
    "           over the non-negative half, rows 0 .. N/2, log-log.  Rows not\n"
    "           finite or of zero magnitude are left out, and the legend says\n"
    "           how many; the 0 Hz row has no place on a log axis.  A table with\n"
    "           the rows and frequencies of the first is a response to it: its\n"
    "           transfer magnitude |Y/X| is drawn on a second axis.\n"
    "history    acceleration (G) against time (s): the input and the response\n"
    "           together.\n"
    "srs        positive, negative and maximax peaks (G) against natural\n"
    "           frequency (Hz), log-log, with Q and the method from the header.\n"
    "psd        power spectral densities (G^2/Hz) against frequency, log-log,\n"
    "           each one's GRMS in the legend (straight log-log lines between rows).\n"
    "vrs        response GRMS and Miles' estimate against natural frequency.\n"
    "\n"
    "-o FILE        PICTURE.png (pngcairo) or PICTURE.svg, written whole or not\n"
    "               at all\n"
    "--size W,H     in pixels, each from 200 to 8000 (default 900,600)\n"
    "--title TEXT   the title above the plot\n"
    "--from X, --to X  the range of the horizontal axis, in s or Hz (default:\n"
    "               that of the data)\n";

// "png" or "svg" from the picture's name; a usage error for any other.
std::string checked_format(const std::string& command, const std::string& option,
                           const std::string& name) {
  if (name.empty()) {
    usage_error(command, option + " '': the picture's name is empty: a name ending in .png or "
                                  ".svg is needed");
  }
  const std::string format = picture_format(name);
  if (format.empty()) usage_error(command, name + ": the picture's name must end in .png or .svg");
  return format;
}

// --size W,H
void parse_size(const command_line& line, plot_request& request) {
  if (!line.has("--size")) return;
  const std::string text = line.text("--size", "");
  const std::size_t comma = text.find(',');
  double w = 0, h = 0;
  const bool ok = comma != std::string::npos && parse_double(text.substr(0, comma), w) &&
                  parse_double(text.substr(comma + 1), h);
  const auto in_range = [](double v) { return v >= 200 && v <= 8000 && v == std::floor(v); };
  if (!ok || !in_range(w) || !in_range(h)) {
    usage_error(line.command, "--size '" + text + "': W,H in pixels, each a whole number from 200 to 8000");
  }
  request.width = static_cast<int>(w);
  request.height = static_cast<int>(h);
}

}  // namespace

plot_request plot_option(const command_line& line, const std::vector<file_role>& files,
                         output_set& outputs) {
  plot_request request;
  if (!line.has("--plot")) return request;
  request.output = line.text("--plot", "");
  checked_format(line.command, "--plot", request.output);
  std::vector<file_role> all = files;
  all.push_back({"the picture (--plot)", request.output});
  refuse_collisions(line.command, all);
  request.gnuplot = find_gnuplot();
  outputs.add(request.output);
  request.outputs = &outputs;
  return request;
}

int plot_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("plot", args, {"-o", "--size", "--title", "--from", "--to"});
  if (line.help) {
    std::fputs(plot_help, stdout);
    return 0;
  }
  if (line.operands.empty()) usage_error("plot", "say what to plot: spectrum, history, srs, psd or vrs");
  const std::string kind = line.operands.front();
  const std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
  if (kind != "spectrum" && kind != "history" && kind != "srs" && kind != "psd" && kind != "vrs") {
    usage_error("plot", "'" + kind + "' is not a kind of plot: spectrum, history, srs, psd or vrs");
  }
  if (files.empty()) usage_error("plot", "no file to plot");
  if (!line.has("-o")) usage_error("plot", "no output file given (-o PICTURE)");

  plot_request request;
  request.output = line.text("-o", "");
  checked_format("plot", "-o", request.output);
  parse_size(line, request);
  request.title = line.text("--title", "");
  if (line.has("--from")) request.x_from = line.number("--from", 0.0);
  if (line.has("--to")) request.x_to = line.number("--to", 0.0);
  if (request.x_from && request.x_to && !(*request.x_to > *request.x_from)) {
    usage_error("plot", "--to must be above --from");
  }
  if (kind != "history" && ((request.x_from && !(*request.x_from > 0)) ||
                            (request.x_to && !(*request.x_to > 0)))) {
    usage_error("plot", "--from and --to are frequencies above 0 Hz on a log axis");
  }
  std::vector<file_role> roles;
  for (const std::string& f : files) {
    if (f.empty()) usage_error("plot", "a file to plot has an empty name: a file name is needed");
    roles.push_back({"a file to plot", f});
  }
  roles.push_back({"the picture (-o)", request.output});
  refuse_collisions("plot", roles);
  // Before any file is read or made: a missing gnuplot is told at once.
  request.gnuplot = find_gnuplot();
  output_set outputs;
  outputs.add(request.output);
  request.outputs = &outputs;

  if (kind == "spectrum") {
    plot_spectrum_files(files, request);
  } else if (kind == "history") {
    plot_history_files(files, request);
  } else if (kind == "psd") {
    plot_psd_files(files, request);
  } else if (kind == "vrs") {
    plot_vrs_files(files, request);
  } else {
    plot_srs_files(files, request);
  }
  outputs.put_in_place();
  return 0;
}

}  // namespace ondrel::tools
