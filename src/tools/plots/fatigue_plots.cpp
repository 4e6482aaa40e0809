/*
 * Draws fatigue damage spectra and extreme response spectra as log-log pictures, either from table
 * files or from values the caller already holds. Each function returns at once when no output is
 * asked for. Otherwise it turns rows into curves through add_log_point, which keeps only finite
 * points above 0 and counts the rest for the legend note. It then titles and styles the curves and
 * hands them to draw. The file readers go through input_text, so a table staged among the
 * command's outputs is read before it is in place; require_points then rejects a file whose curve
 * came out empty.
 */
#include "tools/plots/fatigue_plots.h"

#include <algorithm>
#include <cmath>

#include "tools/files/ers_table.h"
#include "tools/files/fds_table.h"
#include "tools/files/numbers.h"

namespace ondrel::tools {

void plot_fds_files(const std::vector<std::string>& spectra, const plot_request& request) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(spectra, request);
  std::vector<curve> curves;
  std::string kind, unit;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const fds_table t = parse_fds_table(input_text(request, spectra[i]), spectra[i]);
    // The vertical label takes the first table's kind and unit; later tables' are not compared
    // with them.
    if (i == 0) {
      kind = kind_name(t.kind);
      unit = t.unit;
    }
    for (std::size_t k = 0; k < t.slopes.size(); ++k) {
      curve c;
      left_out_rows left;
      for (std::size_t r = 0; r < t.frequency.size(); ++r) {
        // damage is indexed row first, then slope: column k holds this slope's damage at each
        // frequency.
        add_log_point(c, left, t.frequency[r], t.damage[r][k]);
      }
      require_points(c, spectra[i], t.frequency.size(), left);
      c.title = names[i] + ": b = " + shortest(t.slopes[k]) + ", " + t.method + ", " + shortest(t.duration) + " s" +
                left_out_note(left.total());
      // The first table's curves are solid and every later table's are dashed, so one table's
      // slopes can be told from another's by colour alone.
      c.style = i == 0 ? "lw 2" : "lw 2 dt 2";
      curves.push_back(std::move(c));
    }
  }
  axes a;
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = "damage (" + kind + (unit.empty() ? "" : ", " + unit) + ", per unit C)";
  draw(request, a, curves);
}

void plot_fds_comparison(const plot_request& request, const std::vector<double>& fns,
                         const std::vector<named_values>& spectra, const std::string& y_label) {
  if (request.output.empty()) return;
  std::vector<curve> curves;
  const char* styles[] = {"lw 3", "lw 2 dt 2", "lw 1.5 dt 3"};
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    curve c;
    left_out_rows left;
    // Each spectrum's values must have an entry for every natural frequency in fns, in the same
    // order.
    for (std::size_t r = 0; r < fns.size(); ++r) add_log_point(c, left, fns[r], spectra[i].values[r]);
    c.title = spectra[i].title + left_out_note(left.total());
    // The first three spectra get distinct line styles; the fourth and later reuse the third's and
    // differ only in the colour draw assigns by index.
    c.style = styles[std::min<std::size_t>(i, 2)];
    curves.push_back(std::move(c));
  }
  axes a;
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = y_label;
  draw(request, a, curves);
}

void plot_ers_comparison(const plot_request& request, const std::vector<ers_point>& service,
                         const std::vector<ers_point>& test, double margin_db, const std::string& service_name,
                         const std::string& test_name) {
  if (request.output.empty()) return;
  curve s, limit, t;
  left_out_rows left;
  // Decibels of amplitude: a margin of 6 dB gives 10^(6/20) ≈ 1.995, so the limit roughly doubles
  // each service peak.
  const double factor = std::pow(10.0, margin_db / 20.0);
  for (const ers_point& p : service) {
    add_log_point(s, left, p.natural_frequency, p.pseudo_acceleration);
    add_log_point(limit, left, p.natural_frequency, p.pseudo_acceleration * factor);
  }
  for (const ers_point& p : test) add_log_point(t, left, p.natural_frequency, p.pseudo_acceleration);
  s.title = service_name + " (service)";
  s.style = "lw 3";
  // The service and its limit share the first colour, told apart by thickness and dashes, while
  // the test takes the second.
  s.colour = curve_colour(0);
  limit.title = "the limit, service + " + significant(margin_db, 3) + " dB";
  limit.style = "lw 1.5 dt 2";
  limit.colour = curve_colour(0);
  t.title = test_name;
  t.style = "lw 2";
  t.colour = curve_colour(1);
  axes a;
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = "extreme pseudo-acceleration (G)";
  draw(request, a, {s, limit, t});
}

void plot_ers_files(const std::vector<std::string>& spectra, const plot_request& request, double limit_db) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(spectra, request);
  std::vector<curve> curves;
  axes a;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const ers_table t = parse_ers_table(input_text(request, spectra[i]), spectra[i]);
    curve c;
    left_out_rows left;
    for (const ers_point& p : t.points) add_log_point(c, left, p.natural_frequency, p.pseudo_acceleration);
    require_points(c, spectra[i], t.points.size(), left);
    c.title = names[i] + (t.damping.empty() ? "" : ", " + t.damping) + left_out_note(left.total());
    c.style = "lw 2";
    // The default limit_db of -1 draws no limit; 0 draws one on top of the service curve.
    if (i == 0 && limit_db >= 0.0) {
      curve limit;
      limit.title = names[i] + " + " + significant(limit_db, 4) + " dB (the limit)";
      limit.style = "lw 1.5 dt 2";
      limit.colour = curve_colour(0);
      const double factor = std::pow(10.0, limit_db / 20.0);
      // The limit is built from the points already kept, so it drops the same rows as the service
      // curve.
      for (const auto& [x, y] : c.points) limit.points.emplace_back(x, y * factor);
      c.colour = curve_colour(0);
      curves.push_back(std::move(c));
      curves.push_back(std::move(limit));
      // c has already been moved into curves, so continue skips the push below it.
      continue;
    }
    curves.push_back(std::move(c));
  }
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = "extreme pseudo-acceleration (G)";
  draw(request, a, curves);
}

}  // namespace ondrel::tools
