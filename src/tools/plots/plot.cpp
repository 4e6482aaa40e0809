#include "tools/plots/plot.h"

#include <algorithm>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <tuple>

#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"
#include "tools/plots/figure.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"
#include "tools/plots/tripartite.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

bool same_frequencies(const transform_rows& a, const transform_rows& b) {
  if (a.size() != b.size()) return false;
  // The response file writes frequencies with five significant digits.
  constexpr double tolerance = 1.5e-4;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double fa = a.frequency[k], fb = b.frequency[k];
    if (!(std::fabs(fa - fb) <= tolerance * std::max(std::fabs(fa), std::fabs(fb)))) return false;
  }
  return true;
}

// |X|, or NaN when a part is not finite (add_log_point counts it so).
double magnitude(complex_sample v) {
  if (!std::isfinite(v.re) || !std::isfinite(v.im)) return std::nan("");
  return std::hypot(double{v.re}, double{v.im});
}

}  // namespace

void plot_spectrum_files(const std::vector<std::string>& tables, const plot_request& request) {
  if (request.output.empty()) return;
  std::vector<transform_rows> rows;
  for (const std::string& t : tables) rows.push_back(parse_transform(input_text(request, t), t));
  const std::vector<std::string> names = table_names(tables, request);

  std::vector<curve> curves;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const transform_rows& r = rows[i];
    curve c;
    left_out_rows left;
    for (std::size_t k = 0; k <= r.size() / 2 && k < r.size(); ++k) {
      if (r.frequency[k] == 0.0f) continue;  // the mean: no place on a log axis
      // Row N/2 may be written at -fs/2, the same frequency.
      add_log_point(c, left, std::fabs(r.frequency[k]), magnitude(r.value[k]));
    }
    require_points(c, tables[i], r.size(), left);
    c.title = names[i] + left_out_note(left.total());
    c.style = "lw 1.5";
    curves.push_back(std::move(c));
  }

  // The transfer magnitude of each response to the first table.
  std::vector<curve> transfers;
  const transform_rows& x = rows.front();
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const transform_rows& y = rows[i];
    if (!same_frequencies(x, y)) continue;
    curve c;
    left_out_rows left;
    for (std::size_t k = 0; k <= y.size() / 2 && k < y.size(); ++k) {
      if (x.frequency[k] == 0.0f) continue;
      // 0 / 0 is NaN and y / 0 infinite: both left out, as a zero |Y| is.
      add_log_point(c, left, std::fabs(x.frequency[k]), magnitude(y.value[k]) / magnitude(x.value[k]));
    }
    if (c.points.empty()) continue;
    c.title = "|Y/X| " + names[i] + " / " + names[0] + left_out_note(left.total()) + " (right axis)";
    c.second_axis = true;
    c.style = "lw 1.5 dt 2";
    transfers.push_back(std::move(c));
  }
  axes a;
  a.log = true;
  a.x_label = "frequency (Hz)";
  a.y_label = "magnitude |X(f)| (G)";
  if (!transfers.empty()) a.y2_label = "transfer magnitude |Y/X| (G/G)";
  curves.insert(curves.end(), std::make_move_iterator(transfers.begin()),
                std::make_move_iterator(transfers.end()));
  draw(request, a, curves);
}

namespace {

// A history's largest magnitude marked with a dot and written beside it,
// "-31.6 G at 12.3 s": to the dot's right in the left part of the record,
// to its left in the right part, under a positive peak and over a negative
// one, a line further for each later history.
std::string history_peak_label(const curve& c, const std::string& colour, std::size_t index) {
  if (c.points.empty()) return "";
  auto peak = c.points.front();
  for (const auto& p : c.points) {
    if (std::fabs(p.second) > std::fabs(peak.second)) peak = p;
  }
  const double t_low = c.points.front().first, t_high = c.points.back().first;
  const bool right = t_high > t_low && (peak.first - t_low) / (t_high - t_low) > 0.6;
  const std::string text = significant(peak.second, 4) + " G at " + significant(peak.first, 4) + " s";
  const double dy = (peak.second >= 0.0 ? -1.2 : 1.2) * (1.0 + 0.9 * static_cast<double>(index));
  return "set style textbox opaque noborder margins 1, 1\nset label " + gnuplot_quote(text) + " at " +
         plot_number(peak.first) + ", " + plot_number(peak.second) + (right ? " right offset -1," : " left offset 1,") +
         plot_number(dy) + " point pt 7 ps 1.2 lc rgb '" + colour + "' boxed front textcolor rgb '#000000'\n";
}

}  // namespace

void plot_history_files(const std::vector<std::string>& histories, const plot_request& request) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(histories, request);
  std::vector<curve> curves;
  for (std::size_t i = 0; i < histories.size(); ++i) {
    const time_history h = parse_history(input_text(request, histories[i]), histories[i]);
    curve c;
    c.title = names[i];
    c.style = "lw 1.2";
    for (std::size_t n = 0; n < h.acceleration.size(); ++n) {
      c.points.emplace_back(h.start_time + static_cast<double>(n) * h.time_step, h.acceleration[n]);
    }
    curves.push_back(std::move(c));
  }
  axes a;
  a.x_label = "time (s)";
  a.y_label = "acceleration (G)";
  if (request.mark) {
    for (std::size_t i = 0; i < curves.size(); ++i) {
      a.decorations += history_peak_label(curves[i], curves[i].colour.empty() ? curve_colour(i) : curves[i].colour, i);
    }
  }
  draw(request, a, curves);
}

namespace {

// "peak acceleration (G)", "peak relative displacement (mm)", ...
std::string srs_axis_label(const srs_table& t) {
  const bool relative = t.kind == "displacement" || t.kind == "velocity";
  return "peak " + std::string(relative ? "relative " : "") + t.kind + " (" + t.unit + ")";
}

// The curves of one table.  Four columns: the positive, negative and
// maximax peaks.  Six: alone, the maximax as a broad pale band, and on it
// the primary (blue) and residual (red) peaks, positive solid and negative
// dashed; among several tables, in the table's own colour, the maximax
// solid, the primary (the larger of its positive and negative peaks) dashed
// and the residual dotted, so that each table keeps three curves.
void srs_curves(const srs_table& t, const std::string& file, const std::string& prefix, bool alone,
                std::size_t index, bool period, bool linear_vertical, const std::string& which,
                std::vector<curve>& curves) {
  struct part {
    const char* title;
    std::vector<double> peak;
    std::string style, colour;
  };
  std::vector<part> parts;
  if (!t.primary_residual) {
    parts = {{"positive peak", t.positive, "lw 1.5", ""},
             {"negative peak (magnitude)", t.negative, "lw 1.5 dt 2", ""},
             {"maximax", t.maximax, "lw 2.5 dt 3", ""}};
  } else if (alone) {
    parts = {{"maximax", t.maximax, "lw 7", "#60e69f00"},
             {"primary, positive", t.primary_positive, "lw 1.5", "#0060ad"},
             {"primary, negative (magnitude)", t.primary_negative, "lw 1.5 dt 2", "#0060ad"},
             {"residual, positive", t.residual_positive, "lw 1.5", "#dd181f"},
             {"residual, negative (magnitude)", t.residual_negative, "lw 1.5 dt 2", "#dd181f"}};
  } else {
    std::vector<double> primary(t.frequency.size()), residual(t.frequency.size());
    for (std::size_t r = 0; r < t.frequency.size(); ++r) {
      primary[r] = std::max(t.primary_positive[r], t.primary_negative[r]);
      residual[r] = std::max(t.residual_positive[r], t.residual_negative[r]);
    }
    const std::string colour = curve_colour(index);
    parts = {{"maximax", t.maximax, "lw 2", colour},
             {"primary", primary, "lw 1.5 dt 2", colour},
             {"residual", residual, "lw 1.5 dt 3", colour}};
  }
  for (const part& p : parts) {
    const std::string_view title = p.title;
    const bool maximax = title == "maximax";
    // --curves maximax: that alone; primary: with the primary peaks (or the
    // positive and negative of a four-column table), no residual.
    if ((which == "maximax" && !maximax) || (which == "primary" && title.starts_with("residual"))) continue;
    curve c;
    // The vertical axis is made for the maximax; the other peaks are drawn
    // where they fall within it.
    c.sets_range = maximax;
    left_out_rows left;
    for (std::size_t r = 0; r < t.frequency.size(); ++r) {
      add_log_point(c, left, t.frequency[r], p.peak[r], linear_vertical);
    }
    // In a table of primary and residual peaks, one that is 0 at every
    // natural frequency (the primary negative peak of a pulse that never
    // turns the response back, exact by the recursive method) has no point
    // on log axes: that curve is left out, the others drawn; a maximax with
    // nothing to show is an error.
    if (t.primary_residual && c.points.empty() && !maximax &&
        left.non_finite == 0) {
      continue;
    }
    require_points(c, file, t.frequency.size(), left);
    if (period) {
      // T = 1 / fn, taken after the checks above so that a row is left out
      // for what it holds (a frequency of 0 or below has no period either).
      for (auto& point : c.points) point.first = 1 / point.first;
      std::reverse(c.points.begin(), c.points.end());  // periods increasing
    }
    c.title = prefix + p.title + left_out_note(left.total());
    c.style = p.style;
    c.colour = p.colour;
    curves.push_back(std::move(c));
  }
}

// The largest value of a curve marked with a dot and written beside it,
// "16.5 G at 71.3 Hz" (or "at T = 0.014 s"): under the dot, to its left in the
// right part of the picture, a line lower for each later table
// so that two peaks close together stay apart.
std::string peak_label(const curve& c, const std::string& unit, bool period, const std::string& colour,
                       std::size_t index) {
  auto peak = c.points.front();
  for (const auto& p : c.points) {
    if (!std::isnan(p.first) && p.second > peak.second) peak = p;
  }
  const double x_low = c.points.front().first, x_high = c.points.back().first;
  const bool right = x_high > x_low && std::log(peak.first / x_low) / std::log(x_high / x_low) > 0.6;
  const std::string text = significant(peak.second, 3) + " " + unit + " at " +
                           (period ? "T = " + significant(peak.first, 3) + " s" : significant(peak.first, 3) + " Hz");
  // Under the curve (the maximax is the top one), on a white box that
  // hides the lines under the text.
  const double dy = -1.2 - 1.1 * static_cast<double>(index);
  return "set style textbox opaque noborder margins 1, 1\nset label " + gnuplot_quote(text) + " at " +
         plot_number(peak.first) + ", " + plot_number(peak.second) + (right ? " right offset -1," : " left offset 1,") +
         plot_number(dy) + " point pt 7 ps 1.2 lc rgb '" + colour + "' boxed front textcolor rgb '#000000'\n";
}

// The units of a pseudo-velocity table for its tripartite grid.
unit_system tripartite_units(const srs_table& t, const std::string& file) {
  if (t.kind != "pseudo-velocity") {
    throw file_error(file, 0, "--tripartite draws pseudo-velocity spectra; this one is of " + t.kind +
                                  " (srs --kind pseudo-velocity makes one)");
  }
  if (t.unit == "m/s") return unit_system::si;
  if (t.unit == "in/s") return unit_system::imperial;
  throw file_error(file, 0, "--tripartite takes pseudo-velocity in m/s or in/s, not " + t.unit);
}

}  // namespace

void plot_srs_files(const std::vector<std::string>& spectra, plot_request request, srs_axis across,
                    bool linear_vertical) {
  const bool tripartite = across == srs_axis::tripartite;
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(spectra, request);
  std::vector<srs_table> tables;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    tables.push_back(parse_srs_table(input_text(request, spectra[i]), spectra[i]));
    const srs_table& t = tables.back();
    // One axis, one quantity.
    if (t.kind != tables.front().kind || t.unit != tables.front().unit) {
      throw file_error(spectra[i], 0, "a spectrum of " + t.kind + " in " + t.unit +
                                          " cannot share an axis with " + names[0] + ", of " +
                                          tables.front().kind + " in " + tables.front().unit);
    }
  }
  const unit_system units = tripartite ? tripartite_units(tables.front(), spectra.front()) : unit_system::si;

  std::vector<curve> curves;
  axes a;
  // SRS pictures show five decades below the maximax at most: below that
  // only residual peaks of no use lie.
  a.decades = 5;
  // With several tables, each legend entry names its table, and its damping
  // and method where the tables differ in them.
  bool one_damping = true, one_method = true;
  for (const srs_table& t : tables) {
    one_damping = one_damping && t.damping == tables.front().damping;
    one_method = one_method && t.method == tables.front().method;
  }
  std::string marks;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const srs_table& t = tables[i];
    // One table: the title names it; more: each curve's legend.
    std::string prefix;
    if (spectra.size() > 1) {
      prefix = names[i] + (one_damping || t.damping.empty() ? "" : ", " + t.damping) +
               (one_method || t.method.empty() ? "" : ", method " + t.method) + ": ";
    }
    const std::size_t first = curves.size();
    srs_curves(t, spectra[i], prefix, spectra.size() == 1, i, across == srs_axis::period,
               linear_vertical && !tripartite, request.curves, curves);
    if (!request.mark) continue;
    for (std::size_t k = first; k < curves.size(); ++k) {
      if (!curves[k].sets_range || curves[k].points.empty()) continue;
      marks += peak_label(curves[k], t.unit, across == srs_axis::period,
                          curves[k].colour.empty() ? curve_colour(k) : curves[k].colour, i);
    }
  }
  if (!request.title.empty()) {
    // The title asked for.
  } else {
    const srs_table& t = tables.front();
    std::string title = spectra.size() == 1 ? names.front() + ": " + t.kind : t.kind;
    if (one_damping && !t.damping.empty()) title += ", " + t.damping;
    request.title = title;
  }
  a.log = true;
  a.x_label = across == srs_axis::period ? "natural period (s)" : "natural frequency (Hz)";
  a.y_label = srs_axis_label(tables.front());
  if (!tripartite) {
    plot_request from_zero = request;
    // Peaks are magnitudes: a linear axis of them starts at 0.
    if (linear_vertical && !from_zero.y_from) from_zero.y_from = 0.0;
    a.linear_vertical = linear_vertical;
    a.decorations += marks;
    draw(from_zero, a, curves);
    return;
  }

  // The grid is drawn for the box the picture shows: its ranges and its
  // margins are set here rather than left to gnuplot.
  double f_low = HUGE_VAL, f_high = 0, v_low = HUGE_VAL, v_high = 0;
  for (const curve& c : curves) {
    for (const auto& [f, v] : c.points) {
      f_low = std::min(f_low, f);
      f_high = std::max(f_high, f);
      if (!c.sets_range) continue;  // the maximax sets the range
      v_low = std::min(v_low, v);
      v_high = std::max(v_high, v);
    }
  }
  plot_request box = request;
  if (!(f_high > f_low)) std::tie(f_low, f_high) = padded_range(f_low, f_high, true);
  if (!box.x_from) box.x_from = f_low;
  if (!box.x_to) box.x_to = f_high;
  // Pseudo-velocity from the maximax's largest down to its smallest, at
  // least two decades and at most five below, out to round values.
  const log_axis v_axis =
      log_axis_rounded(std::max(std::min(v_low, v_high / 100), v_high / std::pow(10.0, a.decades)), v_high);
  if (!box.y_from) box.y_from = v_axis.low;
  if (!box.y_to) box.y_to = v_axis.high;
  // Margins in pixels: the tick labels and axis label on the left, the
  // legend (a line a curve, its heading and the empty line above it) below,
  // the title above.
  const double width = request.width, height = request.height;
  const double left = 72, right = 24, top = request.title.empty() ? 14 : 34;
  const double bottom = 52 + 15.0 * static_cast<double>(curves.size() + 2);
  a.decorations = "set lmargin at screen " + plot_number(left / width) + "\nset rmargin at screen " +
                  plot_number(1 - right / width) + "\nset tmargin at screen " + plot_number(1 - top / height) +
                  "\nset bmargin at screen " + plot_number(std::min(bottom / height, 0.5)) + "\n";
  const tripartite_grid grid = ondrel::tools::tripartite(
      {*box.x_from, *box.x_to, *box.y_from, *box.y_to, width - left - right,
       height - top - std::min(bottom, height / 2)},
      units, curves);
  a.decorations += grid.labels + marks;
  std::vector<curve> all;
  for (const curve& line : grid.lines) {
    if (!line.points.empty()) all.push_back(line);
  }
  all.insert(all.end(), curves.begin(), curves.end());
  draw(box, a, all);
}

}  // namespace ondrel::tools
