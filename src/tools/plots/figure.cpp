#include "tools/plots/figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "tools/files/atomic_output.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

// Curve colours: distinct in colour, far from the black and greys of the
// axes, grid and text.
constexpr const char* colours[] = {"#0060ad", "#dd181f", "#00a000", "#9400d3",
                                   "#e69f00", "#00a0c0", "#a05000", "#ff40c0"};

}  // namespace

std::string picture_format(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png" || extension == ".svg") return extension.substr(1);
  return "";
}

std::vector<std::string> legend_names(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  bool distinct = true;
  for (const std::string& f : files) {
    names.push_back(fs::path(f).filename().string());
    if (names.back().empty() || !seen.insert(names.back()).second) distinct = false;
  }
  return distinct ? names : files;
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

std::string figure_script(const plot_request& request, const axes& a, const std::vector<curve>& curves) {
  const std::string format = picture_format(request.output);
  const std::string size = std::to_string(request.width) + "," + std::to_string(request.height);
  // noenhanced: file names and titles are shown as they are, with no
  // markup for sub- and superscripts.
  std::string s = "set encoding utf8\n";
  if (format == "png") {
    s += "set terminal pngcairo size " + size + " noenhanced font 'sans,10' background rgb 'white'\n";
  } else {
    s += "set terminal svg size " + size + " noenhanced font 'sans,10' background rgb 'white'\n";
  }
  if (!request.title.empty()) s += "set title " + gnuplot_quote(request.title) + "\n";
  s += "set xlabel " + gnuplot_quote(a.x_label) + "\n";
  s += "set ylabel " + gnuplot_quote(a.y_label) + "\n";
  s += "set grid xtics ytics mxtics mytics lc rgb '#d8d8d8' lw 1, lc rgb '#eeeeee' lw 1\n";
  s += "set key below left Left reverse vertical maxcols 1\n";
  if (!a.key_title.empty()) s += "set key title " + gnuplot_quote(a.key_title) + " left\n";
  // The horizontal axis ends where the data end, unless a range is asked for.
  s += "set autoscale xfix\n";
  if (request.x_from || request.x_to) {
    s += "set xrange [" + (request.x_from ? plot_number(*request.x_from) : "*") + ":" +
         (request.x_to ? plot_number(*request.x_to) : "*") + "]\n";
  }
  if (a.log) {
    s += "set logscale xy\nset format x '%g'\nset format y '%g'\n";
  } else {
    s += "set xzeroaxis lt -1 lw 1\n";
  }
  if (!a.y2_label.empty()) {
    s += "set ytics nomirror\nset y2tics\nset y2label " + gnuplot_quote(a.y2_label) + "\n";
    if (a.log) s += "set logscale y2\nset format y2 '%g'\n";
  }
  for (std::size_t i = 0; i < curves.size(); ++i) {
    s += "$c" + std::to_string(i) + " << EOD\n";
    for (const auto& [x, y] : curves[i].points) s += plot_number(x) + ' ' + plot_number(y) + '\n';
    s += "EOD\n";
  }
  s += "plot";
  for (std::size_t i = 0; i < curves.size(); ++i) {
    const curve& c = curves[i];
    s += i == 0 ? " " : ", \\\n     ";
    s += "$c" + std::to_string(i) + " using 1:2" + (c.second_axis ? " axes x1y2" : "") +
         " with lines " + c.style + " lc rgb '" + colours[i % std::size(colours)] + "' title " +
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

void draw(const plot_request& request, const axes& a, const std::vector<curve>& curves) {
  std::string picture = run_gnuplot(request.gnuplot, figure_script(request, a, curves), request.output);
  if (request.outputs != nullptr) {
    request.outputs->stage(request.output, std::move(picture));
  } else {
    write_file_atomically(request.output, picture);
  }
}

void require_points(const curve& c, const std::string& file, std::size_t rows) {
  if (c.points.empty()) {
    throw file_error(file, 0, "nothing to plot on log axes: none of its " +
                                  std::to_string(rows) + " rows has a value above 0");
  }
}

}  // namespace ondrel::tools
