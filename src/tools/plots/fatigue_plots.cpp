#include "tools/plots/fatigue_plots.h"

#include <cmath>

#include "tools/files/ers_table.h"
#include "tools/files/numbers.h"

namespace ondrel::tools {

void plot_ers_files(const std::vector<std::string>& spectra, const plot_request& request, double limit_db) {
  if (request.output.empty()) return;
  const std::vector<std::string> names = legend_names(spectra);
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
    if (i == 0 && limit_db >= 0.0) {
      curve limit;
      limit.title = names[i] + " + " + significant(limit_db, 4) + " dB (the limit)";
      limit.style = "lw 1.5 dt 2";
      limit.colour = curve_colour(0);
      const double factor = std::pow(10.0, limit_db / 20.0);
      for (const auto& [x, y] : c.points) limit.points.emplace_back(x, y * factor);
      c.colour = curve_colour(0);
      curves.push_back(std::move(c));
      curves.push_back(std::move(limit));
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
