#include "tools/plots/figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "tools/files/atomic_output.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

// Curve colours: distinct in colour, far from the black and greys of the
// axes, grid and text.
constexpr const char* colours[] = {"#0060ad", "#dd181f", "#00a000", "#9400d3",
                                   "#e69f00", "#00a0c0", "#a05000", "#ff40c0"};

}  // namespace

const char* curve_colour(std::size_t i) { return colours[i % std::size(colours)]; }

std::string picture_format(const std::string& name) {
  if (name == "-") return "png";  // standard output
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png" || extension == ".svg" || extension == ".pdf") return extension.substr(1);
  return "";
}

std::vector<std::string> legend_names(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (const std::string& f : files) {
    std::string name = f == "-" ? std::string("standard input") : fs::path(f).stem().string();
    if (name.empty()) name = fs::path(f).filename().string();
    const int n = ++seen[name];
    names.push_back(n == 1 ? name : name + " (" + std::to_string(n) + ")");
  }
  return names;
}

std::vector<std::string> table_names(const std::vector<std::string>& files, const plot_request& request) {
  return request.labels.size() == files.size() ? request.labels : legend_names(files);
}

std::string left_out_note(std::size_t count) {
  if (count == 0) return "";
  return " (" + std::to_string(count) + (count == 1 ? " row" : " rows") +
         " left out: not finite or zero)";
}

std::string plot_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string script_head(const plot_request& request) {
  const std::string format = picture_format(request.output);
  const std::string size = std::to_string(request.width) + "," + std::to_string(request.height);
  // noenhanced: file names and titles are shown as they are, with no
  // markup for sub- and superscripts.
  std::string s = "set encoding utf8\n";
  if (format == "png") {
    s += "set terminal pngcairo size " + size + " noenhanced font 'sans,10' background rgb 'white'\n";
  } else if (format == "pdf") {
    // The same picture on a page of the same proportions: cairo's PDF
    // size is in inches, at 100 pixels an inch here (a 900 x 600 picture
    // is a 9 x 6 inch page, its text at the size it has in the PNG).
    s += "set terminal pdfcairo size " + plot_number(request.width / 100.0) + "in," +
         plot_number(request.height / 100.0) + "in noenhanced font 'sans,10' background rgb 'white'\n";
  } else {
    s += "set terminal svg size " + size + " noenhanced font 'sans,10' background rgb 'white'\n";
  }
  if (!request.title.empty()) s += "set title " + gnuplot_quote(request.title) + "\n";
  return s;
}

double log_axis_floor(double low, double high) {
  const double floor = std::pow(10.0, std::floor(std::log10(high)) - log_axis_decades);
  return std::max(low, floor);
}

std::pair<double, double> padded_range(double low, double high, bool log) {
  if (log) {
    // Out to whole decades, and at least a tenth of one beyond the data:
    // gnuplot labels a log axis at its decades.
    return {std::pow(10.0, std::floor(std::log10(low) - 0.1)),
            std::pow(10.0, std::ceil(std::log10(high) + 0.1))};
  }
  if (!(high > low)) {
    const double half = low == 0 ? 1.0 : std::fabs(low) / 2;
    return {low - half, high + half};
  }
  const double margin = (high - low) / 10;
  return {low - margin, high + margin};
}

std::vector<double> round_values(double low, double high) {
  std::vector<double> values;
  if (!(low > 0) || !(high > low)) return values;
  const bool fine = std::log10(high / low) <= 3;
  const int first = static_cast<int>(std::floor(std::log10(low))), last = static_cast<int>(std::ceil(std::log10(high)));
  for (int k = first; k <= last; ++k) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (!fine && m != 1.0) continue;
      // The decade as a literal power of ten: 10^-2 is 0.01 to the last bit.
      const double v = k < 0 ? m / std::pow(10.0, -k) : m * std::pow(10.0, k);
      if (v >= low && v <= high) values.push_back(v);
    }
  }
  return values;
}

void add_log_point(curve& c, left_out_rows& left, double x, double y, bool linear_vertical) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    ++left.non_finite;
  } else if (!(x > 0) || !(linear_vertical || y > 0)) {
    ++left.not_positive;
  } else {
    c.points.emplace_back(x, y);
  }
}

namespace {

// The smallest and largest of the chosen coordinate over the chosen curves.
struct extent {
  double low = HUGE_VAL, high = -HUGE_VAL;
  std::size_t most_points = 0;  // of any one curve
  bool empty() const { return low > high; }
};

template <typename Take>
extent extent_of(const std::vector<curve>& curves, Take take) {
  extent e;
  for (const curve& c : curves) {
    std::size_t n = 0;
    for (const auto& point : c.points) {
      double v;
      if (std::isnan(point.first) || !take(c, point, v)) continue;  // NaN: a break in the line
      e.low = std::min(e.low, v);
      e.high = std::max(e.high, v);
      ++n;
    }
    e.most_points = std::max(e.most_points, n);
  }
  return e;
}

// Curves of this many points or fewer are drawn with a mark at each: a
// single point has no line, and two are easily lost on the frame.
constexpr std::size_t few_points = 2;

// Marks of shrinking size, so that curves that meet at a point (a maximax
// and the peak it is) show one inside the other.
std::string few_points_style(std::size_t i) {
  const double size = std::max(0.8, 2.0 - 0.5 * static_cast<double>(i));
  return " with linespoints pt 7 ps " + plot_number(size) + " ";
}

const std::string nothing_within =
    "no point to draw: none lies within the horizontal range (--from, --to) with a value the axes can "
    "show (above 0 on a log axis)";

std::string range_command(const char* axis, double low, double high) {
  return std::string("set ") + axis + "range [" + plot_number(low) + ":" + plot_number(high) + "]\n";
}

// The range of a vertical axis (y or y2): the one asked for, or gnuplot's
// own unless the data need another (see log_axis_floor and padded_range).
std::string vertical_range(const char* axis, const extent& e, bool log) {
  if (e.empty()) return "";
  if (e.most_points <= few_points || !(e.high > e.low)) {
    const auto [low, high] = padded_range(e.low, e.high, log);
    return range_command(axis, log ? log_axis_floor(low, high) : low, high);
  }
  if (log && log_axis_floor(e.low, e.high) > e.low) {
    return std::string("set ") + axis + "range [" + plot_number(log_axis_floor(e.low, e.high)) +
           ":*]\n";
  }
  return "";
}

}  // namespace

std::string figure_script(const plot_request& request, const axes& a, const std::vector<curve>& curves) {
  const bool log_y = a.log && !a.linear_vertical;
  std::string s = script_head(request);
  s += "set xlabel " + gnuplot_quote(a.x_label) + "\n";
  s += "set ylabel " + gnuplot_quote(a.y_label) + "\n";
  // Lines dark enough to read values off a printed page: the labelled
  // values' darker, the minor ticks' fainter.
  s += "set grid xtics ytics mxtics mytics lt 1 dt solid lc rgb '#b8b8b8' lw 1, lt 1 dt solid lc rgb '#e0e0e0' lw 1\n";
  s += "set key below left Left reverse vertical maxcols 1\n";
  // An empty line above the legend's title: right under the axis label, a
  // long title (the damping in both forms) would touch it.
  // Without a title, an empty line in its place: gnuplot puts the first
  // entry right under the axis label, touching it.
  s += "set key title \"\\n\"." + gnuplot_quote(a.key_title) + " left\n";
  const extent xs = extent_of(curves, [](const curve&, const auto& p, double& v) {
    v = p.first;
    return true;
  });
  // The horizontal axis ends where the data end, unless a range is asked for.
  double x_low = -HUGE_VAL, x_high = HUGE_VAL;
  if (a.log && !xs.empty()) {
    x_low = xs.low;
    x_high = xs.high;
    if (xs.most_points <= few_points || !(xs.high > xs.low)) {
      std::tie(x_low, x_high) = padded_range(xs.low, xs.high, true);
    }
    if (request.x_from) x_low = *request.x_from;
    if (request.x_to) x_high = *request.x_to;
    if (!(x_high > x_low)) throw file_error(request.output, 0, "cannot draw the picture: " + nothing_within);
    s += log_axis_commands("x", log_axis_exact(x_low, x_high));
  } else {
    s += "set autoscale xfix\nset mxtics\n";
    if (request.x_from || request.x_to) {
      s += "set xrange [" + (request.x_from ? plot_number(*request.x_from) : "*") + ":" +
           (request.x_to ? plot_number(*request.x_to) : "*") + "]\n";
    } else if (!xs.empty() && (xs.most_points <= few_points || !(xs.high > xs.low))) {
      const auto [low, high] = padded_range(xs.low, xs.high, a.log);
      s += range_command("x", low, high);
    }
  }
  // Lines to a point beyond a vertical range end at the frame.
  s += "set clip two\n";
  // The values on a vertical axis (the second or the first) of the points
  // shown across: those of the curves that set the range, if any.
  const auto vertical = [&](bool second) {
    const auto take = [&](bool ranging) {
      return extent_of(curves, [&](const curve& c, const auto& p, double& v) {
        v = p.second;
        return c.second_axis == second && (!ranging || c.sets_range) && p.first >= x_low && p.first <= x_high;
      });
    };
    // The range from the curves that set it, at least two decades deep so
    // that the others show where they come near them.
    extent e = take(false);
    const extent ranging = take(true);
    if (!ranging.empty()) {
      e.high = ranging.high;
      e.low = std::max(e.low, std::min(ranging.low, ranging.high / 100));
    }
    return e;
  };
  const extent ys = vertical(false);
  if (a.log && ys.empty() && !xs.empty()) {
    throw file_error(request.output, 0, "cannot draw the picture: " + nothing_within);
  }
  // A log axis reaches from the largest value down to the smallest, at most
  // `a.decades` below, out to the next round values.
  const auto log_vertical = [&](const extent& e) {
    return log_axis_rounded(std::max(e.low, e.high / std::pow(10.0, a.decades)), e.high);
  };
  if (request.y_from || request.y_to) {
    // Every point below the range, or every one above it: no line crosses
    // it, and the picture would be an empty frame.
    if (!ys.empty() && ((request.y_from && ys.high < *request.y_from) || (request.y_to && ys.low > *request.y_to))) {
      throw tool_error("nothing to plot: --range " + plot_number(*request.y_from) + "," +
                       plot_number(*request.y_to) + " is outside every value on the vertical axis (" +
                       plot_number(ys.low) + " to " + plot_number(ys.high) + ")");
    }
    if (log_y && request.y_from && request.y_to) {
      s += log_axis_commands("y", log_axis_exact(*request.y_from, *request.y_to));
    } else {
      s += "set yrange [" + (request.y_from ? plot_number(*request.y_from) : "*") + ":" +
           (request.y_to ? plot_number(*request.y_to) : "*") + "]\n";
      s += log_y ? "set logscale y\nset format y '%g'\n" : "set mytics\n";
    }
  } else if (log_y && !ys.empty()) {
    s += log_axis_commands("y", log_vertical(ys));
  } else {
    s += vertical_range("y", ys, false) + "set mytics\n";
  }
  if (!a.log) s += "set xzeroaxis lt -1 lw 1\n";
  if (!a.y2_label.empty()) {
    s += "set ytics nomirror\nset y2label " + gnuplot_quote(a.y2_label) + "\n";
    const extent y2s = vertical(true);
    if (log_y && !y2s.empty()) {
      s += log_axis_commands("y2", log_vertical(y2s));
    } else {
      s += "set y2tics\n" + vertical_range("y2", y2s, false);
    }
  }
  s += a.decorations;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    s += "$c" + std::to_string(i) + " << EOD\n";
    for (const auto& [x, y] : curves[i].points) {
      // A point of NaN ends a stretch of line: a blank line to gnuplot.
      s += std::isnan(x) ? std::string("\n") : plot_number(x) + ' ' + plot_number(y) + '\n';
    }
    s += "EOD\n";
  }
  s += "plot";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const curve& c = curves[i];
    s += i == 0 ? " " : ", \\\n     ";
    s += "$c" + std::to_string(i) + " using 1:2" + (c.second_axis ? " axes x1y2" : "") +
         (c.points.size() <= few_points ? few_points_style(i) : std::string(" with lines ")) +
         c.style + " lc rgb '" + (c.colour.empty() ? curve_colour(i) : c.colour) + "' title " +
         gnuplot_quote(c.title);
  }
  s += "\n";
  return s;
}

std::string input_text(const plot_request& request, const std::string& file) {
  if (request.outputs != nullptr) {
    if (const std::string* staged = request.outputs->staged_text(file)) return *staged;
  }
  return read_file(file);
}

void draw_script(const plot_request& request, const std::string& script) {
  std::string picture = run_gnuplot(request.gnuplot, script, request.output);
  if (request.outputs != nullptr) {
    request.outputs->stage(request.output, std::move(picture));
  } else {
    write_file_atomically(request.output, picture);
  }
}

void draw(const plot_request& request, const axes& a, const std::vector<curve>& curves) {
  draw_script(request, figure_script(request, a, curves));
}

void require_points(const curve& c, const std::string& file, std::size_t rows,
                    const left_out_rows& left) {
  if (!c.points.empty()) return;
  const std::string n = std::to_string(rows);
  std::string why;
  if (left.non_finite == 0) {
    why = rows == 1 ? "its one row has no value above 0"
                    : "none of its " + n + " rows has a value above 0";
  } else if (left.not_positive == 0) {
    why = (left.non_finite == 1 ? "its one row to plot is" : "every row it plots is") +
          std::string(" infinite or not a number (") + std::to_string(left.non_finite) + " of its " + n +
          (rows == 1 ? " row)" : " rows)");
  } else {
    why = std::to_string(left.non_finite) + " of its " + n + " rows " +
          (left.non_finite == 1 ? "is" : "are") +
          " infinite or not a number, and none of the others has a value above 0";
  }
  throw file_error(file, 0, "nothing to plot on log axes: " + why);
}

}  // namespace ondrel::tools
