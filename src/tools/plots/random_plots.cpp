#include "tools/plots/random_plots.h"

#include <cmath>

#include "tools/analysis/random_vibration.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"
#include "tools/plots/gnuplot.h"

namespace ondrel::tools {

namespace {

// What psd-response writes in its header ("response of fn = 100 Hz, 5 %
// damping (Q = 10): response GRMS = 7.81985 G") as the picture writes it,
// or "" for another table.
std::string response_note(const std::string& text) {
  const std::size_t end = text.find('\n');
  const std::string head = text.substr(0, end);
  if (!head.starts_with("#")) return "";
  const std::size_t at = head.find("response of fn = ");
  if (at == std::string::npos) return "";
  const std::size_t stop = head.find(';', at);
  // "fn = 100 Hz, 5 % damping (Q = 10): 7.81985 GRMS": short enough to stay
  // within the plot beside a peak in its middle.
  std::string note = head.substr(at + 12, stop == std::string::npos ? std::string::npos : stop - at - 12);
  const std::size_t grms = note.find("response GRMS = ");
  if (grms != std::string::npos && note.ends_with(" G")) {
    note = note.substr(0, grms) + note.substr(grms + 16, note.size() - grms - 18) + " GRMS";
  }
  return note;
}

}  // namespace

void plot_psd_files(const std::vector<std::string>& tables, const plot_request& request,
                    bool linear) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(tables, request);
  std::vector<curve> curves;
  std::string marks;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::string text = input_text(request, tables[i]);
    const psd_table t = parse_psd_table(text, tables[i]);
    curve c;
    left_out_rows left;
    std::size_t in_range = 0;
    for (std::size_t r = 0; r < t.frequency.size(); ++r) {
      const double f = t.frequency[r];
      // The 0 Hz row of an estimate has no place on a log axis, and is no
      // fault; rows outside the range asked for are left out so that the
      // vertical axis fits the rows shown.
      if (f == 0.0 || (request.x_from && f < *request.x_from) || (request.x_to && f > *request.x_to)) {
        continue;
      }
      ++in_range;
      add_log_point(c, left, f, t.density[r]);
    }
    if (in_range == 0 && (request.x_from || request.x_to)) {
      std::string asked;
      if (request.x_from) asked += "--from " + significant(*request.x_from, 6);
      if (request.x_to) asked += (asked.empty() ? "" : " ") + std::string("--to ") + significant(*request.x_to, 6);
      throw file_error(tables[i], 0, "nothing to plot: none of its " + std::to_string(t.frequency.size()) +
                                         " rows lies within " + asked + " Hz (its rows run from " +
                                         significant(t.frequency.front(), 6) + " to " +
                                         significant(t.frequency.back(), 6) + " Hz)");
    }
    require_points(c, tables[i], t.frequency.size(), left);
    // The GRMS as the commands print it (six digits): the same function of
    // the same rows, so the same number.
    c.title = names[i] + ": " + significant(table_grms(t.frequency, t.density, linear), 6) + " GRMS" +
              left_out_note(left.total());
    c.style = "lw 1.5";
    // A response PSD: its system (fn, damping) and response GRMS written at
    // its largest density, which lies at fn for any light damping.
    if (const std::string note = response_note(text); !note.empty()) {
      auto top = c.points.front();
      for (const auto& p : c.points) {
        if (p.second > top.second) top = p;
      }
      marks += "set style textbox opaque noborder margins 1, 1\nset label " + gnuplot_quote(note) + " at " +
               plot_number(top.first) + ", " + plot_number(top.second) + " left offset 1,-0.6 point pt 7 ps 1.2 lc rgb '" +
               curve_colour(i) + "' boxed front\n";
    }
    curves.push_back(std::move(c));
  }
  axes a;
  a.decorations = marks;
  a.log = true;
  a.x_label = "frequency (Hz)";
  a.y_label = "PSD (G²/Hz)";
  // One table: the title names its record.
  plot_request titled = request;
  if (titled.title.empty() && tables.size() == 1) titled.title = names.front() + ": power spectral density";
  draw(titled, a, curves);
}

void plot_vrs_files(const std::vector<std::string>& spectra, const plot_request& request) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = table_names(spectra, request);
  plot_request titled = request;
  std::vector<curve> curves;
  axes a;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const vrs_table t = parse_vrs_table(input_text(request, spectra[i]), spectra[i]);
    const std::string about = t.damping;
    std::string prefix;
    if (spectra.size() == 1) {
      // The title names the record, the kind and the damping.
      if (titled.title.empty()) titled.title = names[i] + ": vibration response spectrum" + (about.empty() ? "" : ", " + about);
    } else {
      prefix = names[i] + (about.empty() ? "" : ", " + about) + ": ";
    }
    const struct {
      const char* kind;
      double vrs_point::*value;
      const char* style;
    } kinds[] = {{"response GRMS", &vrs_point::response_grms, "lw 2"},
                 {"Miles' estimate", &vrs_point::miles_grms, "lw 1.5 dt 2"},
                 {"expected peak (G)", &vrs_point::expected_peak, "lw 2 dt 4"}};
    for (const auto& k : kinds) {
      curve c;
      left_out_rows left;
      for (const vrs_point& p : t.points) add_log_point(c, left, p.natural_frequency, p.*k.value);
      // Miles' estimate is missing where fn is outside the PSD, the
      // expected peak where the cycles are too few: no fault.
      if (k.value == &vrs_point::response_grms) require_points(c, spectra[i], t.points.size(), left);
      if (c.points.empty()) continue;
      c.title = prefix + k.kind + (left.total() == 0 ? "" : " (" + std::to_string(left.total()) +
                                                                " outside the PSD or zero)");
      c.style = k.style;
      curves.push_back(std::move(c));
    }
  }
  a.log = true;
  a.x_label = "natural frequency (Hz)";
  a.y_label = "response (GRMS; expected peak in G)";
  draw(titled, a, curves);
}

}  // namespace ondrel::tools
