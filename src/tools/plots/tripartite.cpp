#include "tools/plots/tripartite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double inches_a_metre = 1 / 0.0254;

// 1 G in the unit of the pseudo-velocity's length a second squared.
double g_in(unit_system units) {
  return units == unit_system::si ? standard_gravity : standard_gravity * inches_a_metre;
}

// The displacement unit in the pseudo-velocity's length: mm against m.
double displacement_scale(unit_system units) { return units == unit_system::si ? 1000.0 : 1.0; }

// Light colours for the lines, darker ones of the same hue for their labels:
// both read apart from the data's strong colours.
constexpr const char* displacement_line = "#d4bc9c";
constexpr const char* displacement_text = "#7a5a36";
constexpr const char* acceleration_line = "#9cb8d4";
constexpr const char* acceleration_text = "#365a7a";

// "0.01 mm", "10⁻⁵ mm": the value as a log axis writes it.
std::string value_text(double v, const std::string& unit, bool powers) { return log_tick_text(v, powers) + " " + unit; }

// A label placed: its centre in pixels of the box and its half-length.
struct placed {
  double x, y, half;
};

}  // namespace

double displacement_of(double pv, double f, unit_system units) {
  return pv / (two_pi * f) * displacement_scale(units);
}

double acceleration_of(double pv, double f, unit_system units) { return pv * two_pi * f / g_in(units); }

tripartite_grid tripartite(const tripartite_box& box, unit_system units, const std::vector<curve>& data) {
  tripartite_grid grid;
  grid.displacement_unit = units == unit_system::si ? "mm" : "in";
  // Pixels of the box from its lower left corner.
  const double x_decades = std::log10(box.f_high / box.f_low), y_decades = std::log10(box.v_high / box.v_low);
  const auto px = [&](double f) { return std::log10(f / box.f_low) / x_decades * box.width_px; };
  const auto py = [&](double v) { return std::log10(v / box.v_low) / y_decades * box.height_px; };
  const auto f_at = [&](double x) { return box.f_low * std::pow(10.0, x / box.width_px * x_decades); };
  const auto v_at = [&](double y) { return box.v_low * std::pow(10.0, y / box.height_px * y_decades); };
  // The lines' slope on the picture, rising for D, falling for A.
  const double slope = (box.height_px / y_decades) / (box.width_px / x_decades);

  // D: PV = c f with c = 2 pi D / scale; A: PV = c / f with c = A g / (2 pi).
  const double d_low = displacement_of(box.v_low, box.f_high, units),
               d_high = displacement_of(box.v_high, box.f_low, units);
  for (double d : round_values(d_low, d_high)) {
    const double c = two_pi * d / displacement_scale(units);
    const double f0 = std::max(box.f_low, box.v_low / c), f1 = std::min(box.f_high, box.v_high / c);
    if (f1 > f0) grid.displacement.push_back({d, f0, c * f0, f1, c * f1});
  }
  const double a_low = acceleration_of(box.v_low, box.f_low, units),
               a_high = acceleration_of(box.v_high, box.f_high, units);
  for (double a : round_values(a_low, a_high)) {
    const double c = a * g_in(units) / two_pi;
    const double f0 = std::max(box.f_low, c / box.v_high), f1 = std::min(box.f_high, c / box.v_low);
    if (f1 > f0) grid.acceleration.push_back({a, f0, c / f0, f1, c / f1});
  }

  // The data's lines in pixels, which no label may cover.
  std::vector<std::array<double, 4>> data_segments;
  for (const curve& c : data) {
    for (std::size_t i = 1; i < c.points.size(); ++i) {
      const auto [fa, va] = c.points[i - 1];
      const auto [fb, vb] = c.points[i];
      if (std::isnan(fa) || std::isnan(fb)) continue;
      data_segments.push_back({px(fa), py(va), px(fb), py(vb)});
    }
    if (c.points.size() == 1) {
      const auto [f, v] = c.points.front();
      data_segments.push_back({px(f), py(v), px(f), py(v)});
    }
  }
  const auto distance = [](double x, double y, const std::array<double, 4>& s) {
    const double dx = s[2] - s[0], dy = s[3] - s[1], length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((x - s[0]) * dx + (y - s[1]) * dy) / length, 0.0, 1.0) : 0.0;
    return std::hypot(x - s[0] - t * dx, y - s[1] - t * dy);
  };

  // One format for each set of lines, as on an axis (log_axis.h).
  const auto powers = [](const std::vector<diagonal>& set) {
    std::vector<double> values;
    for (const diagonal& d : set) values.push_back(d.value);
    return log_labels_need_powers(values);
  };
  const bool displacement_powers = powers(grid.displacement), acceleration_powers = powers(grid.acceleration);
  std::vector<placed> taken;
  const double inset = 16;  // pixels from the box's edge to a label's centre
  const double radians = std::atan(slope);
  const auto place = [&](const diagonal& line, bool rising, const std::string& text, const char* colour) {
    const double half = 3.0 * static_cast<double>(text.size()) + 4;  // ~6 px a character at 8 points
    // The label lies along its line: it needs this much room to the sides
    // and above and below its centre.
    const double room_x = half * std::cos(radians) + 2, room_y = half * std::sin(radians) + 6;
    const double x0 = px(line.f0), y0 = py(line.v0), x1 = px(line.f1), y1 = py(line.v1);
    const auto along = [&](double t) { return std::pair{x0 + t * (x1 - x0), y0 + t * (y1 - y0)}; };
    // Where the line meets the row near the top (D) or the bottom (A) of the
    // box; else near the end of the line on that side, else near the other.
    const double row = rising ? box.height_px - inset : inset;
    const double t_row = (row - y0) / (y1 - y0);
    std::vector<std::pair<double, double>> candidates;
    if (t_row > 0 && t_row < 1) candidates.push_back(along(t_row));
    for (const double t : {0.85, 0.7, 0.55, 0.4, 0.25, 0.1}) candidates.push_back(along(rising ? t : 1 - t));
    const double dx = std::cos(radians) * half, dy = (rising ? 1 : -1) * std::sin(radians) * half;
    for (const auto& [x, y] : candidates) {
      if (x < room_x || x > box.width_px - room_x || y < room_y || y > box.height_px - room_y) continue;
      bool free = true;
      for (const placed& p : taken) {
        if (std::hypot(p.x - x, p.y - y) < p.half + half) free = false;
      }
      // The label's length, a few points along it, kept clear of the data
      // by more than half the text's height.
      for (const double u : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        for (const auto& segment : data_segments) {
          if (free && distance(x + u * dx, y + u * dy, segment) < 8) free = false;
        }
      }
      if (!free) continue;
      taken.push_back({x, y, half});
      grid.labels += "set label " + gnuplot_quote(text) + " at " + plot_number(f_at(x)) + ", " +
                     plot_number(v_at(y)) + " center rotate by " +
                     plot_number((rising ? radians : -radians) * 180 / std::numbers::pi) +
                     " boxed front font 'sans,8' textcolor rgb '" + colour + "'\n";
      return;
    }
  };
  for (const diagonal& d : grid.displacement) {
    place(d, true, value_text(d.value, grid.displacement_unit, displacement_powers), displacement_text);
  }
  for (const diagonal& a : grid.acceleration) {
    place(a, false, value_text(a.value, "G", acceleration_powers), acceleration_text);
  }
  if (!grid.labels.empty()) {
    // A label's box hides the line under it, as on printed paper.
    grid.labels = "set style textbox opaque noborder margins 1, 1\n" + grid.labels;
  }

  const auto lines = [](const std::vector<diagonal>& set, const char* colour) {
    curve c;
    c.colour = colour;
    c.style = "lw 1";
    for (const diagonal& d : set) {
      c.points.emplace_back(d.f0, d.v0);
      c.points.emplace_back(d.f1, d.v1);
      c.points.emplace_back(std::nan(""), std::nan(""));  // the end of a stretch
    }
    return c;
  };
  grid.lines.push_back(lines(grid.displacement, displacement_line));
  grid.lines.push_back(lines(grid.acceleration, acceleration_line));
  return grid;
}

}  // namespace ondrel::tools
