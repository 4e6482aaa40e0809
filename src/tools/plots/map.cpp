#include "tools/plots/map.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"

namespace ondrel::tools {
namespace {

// A perceptually even scale from dark blue through green to yellow: the
// order of the colours is the order of the values, and it reads in grey too.
constexpr const char* palette =
    "set palette defined (0 '#440154', 1 '#472d7b', 2 '#3b528b', 3 '#2c728e', 4 '#21918c', "
    "5 '#28ae80', 6 '#5ec962', 7 '#addc30', 8 '#fde725')\n";

// Where each cell of a row of centres begins and ends: halfway to the
// neighbours (geometrically on a log axis), the ends as far out as the next
// edge in.
std::vector<double> edges(const std::vector<double>& centres, bool log, double lone_width) {
  const std::size_t n = centres.size();
  std::vector<double> e(n + 1);
  if (n == 1) {
    e[0] = log ? centres[0] / std::sqrt(lone_width) : centres[0];
    e[1] = log ? centres[0] * std::sqrt(lone_width) : centres[0] + lone_width;
    return e;
  }
  for (std::size_t i = 1; i < n; ++i) {
    e[i] = log ? std::sqrt(centres[i - 1] * centres[i]) : centres[i];
  }
  if (log) {
    e[0] = centres[0] * centres[0] / e[1];
    e[n] = centres[n - 1] * centres[n - 1] / e[n - 1];
  } else {
    // Times are the windows' starts: a cell runs to the next start.
    e[0] = centres[0];
    e[n] = centres[n - 1] + (centres[n - 1] - centres[n - 2]);
  }
  return e;
}

std::string value_label(const map_table& map) {
  if (map.kind == map_table::kind::psd) {
    // The unit as printed, G²/Hz, whether the file writes it G^2/Hz or not.
    std::string unit = map.unit.empty() ? std::string("G^2/Hz") : map.unit;
    for (std::size_t at; (at = unit.find("^2")) != std::string::npos;) unit.replace(at, 2, "²");
    return "PSD (" + unit + ")";
  }
  std::string label = "maximax";
  if (!map.spectrum_kind.empty()) label += " " + map.spectrum_kind;
  return label + " (" + (map.unit.empty() ? std::string("G") : map.unit) + ")";
}

}  // namespace

std::string map_script(const map_table& map, const std::string& file, const plot_request& request) {
  const double top = *std::max_element(map.value.begin(), map.value.end());
  if (!(top > 0)) {
    throw file_error(file, 0, "nothing to plot on a log colour scale: every value of its " +
                                  std::to_string(map.value.size()) + " rows is 0");
  }
  double least = top;
  std::size_t zeros = 0;
  for (double v : map.value) {
    if (v > 0) {
      least = std::min(least, v);
    } else {
      ++zeros;
    }
  }
  // The colours span the map's values from the largest down to
  // map_colour_decades below it (the smallest, if above that); or the range
  // asked for.  A floor at the smallest value of all
  // would give a lone cell of 1e-13 next to values of 1e-3 most of the
  // scale, and the shocks one colour with the rest.
  log_axis scale;
  if (request.colour_from && request.colour_to) {
    if (!(*request.colour_to > least) || !(*request.colour_from < top)) {
      throw file_error(file, 0, "nothing to plot: --colour-range " + plot_number(*request.colour_from) + "," +
                                    plot_number(*request.colour_to) + " is outside every value of the map (" +
                                    plot_number(least) + " to " + plot_number(top) + ")");
    }
    scale = log_axis_exact(*request.colour_from, *request.colour_to);
  } else {
    // Exactly the largest value at the top: its colour is the scale's last.
    scale = log_axis_exact(std::max(least, top / std::pow(10.0, map_colour_decades)), top);
  }
  const double foot = scale.low;

  const std::vector<double> x = edges(map.window_start, false, 1.0);
  const std::vector<double> y = edges(map.frequency, true, 2.0);
  // A range asked for that meets none of the cells would draw an empty
  // frame (and one past the last cell, given alone, a reversed axis).
  const auto misses = [](std::optional<double> from, std::optional<double> to, const std::vector<double>& e) {
    return (from && !(*from < e.back())) || (to && !(*to > e.front()));
  };
  if (misses(request.x_from, request.x_to, x)) {
    std::string asked;
    if (request.x_from) asked += "--from " + plot_number(*request.x_from);
    if (request.x_to) asked += (asked.empty() ? "" : " ") + std::string("--to ") + plot_number(*request.x_to);
    throw file_error(file, 0, "nothing to plot: " + asked + " s misses its " +
                                  std::to_string(map.window_start.size()) +
                                  (map.window_start.size() == 1 ? " window" : " windows") + ", whose cells span " +
                                  significant(x.front(), 6) + " to " + significant(x.back(), 6) + " s");
  }
  if (misses(request.y_from, request.y_to, y)) {
    throw file_error(file, 0, "nothing to plot: --range " + plot_number(*request.y_from) + "," +
                                  plot_number(*request.y_to) + " Hz is outside its frequencies (" +
                                  significant(y.front(), 6) + " to " + significant(y.back(), 6) +
                                  " Hz, the cells' edges)");
  }

  std::string s = script_head(request);
  s += "set xlabel 'window start (s)'\n";
  s += std::string("set ylabel ") +
       (map.kind == map_table::kind::srs ? "'natural frequency (Hz)'" : "'frequency (Hz)'") + "\n";
  s += "set cblabel " + gnuplot_quote(value_label(map)) + "\n";
  s += "set xrange [" + plot_number(request.x_from.value_or(x.front())) + ":" +
       plot_number(request.x_to.value_or(x.back())) + "]\n";
  s += log_axis_commands("cb", scale);
  // Room on the right for the bar, its widest tick label (2.32×10⁻³) and
  // its title, in characters: with gnuplot's own margin the title is drawn
  // over wide labels.
  std::size_t widest = 0;
  for (const log_tick& t : scale.labels()) {
    std::size_t chars = 0;
    for (unsigned char c : t.label) chars += (c & 0xC0) != 0x80;
    widest = std::max(widest, chars);
  }
  s += "set rmargin " + std::to_string(widest + 10) + "\n";
  s += log_axis_commands("y", log_axis_exact(request.y_from.value_or(y.front()), request.y_to.value_or(y.back())));
  s += palette;
  s += "set style fill solid noborder\nset tics front\nunset key\n";
  // What the picture is of, where the other pictures have their legend.
  std::string about = legend_names({file}).front() + ": " + (map.kind == map_table::kind::srs ? "SRS" : "PSD") + " map, " +
                      std::to_string(map.window_start.size()) +
                      (map.window_start.size() == 1 ? " window" : " windows");
  if (!map.damping.empty()) about += ", " + map.damping;
  if (!map.method.empty()) about += ", method " + map.method;
  // More windows than the plot has pixels across: each column of cells
  // shows the largest of as many windows as share a pixel, so that a shock
  // in one window is not lost in the smoothing of its neighbours.
  const std::size_t windows = map.window_start.size();
  const std::size_t columns_wanted = static_cast<std::size_t>(std::max(100, request.width - 180));
  const std::size_t per_column = (windows + columns_wanted - 1) / columns_wanted;
  if (per_column > 1) about += "; each column the largest of " + std::to_string(per_column) + " windows";
  if (zeros > 0) {
    about += "; " + std::to_string(zeros) + (zeros == 1 ? " cell is 0" : " cells are 0") +
             ", at the foot of the scale";
  }
  s += "set bmargin 5\nset label " + gnuplot_quote(about) + " at screen 0.01, screen 0.02 left\n";
  // Each cell a box in its colour, reaching into the cells to its right and
  // above, which are drawn after it over the overlap: the smoothed edges of
  // abutting boxes would leave seams of the background between them.  The
  // overlap is a third of the cell, and at least two pixels of the plot
  // (its size in pixels estimated from the picture's, less the margins).
  const double pixel_x = (x.back() - x.front()) / std::max(100, request.width - 180);
  const double pixel_y = std::log(y.back() / y.front()) / std::max(100, request.height - 100);
  const auto overlap = [](const std::vector<double>& e, std::size_t i, bool log, double pixel) {
    const double w = log ? std::log(e[i + 1] / e[i]) : e[i + 1] - e[i];
    const double reach = std::max(w / 3, 2 * pixel);
    return log ? e[i + 1] * std::exp(reach) : e[i + 1] + reach;
  };
  std::vector<double> column_edges;
  for (std::size_t w = 0; w < windows; w += per_column) column_edges.push_back(x[w]);
  column_edges.push_back(x.back());
  s += "$map << EOD\n";
  for (std::size_t c = 0; c + 1 < column_edges.size(); ++c) {
    const std::string x0 = plot_number(column_edges[c]) + ' ' + plot_number(overlap(column_edges, c, false, pixel_x)) + ' ';
    const std::size_t first = c * per_column, last = std::min(windows, first + per_column);
    for (std::size_t f = 0; f < map.frequency.size(); ++f) {
      double v = foot;
      for (std::size_t w = first; w < last; ++w) v = std::max(v, map.at(w, f));
      s += x0 + plot_number(y[f]) + ' ' + plot_number(overlap(y, f, true, pixel_y)) + ' ' + plot_number(v) + '\n';
    }
  }
  s += "EOD\n";
  s += "plot $map using (($1+$2)/2):(sqrt($3*$4)):1:2:3:4:5 with boxxyerror fc palette\n";
  return s;
}

void plot_map_file(const std::string& file, const plot_request& request) {
  if (request.output.empty()) return;
  const map_table map = parse_map_table(input_text(request, file), file);
  draw_script(request, map_script(map, file, request));
}

}  // namespace ondrel::tools
