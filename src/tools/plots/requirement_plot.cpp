#include "tools/plots/requirement_plot.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/analysis/random_vibration.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

// The shades and colours: the tolerance band green, the abort band beyond it
// a pale red, the requirement black, the measured curve blue; rows outside
// the tolerance orange rings, outside the abort limits red squares.
// The fills are translucent over the grid (drawn behind everything), so
// that values are read off the grid inside the bands too; the abort band is
// two strips beyond the tolerance band, so that the two never mix.
constexpr const char* tolerance_fill = "#7cc870";
constexpr const char* tolerance_edge = "#5aa050";
constexpr const char* abort_fill = "#f08c78";
constexpr const char* abort_edge = "#d07060";
constexpr const char* measured_colour = "#0060ad";
constexpr const char* outside_colour = "#e08000";
constexpr const char* abort_colour = "#d01010";

std::string base_name(const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  return name.empty() ? file : name;
}

// A heredoc block of rows of numbers.
std::string block(const std::string& name, const std::vector<std::vector<double>>& rows) {
  std::string s = "$" + name + " << EOD\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) s += (i ? " " : "") + plot_number(row[i]);
    s += "\n";
  }
  return s + "EOD\n";
}

}  // namespace

void plot_requirement(const judged_files& judged, const tolerance_limits& limits,
                      const std::string& measured_name, const std::string& requirement_name,
                      const plot_request& request, bool verdict) {
  if (request.output.empty()) return;
  const tolerance_check& c = judged.check;
  const bool psd = c.quantity == spectrum_quantity::psd;
  const double factor = decibel_factor(c.quantity);
  const judged_table& req = judged.requirement;
  const judged_table& meas = judged.measured;

  const double x_low = request.x_from.value_or(c.band_from);
  const double x_high = request.x_to.value_or(c.band_to);

  // The requirement and its bands at the requirement's rows: straight
  // log-log lines between them, as on these axes.
  std::vector<std::vector<double>> line, tolerance, abort;
  double y_low = HUGE_VAL, y_high = 0.0;
  const auto take = [&](double y) {
    y_low = std::min(y_low, y);
    y_high = std::max(y_high, y);
  };
  const db_band& widest = limits.abort ? *limits.abort : limits.tolerance;
  for (std::size_t i = 0; i < req.frequency.size(); ++i) {
    const double f = req.frequency[i], v = req.value[i];
    const auto shifted = [&](double db) { return v * std::pow(10.0, db / factor); };
    line.push_back({f, v});
    tolerance.push_back({f, shifted(limits.tolerance.lower), shifted(limits.tolerance.upper)});
    if (limits.abort) {
      abort.push_back({f, shifted(limits.abort->lower), shifted(limits.tolerance.lower),
                       shifted(limits.tolerance.upper), shifted(limits.abort->upper)});
    }
    if (f >= x_low && f <= x_high) {
      take(shifted(widest.lower));
      take(shifted(widest.upper));
    }
  }
  // The bands at the axis's ends, where they fall between rows.
  for (const double f : {x_low, x_high}) {
    if (f < req.frequency.front() || f > req.frequency.back()) continue;
    const double v = log_log_line(req.frequency, req.value).at(f);
    take(v * std::pow(10.0, widest.lower / factor));
    take(v * std::pow(10.0, widest.upper / factor));
  }

  // The measured curve over the axis, with the rows just beyond it so that
  // the line runs to the frame; rows of 0 have no place on a log axis.
  std::vector<std::vector<double>> measured, outside, beyond_abort;
  std::size_t first = 0, last = meas.frequency.size();
  while (first + 1 < meas.frequency.size() && meas.frequency[first + 1] <= x_low) ++first;
  while (last > first + 1 && meas.frequency[last - 2] >= x_high) --last;
  for (std::size_t i = first; i < last; ++i) {
    const double f = meas.frequency[i], v = meas.value[i];
    if (!(f > 0.0) || !(v > 0.0)) continue;
    measured.push_back({f, v});
    if (f >= x_low && f <= x_high) take(v);
  }
  for (const judged_row& r : c.rows) {
    if (r.verdict == row_verdict::outside_tolerance) outside.push_back({r.frequency, r.measured});
    if (r.verdict == row_verdict::outside_abort) beyond_abort.push_back({r.frequency, r.measured});
  }
  if (!(y_high > 0.0)) throw tool_error("nothing to plot between the axis's ends");
  y_low = std::max(y_low, log_axis_floor(y_low, y_high));
  // A little room above and below the band and the curve, out to the
  // round values beyond (log_axis_rounded): the ends are labels.
  const log_axis y_axis = request.y_from || request.y_to
                              ? log_axis_exact(request.y_from.value_or(y_low), request.y_to.value_or(y_high))
                              : log_axis_rounded(y_low / std::pow(10.0, 0.05), y_high * std::pow(10.0, 0.05));
  // The measured table by its --label where plot was given one.
  const std::string measured_label = request.labels.empty() ? base_name(measured_name) : request.labels.front();
  plot_request titled = request;
  if (titled.title.empty()) {
    titled.title = measured_label + " against " + base_name(requirement_name);
    if (verdict) titled.title += ": " + std::string(c.pass ? "PASS" : "FAIL");
  }
  std::string s = script_head(titled);
  s += "set xlabel " + gnuplot_quote(psd ? "frequency (Hz)" : "natural frequency (Hz)") + "\n";
  const bool relative = meas.kind == "displacement" || meas.kind == "velocity";
  s += "set ylabel " +
       gnuplot_quote(psd ? "PSD (G²/Hz)"
                         : "maximax " + std::string(relative ? "relative " : "") + meas.kind + " (" + meas.unit + ")") +
       "\n";
  s += log_axis_commands("x", log_axis_exact(x_low, x_high));
  s += log_axis_commands("y", y_axis);
  s += "set grid xtics ytics mxtics mytics lt 1 dt solid lc rgb '#b8b8b8' lw 1, lt 1 dt solid lc rgb '#e0e0e0' lw 1\n";
  // A blank title line above the legend: without it gnuplot sets the
  // legend's first line onto the axis label.
  s += "set key below left Left reverse vertical maxcols 1\nset key title ' '\n";
  // Lines end at the frame; a mark on it (a row at the band's end) is drawn
  // whole.
  s += "set clip two\nunset clip points\n";
  s += block("line", line) + block("tolerance", tolerance);
  if (limits.abort) s += block("abort", abort);
  s += block("measured", measured) + block("outside", outside) + block("beyond", beyond_abort);

  const std::string grms_note = [&](bool of_requirement) {
    if (!c.grms) return std::string();
    return ", " + significant(of_requirement ? c.grms->requirement : c.grms->measured, 4) + " GRMS";
  }(true);
  std::string plot = "plot ";
  if (limits.abort) {
    const std::string strip = " with filledcurves fc rgb '" + std::string(abort_fill) +
                              "' fs transparent solid 0.35 border lc rgb '" + abort_edge + "' ";
    plot += "$abort using 1:2:3" + strip + "title " + gnuplot_quote("abort limits " + db_band_text(*limits.abort)) +
            ", \\\n     $abort using 1:4:5" + strip + "notitle, \\\n     ";
  }
  plot += "$tolerance using 1:2:3 with filledcurves fc rgb '" + std::string(tolerance_fill) +
          "' fs transparent solid 0.35 border lc rgb '" + tolerance_edge + "' title " +
          gnuplot_quote("tolerance " + db_band_text(limits.tolerance) + ": " +
                        significant(c.outside_percent, 3) + " % of the band outside it") +
          ", \\\n     ";
  std::string measured_title = "measured: " + measured_label;
  if (c.grms) measured_title += ", " + significant(c.grms->measured, 4) + " GRMS";
  plot += "$measured using 1:2 with lines lc rgb '" + std::string(measured_colour) + "' lw 1.5 title " +
          gnuplot_quote(measured_title) + ", \\\n     ";
  // The requirement over the measured curve: the line everything is read from.
  plot += "$line using 1:2 with lines lc rgb 'black' lw 2 title " +
          gnuplot_quote("requirement: " + base_name(requirement_name) + grms_note);
  const std::size_t rows = c.rows.size();
  if (!outside.empty()) {
    plot += ", \\\n     $outside using 1:2 with points pt 6 ps 1.2 lw 2 lc rgb '" + std::string(outside_colour) +
            "' title " +
            gnuplot_quote(std::to_string(outside.size()) + " of " + std::to_string(rows) +
                          " rows outside the tolerance" + (limits.abort ? ", within the abort limits" : ""));
  }
  if (!beyond_abort.empty()) {
    plot += ", \\\n     $beyond using 1:2 with points pt 5 ps 1.2 lc rgb '" + std::string(abort_colour) +
            "' title " +
            gnuplot_quote(std::to_string(beyond_abort.size()) + " of " + std::to_string(rows) +
                          " rows outside the abort limits");
  }
  s += plot + "\n";
  draw_script(titled, s);
}

void plot_requirement_files(spectrum_quantity quantity, const std::string& measured,
                            const std::string& requirement, const tolerance_limits& limits,
                            const plot_request& request) {
  if (request.output.empty()) return;
  const judged_files judged = judge_texts(input_text(request, measured), measured,
                                          input_text(request, requirement), requirement, limits);
  if (judged.measured.quantity != quantity) {
    throw file_error(measured, 0,
                     quantity == spectrum_quantity::psd
                         ? "an SRS (natural frequency and peaks): draw it against a requirement with plot srs"
                         : "a PSD (frequency and G^2/Hz): draw it against a profile with plot psd");
  }
  plot_requirement(judged, limits, measured, requirement, request, false);
}

}  // namespace ondrel::tools
