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
};

// "png" or "svg" from the picture's name (.png or .svg, in any case), or ""
// for any other name.
std::string picture_format(const std::string& name);

// One curve: its legend, its points, and gnuplot's line options.
struct curve {
  std::string title;
  std::vector<std::pair<double, double>> points;
  bool second_axis = false;
  std::string style;  // gnuplot's line options
};

// The axes: labels, log-log or linear, a second vertical axis where
// y2_label is given.
struct axes {
  std::string x_label, y_label, y2_label;
  bool log = false;
  std::string key_title;
};

// The file names for the legend: the last part of each, unless two share
// it, then the names as given.
std::vector<std::string> legend_names(const std::vector<std::string>& files);

// " (N rows left out: not finite or zero)", or "" for none.
std::string left_out_note(std::size_t count);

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

// A curve that a log plot would leave empty is a fault of its file.
void require_points(const curve& c, const std::string& file, std::size_t rows);

}  // namespace ondrel::tools
