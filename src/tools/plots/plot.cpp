#include "tools/plots/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"
#include "tools/plots/figure.h"
#include "tools/plots/gnuplot.h"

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
  for (const std::string& t : tables) rows.push_back(read_transform_table(t));
  const std::vector<std::string> names = legend_names(tables);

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

void plot_history_files(const std::vector<std::string>& histories, const plot_request& request) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = legend_names(histories);
  std::vector<curve> curves;
  for (std::size_t i = 0; i < histories.size(); ++i) {
    const time_history h = read_history(histories[i]);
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
  draw(request, a, curves);
}

void plot_srs_files(const std::vector<std::string>& spectra, const plot_request& request) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = legend_names(spectra);
  std::vector<curve> curves;
  axes a;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const srs_table t = read_srs_table(spectra[i]);
    std::string about = t.q.empty() ? "" : "Q = " + t.q;
    if (!t.method.empty()) about += (about.empty() ? "method " : ", method ") + t.method;
    // One file: its name, Q and method head the legend; more: each curve's
    // title carries them.
    std::string prefix;
    if (spectra.size() == 1) {
      a.key_title = names[i] + (about.empty() ? "" : ": " + about);
    } else {
      prefix = names[i] + (about.empty() ? "" : " (" + about + ")") + ": ";
    }
    const struct {
      const char* kind;
      const std::vector<double>& peak;
      const char* style;
    } kinds[] = {{"positive peak", t.positive, "lw 1.5"},
                 {"negative peak (magnitude)", t.negative, "lw 1.5 dt 2"},
                 {"maximax", t.maximax, "lw 2.5 dt 3"}};
    for (const auto& k : kinds) {
      curve c;
      left_out_rows left;
      for (std::size_t r = 0; r < t.frequency.size(); ++r) add_log_point(c, left, t.frequency[r], k.peak[r]);
      require_points(c, spectra[i], t.frequency.size(), left);
      c.title = prefix + k.kind + left_out_note(left.total());
      c.style = k.style;
      curves.push_back(std::move(c));
    }
  }
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = "peak acceleration (G)";
  draw(request, a, curves);
}

}  // namespace ondrel::tools
