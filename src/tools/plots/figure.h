// What every picture shares: the request (where, how large, the title and
// range), the curves and axes, and the gnuplot script that draws them.  Each
// kind of picture (plot.h and those beside it) reads its files into curves
// and calls draw().
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::tools {

class output_set;

// Where and how to draw; an empty `output` draws nothing (a command run
// without --plot).
struct plot_request {
  std::string output;
  // The command's outputs (atomic_output.h): the picture is staged among
  // them, to be put in place with the rest, and a table the command has
  // staged there is read from it.  Without them (null) the picture is put in
  // place at once.
  output_set* outputs = nullptr;
  std::string gnuplot;  // its path, found on the PATH
  int width = 900;      // pixels
  int height = 600;
  std::string title;    // above the plot; none when empty
  std::optional<double> x_from, x_to;  // the horizontal axis's range
  std::optional<double> y_from, y_to;  // the vertical axis's (--range)
  // A map's colour scale (--colour-range); both or neither.
  std::optional<double> colour_from, colour_to;
  // The tables' names in the legend, one a file (--label); their records'
  // names (legend_names) when empty.
  std::vector<std::string> labels;
  bool mark = true;  // the largest peak marked and written beside it
  // Which of an SRS table's curves are drawn: "maximax", "primary" (with the
  // maximax) or "all".
  std::string curves = "all";
};

// "png", "svg" or "pdf" from the picture's name (.png, .svg or .pdf, in any
// case), or ""
// for any other name.
std::string picture_format(const std::string& name);

// One curve: its legend (none when empty), its points (a point whose x is
// NaN ends a stretch of line: the next point starts another), and gnuplot's
// line options.
struct curve {
  std::string title;
  std::vector<std::pair<double, double>> points;
  bool second_axis = false;
  std::string style;   // gnuplot's line options
  std::string colour;  // "#rrggbb"; by default the next of the curve colours
  // Whether the vertical axis's range is made for it: an SRS's is its
  // maximax's (at least two decades deep, at most axes::decades), the other
  // peaks drawn where they fall within it.
  bool sets_range = true;
};

// The i-th of the curves' colours ("#rrggbb"), as curves without one of
// their own take them in turn.
const char* curve_colour(std::size_t i);

// The axes: labels, log-log or linear, a second vertical axis where
// y2_label is given.  `decorations` are gnuplot commands given before the
// plot (grids of other quantities, labels in the plot).
struct axes {
  std::string x_label, y_label, y2_label;
  bool log = false;
  // With `log`, a linear vertical axis under the log horizontal one.
  bool linear_vertical = false;
  std::string key_title;
  std::string decorations;
  // How many decades below its largest value a log vertical axis reaches
  // at most (log_axis_decades unless the picture says fewer).
  double decades = 10;
};

// How far below the largest value a log axis reaches when the data would
// take it further: a value of 1e-16 G in a notch would otherwise stretch the
// axis over 18 decades and flatten everything else.
inline constexpr double log_axis_decades = 10;

// The range a log axis shows of values from `low` to `high` (both above 0):
// low .. high, but not lower than the decade `log_axis_decades` below high.
double log_axis_floor(double low, double high);

// The range an axis is given when gnuplot's own would not show the data: a
// single value (gnuplot would warn of an empty range and draw nothing to be
// seen), or a few points that would sit on the frame.  Widened about the
// data by a tenth of its span on each side, or half its value when it has
// no span; on a log axis out to the decades at least a tenth of one beyond.
std::pair<double, double> padded_range(double low, double high, bool log);

// Round values from `low` to `high`: 1, 2 and 5 in each decade when they
// span at most three decades, the decades alone when more.  For lines and
// labels at values people read at a glance.
std::vector<double> round_values(double low, double high);

// Which rows a log plot had to leave out, and why.
struct left_out_rows {
  std::size_t non_finite = 0;    // infinite or not a number
  std::size_t not_positive = 0;  // zero (or below) on a log axis
  std::size_t total() const { return non_finite + not_positive; }
};

// Adds the point to `c` when x and y are both finite and above 0, or counts
// it as left out.  `linear_vertical`: y of 0 or below is kept (a linear
// vertical axis has room for it).
void add_log_point(curve& c, left_out_rows& left, double x, double y, bool linear_vertical = false);

// The records' names for titles and legends: each file's name without its
// folders and extension ("standard input" for -), a number after a name
// that two share; never a path.
std::vector<std::string> legend_names(const std::vector<std::string>& files);

// The names of the request's files: its labels when given, else
// legend_names.
std::vector<std::string> table_names(const std::vector<std::string>& files, const plot_request& request);

// " (N rows left out: not finite or zero)", or "" for none.
std::string left_out_note(std::size_t count);

// The lines before the plot command: the terminal for the output's format
// and size, and the title.
std::string script_head(const plot_request& request);

// A number as the script gives it to gnuplot (9 significant digits).
std::string plot_number(double v);

// The whole gnuplot script of a picture, data included.
std::string figure_script(const plot_request& request, const axes& a,
                          const std::vector<curve>& curves);

// The text of an input file of a picture: the one staged in
// request.outputs under that name (a table not in place yet), else the file's.
std::string input_text(const plot_request& request, const std::string& file);

// Has gnuplot draw the picture; request.output is written whole or not at all.
void draw(const plot_request& request, const axes& a, const std::vector<curve>& curves);
// The same for a script of a picture's own (a map's): staged among
// request.outputs, or put in place at once without them.
void draw_script(const plot_request& request, const std::string& script);

// A curve that a log plot would leave empty is a fault of its file; the
// message says whether its rows are infinite or not a number, or of no value
// above 0.
void require_points(const curve& c, const std::string& file, std::size_t rows,
                    const left_out_rows& left);

}  // namespace ondrel::tools
