#include "tools/analysis/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ondrel::tools {

double curve_at(const spectrum_curve& c, double f) {
  const auto above = std::upper_bound(c.frequency.begin(), c.frequency.end(), f);
  std::size_t i = static_cast<std::size_t>(above - c.frequency.begin());
  if (i == 0) return c.level.front();
  if (i >= c.frequency.size()) return c.level.back();
  --i;
  if (f == c.frequency[i]) return c.level[i];
  const double b = std::log(c.level[i + 1] / c.level[i]) / std::log(c.frequency[i + 1] / c.frequency[i]);
  return c.level[i] * std::pow(f / c.frequency[i], b);
}

namespace {

bool covers(const spectrum_curve& c, double f) { return f >= c.frequency.front() && f <= c.frequency.back(); }

std::vector<double> union_grid(const std::vector<spectrum_curve>& inputs) {
  std::vector<double> grid;
  for (const spectrum_curve& c : inputs) grid.insert(grid.end(), c.frequency.begin(), c.frequency.end());
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

}  // namespace

spectrum_curve maximax_envelope(const std::vector<spectrum_curve>& inputs) {
  const std::vector<double> grid = union_grid(inputs);
  spectrum_curve out;
  const auto top_at = [&](double f) {
    double top = 0.0;
    for (const spectrum_curve& c : inputs) {
      if (covers(c, f)) top = std::max(top, curve_at(c, f));
    }
    return top;
  };
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double f = grid[g];
    out.frequency.push_back(f);
    out.level.push_back(top_at(f));
    if (g + 1 == grid.size()) break;
    // Within (f, next) each input covering both ends is one straight line
    // in (ln f, ln level): the largest is convex, its corners where the top
    // line is overtaken.  Walk them from the left.
    const double x0 = std::log(f), x1 = std::log(grid[g + 1]);
    struct line {
      double y0, slope;  // ln level at x0, d ln level / d ln f
    };
    std::vector<line> lines;
    for (const spectrum_curve& c : inputs) {
      if (!covers(c, f) || !covers(c, grid[g + 1])) continue;
      const double y0 = std::log(curve_at(c, f)), y1 = std::log(curve_at(c, grid[g + 1]));
      lines.push_back({y0, (y1 - y0) / (x1 - x0)});
    }
    if (lines.size() < 2) continue;
    // The top at x0 (the steeper of equals), then each overtaking line.
    std::size_t top = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
      if (lines[k].y0 > lines[top].y0 || (lines[k].y0 == lines[top].y0 && lines[k].slope > lines[top].slope)) top = k;
    }
    double x = x0;
    for (;;) {
      // The first crossing after x by a steeper line.
      double next = x1;
      std::size_t by = top;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!(lines[k].slope > lines[top].slope)) continue;
        const double cross = x0 + (lines[top].y0 - lines[k].y0) / (lines[k].slope - lines[top].slope);
        if (cross > x && cross < next) {
          next = cross;
          by = k;
        }
      }
      if (by == top) break;
      const double fc = std::exp(next);
      // A crossing that rounds onto a row adds nothing.
      if (fc > out.frequency.back() && fc < grid[g + 1]) {
        out.frequency.push_back(fc);
        out.level.push_back(std::exp(lines[by].y0 + lines[by].slope * (next - x0)));
      }
      top = by;
      x = next;
    }
  }
  return out;
}

spectrum_curve power_average(const std::vector<spectrum_curve>& inputs) {
  double from = inputs.front().frequency.front(), to = inputs.front().frequency.back();
  for (const spectrum_curve& c : inputs) {
    from = std::max(from, c.frequency.front());
    to = std::min(to, c.frequency.back());
  }
  spectrum_curve out;
  if (!(to > from)) return out;
  for (const double f : union_grid(inputs)) {
    if (f < from || f > to) continue;
    double sum = 0.0;
    for (const spectrum_curve& c : inputs) sum += curve_at(c, f);
    out.frequency.push_back(f);
    out.level.push_back(sum / static_cast<double>(inputs.size()));
  }
  return out;
}

std::vector<std::size_t> corner_rows(const spectrum_curve& envelope, int per_octave) {
  const std::vector<double>& f = envelope.frequency;
  std::vector<std::size_t> rows{0};
  const double octaves = std::log2(f.back() / f.front());
  for (long n = 1; static_cast<double>(n) < octaves * per_octave; ++n) {
    const double target = f.front() * std::exp2(static_cast<double>(n) / per_octave);
    std::size_t j = static_cast<std::size_t>(std::lower_bound(f.begin(), f.end(), target) - f.begin());
    // The nearer of the rows on either side, on log axes.
    if (j > 0 && (j == f.size() || std::log(target / f[j - 1]) <= std::log(f[j] / target))) --j;
    if (j > rows.back()) rows.push_back(j);
  }
  if (rows.back() != f.size() - 1) rows.push_back(f.size() - 1);
  return rows;
}

segment_envelope simplified_envelope(const spectrum_curve& envelope, int segments, double step_db,
                                     double max_db, const std::vector<std::size_t>& corner_list) {
  const std::size_t m = envelope.frequency.size();
  // Which rows may be corners.
  std::vector<char> corner(m, corner_list.empty() ? 1 : 0);
  for (const std::size_t r : corner_list) corner[r] = 1;
  const std::size_t levels = static_cast<std::size_t>(std::floor(max_db / step_db + 1e-9)) + 1;
  const double step = step_db / 10.0 * std::log(10.0);  // ln of a step's level ratio (a PSD's)
  std::vector<double> x(m), e(m);
  for (std::size_t i = 0; i < m; ++i) {
    x[i] = std::log(envelope.frequency[i]);
    e[i] = std::log(envelope.level[i]);
  }
  // u = ln(P f) at each (row, level), and e^(u - top) for the integrals,
  // scaled so that none overflows.
  double top = -HUGE_VAL;
  for (std::size_t i = 0; i < m; ++i) top = std::max(top, e[i] + x[i] + step * static_cast<double>(levels - 1));
  const auto y_of = [&](std::size_t i, std::size_t k) { return e[i] + step * static_cast<double>(k); };
  std::vector<double> scaled(m * levels);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < levels; ++k) scaled[i * levels + k] = std::exp(y_of(i, k) + x[i] - top);
  }
  // The search's measure of a segment (the figures printed come from
  // psd_profile over the rows written, the one integral of a table).
  // The integral of P over a segment, P a straight log-log line:
  // e^(u_i) L (e^z - 1) / z, L = x_j - x_i, z = u_j - u_i (scaled by e^-top).
  const auto piece = [&](std::size_t i, std::size_t ki, std::size_t j, std::size_t kj) {
    const double z = (y_of(j, kj) + x[j]) - (y_of(i, ki) + x[i]);
    return scaled[i * levels + ki] * (x[j] - x[i]) * (z == 0.0 ? 1.0 : std::expm1(z) / z);
  };
  constexpr double none = HUGE_VAL;
  constexpr std::uint32_t no_parent = 0xffffffffu;
  // cost[s][j * levels + k]: the least integral from row 0 to row j with s
  // segments ending at level k; parent: the corner before.
  std::vector<std::vector<double>> cost(static_cast<std::size_t>(segments) + 1,
                                        std::vector<double>(m * levels, none));
  std::vector<std::vector<std::uint32_t>> parent(static_cast<std::size_t>(segments) + 1,
                                                 std::vector<std::uint32_t>(m * levels, no_parent));
  for (std::size_t k = 0; k < levels; ++k) cost[0][k] = 0.0;
  for (int s = 1; s <= segments; ++s) {
    const std::vector<double>& before = cost[static_cast<std::size_t>(s - 1)];
    std::vector<double>& now = cost[static_cast<std::size_t>(s)];
    std::vector<std::uint32_t>& from = parent[static_cast<std::size_t>(s)];
    for (std::size_t i = 0; i + 1 < m; ++i) {
      if (!corner[i]) continue;
      for (std::size_t ki = 0; ki < levels; ++ki) {
        const double c = before[i * levels + ki];
        if (c == none) continue;
        const double yi = y_of(i, ki);
        double slope = -HUGE_VAL;  // the least slope clearing the rows passed
        for (std::size_t j = i + 1; j < m; ++j) {
          if (j > i + 1) slope = std::max(slope, (e[j - 1] - yi) / (x[j - 1] - x[i]));
          if (!corner[j]) continue;
          const double need = yi + slope * (x[j] - x[i]);
          std::size_t k = 0;
          if (need > e[j]) {
            const double steps = std::ceil((need - e[j]) / step);
            if (!(steps < static_cast<double>(levels))) continue;
            k = static_cast<std::size_t>(steps);
            while (k > 0 && y_of(j, k - 1) >= need) --k;
            while (k < levels && y_of(j, k) < need) ++k;
          }
          for (; k < levels; ++k) {
            const double total = c + piece(i, ki, j, k);
            if (total < now[j * levels + k]) {
              now[j * levels + k] = total;
              from[j * levels + k] = static_cast<std::uint32_t>(i * levels + ki);
            }
          }
        }
      }
    }
  }
  segment_envelope out;
  double best = none;
  std::size_t end = 0;
  for (int s = 1; s <= segments; ++s) {
    for (std::size_t k = 0; k < levels; ++k) {
      const double c = cost[static_cast<std::size_t>(s)][(m - 1) * levels + k];
      if (c < best) {
        best = c;
        out.segments = s;
        end = (m - 1) * levels + k;
      }
    }
  }
  if (best == none) return out;
  std::vector<std::size_t> corners;
  std::size_t at = end;
  for (int s = out.segments; s >= 0; --s) {
    corners.push_back(at);
    if (s > 0) at = parent[static_cast<std::size_t>(s)][at];
  }
  for (auto it = corners.rbegin(); it != corners.rend(); ++it) {
    const std::size_t i = *it / levels, k = *it % levels;
    out.curve.frequency.push_back(envelope.frequency[i]);
    // The level written: the envelope's times the ladder's ratio.
    out.curve.level.push_back(k == 0 ? envelope.level[i]
                                     : envelope.level[i] * std::pow(10.0, static_cast<double>(k) * step_db / 10.0));
  }
  return out;
}

}  // namespace ondrel::tools
