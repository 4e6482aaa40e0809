/*
 * Finds the pulse duration and amplitude whose shock response spectrum envelops the given levels
 * most tightly. For each trial duration, unit_pulse_spectrum samples the pulse of amplitude 1 and
 * runs it through the recursive engine, and envelope_spread_db turns that spectrum into the
 * objective. equivalent_pulse caches each evaluation, scans a log grid, refines its near-best
 * minima by golden sections, and then scales the best duration's unit spectrum onto the levels.
 */
#include "tools/analysis/equivalent_pulse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "tools/analysis/recursive_srs.h"

namespace ondrel::tools {

std::size_t pulse_steps_for(pulse_kind kind, double duration, double highest_fn) {
  // Only the terminal-peak sawtooth depends on the duration and frequencies: for 0.01 s and a
  // highest fn of 10000 Hz, 200 x 10000 x 0.01 gives 20000 steps; at 50000 Hz it gives 100000.
  if (kind != pulse_kind::terminal_peak) return 4000;
  const double per_period = std::ceil(200.0 * highest_fn * duration);
  return static_cast<std::size_t>(std::max(20000.0, per_period));
}

std::vector<double> unit_pulse_spectrum(const spectrum_of_pulse& s, double duration,
                                        const std::vector<double>& fns) {
  const std::size_t steps = pulse_steps_for(s.kind, duration, fns.back());
  const double rate = static_cast<double>(steps) / duration;
  const std::vector<double> x = pulse_samples({s.kind, 1.0, steps, 0, 0});
  recursive_srs engine(fns, s.damping_ratio, rate, s.spectrum, s.units, s.threads);
  engine.feed(x.data(), x.size());
  const std::vector<srs_point> points = engine.finish();
  std::vector<double> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = points[i].maximax();
  return out;
}

double envelope_spread_db(const std::vector<double>& unit, const std::vector<double>& levels) {
  double high = -std::numeric_limits<double>::infinity(), low = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < unit.size(); ++i) {
    // A spectrum of 0 at a row cannot be raised onto it by any amplitude.
    if (!(unit[i] > 0.0)) return std::numeric_limits<double>::infinity();
    // Scaling the amplitude shifts every r by the same amount, so the spread is independent of
    // amplitude: ratios of 2 and 1 give 20 log10(2), about 6.02 dB.
    const double r = std::log10(unit[i] / levels[i]);
    high = std::max(high, r);
    low = std::min(low, r);
  }
  return 20.0 * (high - low);
}

equivalent_result equivalent_pulse(const spectrum_of_pulse& s, const std::vector<double>& fns,
                                   const std::vector<double>& levels) {
  equivalent_result out;
  // For fns from 10 to 2000 Hz the search runs from 0.05 / 2000 = 2.5e-5 s to 4 / 10 = 0.4 s.
  out.searched_from = shortest_duration_cycles / fns.back();
  out.searched_to = longest_duration_cycles / fns.front();
  // Golden-section points that land exactly on a duration already tried reuse its value; only
  // bit-identical durations match.
  std::map<double, double> seen;  // duration -> objective
  const auto objective = [&](double d) {
    const auto it = seen.find(d);
    if (it != seen.end()) return it->second;
    const double j = envelope_spread_db(unit_pulse_spectrum(s, d, fns), levels);
    ++out.evaluations;
    seen.emplace(d, j);
    return j;
  };
  // The coarse grid: 8 durations an octave.
  const double octaves = std::log2(out.searched_to / out.searched_from);
  // Rounding up and adding one covers the whole range: 14 octaves give 113 durations. The last one
  // may lie up to an eighth of an octave past searched_to.
  const std::size_t count = static_cast<std::size_t>(std::ceil(octaves * 8.0)) + 1;
  std::vector<double> grid(count), values(count);
  for (std::size_t i = 0; i < count; ++i) {
    grid[i] = out.searched_from * std::exp2(static_cast<double>(i) / 8.0);
    values[i] = objective(grid[i]);
  }
  const double best_grid = *std::min_element(values.begin(), values.end());
  // Each local minimum of the grid within 1 dB of its best, refined by
  // golden sections inside its two neighbours (in log duration).
  for (std::size_t i = 0; i < count; ++i) {
    // An end of the grid compares with its one neighbour only, and its bracket then runs from
    // itself to that neighbour.
    const bool left = i == 0 || values[i] <= values[i - 1];
    const bool right = i + 1 == count || values[i] <= values[i + 1];
    if (!left || !right || values[i] > best_grid + 1.0) continue;
    double a = std::log(grid[i == 0 ? 0 : i - 1]), b = std::log(grid[i + 1 == count ? i : i + 1]);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = objective(std::exp(c)), fd = objective(std::exp(d));
    // A width below 1e-4 in log duration brackets the minimum within a factor of about 1.0001.
    while (b - a > 1e-4) {
      if (fc <= fd) {
        b = d;
        d = c;
        fd = fc;
        c = b - g * (b - a);
        fc = objective(std::exp(c));
      } else {
        a = c;
        c = d;
        fc = fd;
        d = a + g * (b - a);
        fd = objective(std::exp(d));
      }
    }
  }
  double best = std::numeric_limits<double>::infinity();
  // The best is taken over every duration evaluated, grid points included; the map is ordered, so
  // with strict < a tie keeps the shorter duration.
  for (const auto& [d, j] : seen) {
    if (j < best) {
      best = j;
      out.duration = d;
    }
  }
  const std::vector<double> unit = unit_pulse_spectrum(s, out.duration, fns);
  // The amplitude: the largest ratio, so that the pulse is on the level at
  // one row and above it at the others; raised by the last bits wherever a
  // product rounds below a level.
  double amplitude = 0.0;
  for (std::size_t i = 0; i < unit.size(); ++i) amplitude = std::max(amplitude, levels[i] / unit[i]);
  for (std::size_t i = 0; i < unit.size(); ++i)
    while (amplitude * unit[i] < levels[i]) amplitude = std::nextafter(amplitude, 2.0 * amplitude);
  out.amplitude = amplitude;
  out.pulse.resize(unit.size());
  out.margin_db.resize(unit.size());
  for (std::size_t i = 0; i < unit.size(); ++i) {
    out.pulse[i] = amplitude * unit[i];
    out.margin_db[i] = 20.0 * std::log10(out.pulse[i] / levels[i]);
    // Both rows start at 0, and the strict comparisons keep the first row of any tie.
    if (out.margin_db[i] > out.margin_db[out.largest_row]) out.largest_row = i;
    if (out.margin_db[i] < out.margin_db[out.least_row]) out.least_row = i;
  }
  return out;
}

}  // namespace ondrel::tools
