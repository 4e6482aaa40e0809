#include "tools/analysis/shock_synthesis.h"

#include "tools/analysis/message_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

#include "tools/analysis/pulses.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {
namespace {

constexpr double pi = std::numbers::pi;

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Six significant digits, or `digits`, for the messages.
std::string short_number(double v, int digits = 6) { return message_figure(v, digits); }

// The natural frequencies where the wavelets go: per_octave an octave from
// the first row, the last row's own frequency added where the grid stops
// short of it.
std::vector<double> control_frequencies(const shock_requirement& r, int wavelets_per_octave) {
  std::vector<double> f = natural_frequencies(r.frequency.front(), r.frequency.back(), wavelets_per_octave);
  if (f.back() < r.frequency.back() * std::exp2(-1.0 / (4 * wavelets_per_octave))) {
    f.push_back(r.frequency.back());
  } else {
    f.back() = std::min(f.back(), r.frequency.back());
  }
  return f;
}

// per_octave natural frequencies an octave, and each row's frequency, in
// order, none repeated, none outside the rows.
std::vector<double> frequencies_of(const shock_requirement& r, int per_octave) {
  std::vector<double> f = natural_frequencies(r.frequency.front(), r.frequency.back(), per_octave);
  f.insert(f.end(), r.frequency.begin(), r.frequency.end());
  for (double& x : f) x = std::clamp(x, r.frequency.front(), r.frequency.back());
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

// The natural frequencies the band is checked at.
std::vector<double> checked_frequencies(const shock_requirement& r) { return frequencies_of(r, checked_per_octave); }

std::vector<double> maximax_srs(const std::vector<double>& history, const std::vector<double>& fns,
                                double zeta, double rate, unsigned threads) {
  recursive_srs engine(fns, zeta, rate, srs_kind::acceleration, unit_system::si, threads);
  engine.feed(history.data(), history.size());
  const std::vector<srs_point> points = engine.finish();
  std::vector<double> out(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = points[i].maximax();
  return out;
}

// The history of the wavelets, sampled, with its first and last samples 0
// and its final velocity and displacement taken to zero (see the header).
void sample_wavelets(const std::vector<wavelet>& wavelets, double rate, std::size_t n, bool single,
                     std::vector<double>& x) {
  x.assign(n, 0.0);
  for (const wavelet& w : wavelets) {
    const double length = w.half_cycles / (2.0 * w.frequency);
    const std::size_t first = static_cast<std::size_t>(std::max(0.0, std::floor(w.delay * rate)));
    const std::size_t last = std::min(n - 1, static_cast<std::size_t>(std::ceil((w.delay + length) * rate)));
    for (std::size_t i = first; i <= last; ++i) x[i] += wavelet_value(w, static_cast<double>(i) / rate);
  }
  x.front() = 0.0;
  x.back() = 0.0;
  // The final velocity is h sum x_i and the final displacement
  // h sum x_i (T - t_i) (straight lines between samples, zero at both
  // ends): two linear conditions, met by subtracting a u + b w.
  const double h = 1.0 / rate, T = static_cast<double>(n - 1) * h;
  for (int pass = 0; pass < 2; ++pass) {
    double su = 0, sw = 0, sud = 0, swd = 0, sx = 0, sxd = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) * h, s = std::sin(pi * t / T), u = s * s, w = u * (t / T - 0.5);
      su += u;
      sw += w;
      sud += u * (T - t);
      swd += w * (T - t);
      sx += x[i];
      sxd += x[i] * (T - t);
    }
    const double det = su * swd - sw * sud;
    const double a = (sx * swd - sw * sxd) / det, b = (su * sxd - sud * sx) / det;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double t = static_cast<double>(i) * h, s = std::sin(pi * t / T), u = s * s, w = u * (t / T - 0.5);
      x[i] -= a * u + b * w;
    }
  }
  if (single)
    for (double& v : x) v = static_cast<float>(v);
}

struct layout_choice {
  std::uint64_t seed;
  int low_half_cycles;  // the fewest half-cycles of a wavelet that fits
};

// The wavelets of one layout: their frequencies, half-cycles and delays
// drawn from the seed, amplitudes to come.
std::vector<wavelet> lay_out(const std::vector<double>& fns, const shock_settings& s, double span,
                             const layout_choice& c) {
  std::mt19937_64 random(c.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double q = 1.0 / (2.0 * s.zeta);
  // Past about Q cycles a wavelet's response builds no further; 2Q cycles
  // keep each wavelet's band narrow, so that a requirement's bumps can be
  // followed.
  const int most = std::max(3, 4 * static_cast<int>(std::ceil(q)) + 1);
  const double h = 1.0 / s.rate;
  std::vector<wavelet> out;
  for (double f : fns) {
    wavelet w;
    w.frequency = f;
    // As many half-cycles as the layout asks, up to `most`, within half the span.
    int n = std::max(most, c.low_half_cycles);
    while (n > 3 && n / (2.0 * f) > span / 2.0) n -= 2;
    w.half_cycles = n;
    const double length = n / (2.0 * f);
    w.delay = h + unit(random) * std::max(0.0, span - length);
    w.amplitude = unit(random) < 0.5 ? -1.0 : 1.0;
    out.push_back(w);
  }
  return out;
}

// What the synthesis aims inside: the band less a tenth of a dB each side.
constexpr double margin_db = 0.1;

struct band_check {
  double low_db = 0, high_db = 0, low_at = 0, high_at = 0;
  // How far outside the band less its margins, in dB (0 inside).
  double miss() const {
    return std::max({0.0, band_low_db + margin_db - low_db, high_db - (band_high_db - margin_db)});
  }
};

band_check check_band(const std::vector<double>& srs, const std::vector<double>& fns, const shock_requirement& r) {
  band_check c;
  c.low_db = std::numeric_limits<double>::infinity();
  c.high_db = -c.low_db;
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const double d = srs[i] > 0 ? db(srs[i] / r.at(fns[i])) : -std::numeric_limits<double>::infinity();
    if (!(d >= c.low_db)) c.low_db = d, c.low_at = fns[i];
    if (!(d <= c.high_db)) c.high_db = d, c.high_at = fns[i];
  }
  return c;
}

// The wavelets steered on a grid of natural frequencies: each wavelet's
// share of the grid is the frequencies nearer its own than its
// neighbours' (on log axes), `own` the one nearest it.
struct steering {
  std::vector<double> grid;
  std::vector<std::size_t> first, last, own;
  steering(const std::vector<double>& control, std::vector<double> frequencies) : grid(std::move(frequencies)) {
    const std::size_t m = control.size();
    first.resize(m);
    last.resize(m);
    own.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
      const double lo = k == 0 ? 0.0 : std::sqrt(control[k - 1] * control[k]);
      const double hi = k + 1 == m ? std::numeric_limits<double>::infinity() : std::sqrt(control[k] * control[k + 1]);
      first[k] = static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), lo) - grid.begin());
      last[k] = static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), hi) - grid.begin());
      first[k] = std::min(first[k], grid.size() - 1);
      last[k] = std::max(last[k], first[k] + 1);
      std::size_t nearest = first[k];
      for (std::size_t i = first[k]; i < last[k]; ++i) {
        if (std::fabs(std::log(grid[i] / control[k])) < std::fabs(std::log(grid[nearest] / control[k]))) nearest = i;
      }
      own[k] = nearest;
    }
  }
  // Each amplitude moved by `gain` (half at most: its neighbours move with
  // it) of what its share is off the middle of the band: by its own frequency's ratio,
  // or by the worst of its share where that nears the band's edges.
  // The median over the grid of the SRS's ratio to the requirement, in dB.
  double median_off(const std::vector<double>& srs, const shock_requirement& r) const {
    std::vector<double> d(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) d[i] = srs[i] > 0 ? db(srs[i] / r.at(grid[i])) : -300.0;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return d[d.size() / 2];
  }
  void steer(std::vector<wavelet>& w, const std::vector<double>& srs, const shock_requirement& r,
             double gain) const {
    const double centre_db = (band_low_db + band_high_db) / 2.0;
    const auto ratio_db = [&](std::size_t i) { return srs[i] > 0 ? db(srs[i] / r.at(grid[i])) : -300.0; };
    for (std::size_t k = 0; k < w.size(); ++k) {
      double high = -300.0, low = 300.0;
      for (std::size_t i = first[k]; i < last[k]; ++i) {
        high = std::max(high, ratio_db(i));
        low = std::min(low, ratio_db(i));
      }
      double off = ratio_db(own[k]);
      if (high > band_high_db - 2 * margin_db) {
        off = high;
      } else if (low < band_low_db + 2 * margin_db) {
        off = low;
      }
      w[k].amplitude *= std::pow(10.0, gain * (centre_db - off) / 20.0);
    }
  }
};

}  // namespace

double shock_requirement::at(double f) const {
  const std::size_t n = frequency.size();
  if (f <= frequency.front()) return level.front();
  if (f >= frequency.back()) return level.back();
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(frequency.begin(), frequency.end(), f) - frequency.begin());
  const std::size_t i = std::min(k, n - 1) - 1;
  const double u = std::log(f / frequency[i]) / std::log(frequency[i + 1] / frequency[i]);
  return level[i] * std::pow(level[i + 1] / level[i], u);
}

double default_duration(const shock_requirement& r) { return 10.0 / r.frequency.front(); }
double shortest_duration(const shock_requirement& r) { return 3.0 / r.frequency.front(); }
double lowest_rate(const shock_requirement& r) { return 4.0 * r.frequency.back(); }

std::string synthesis_refusal(const shock_requirement& r, const shock_settings& s) {
  if (r.frequency.size() < 2) return "one row only: a requirement needs two at least";
  for (std::size_t i = 0; i < r.frequency.size(); ++i) {
    if (!(r.frequency[i] > 0.0)) return "natural frequency " + short_number(r.frequency[i]) + " Hz is not above 0";
    if (i > 0 && !(r.frequency[i] > r.frequency[i - 1])) {
      return "natural frequency " + short_number(r.frequency[i]) + " Hz does not increase from the row before";
    }
    if (!(r.level[i] > 0.0)) {
      return "level " + short_number(r.level[i]) + " G at " + short_number(r.frequency[i]) + " Hz is not above 0";
    }
  }
  if (!(s.rate >= lowest_rate(r))) {
    return "a rate of " + short_number(s.rate) + " Hz cannot hold the highest frequency, " +
           short_number(r.frequency.back()) + " Hz: it needs at least " + short_number(lowest_rate(r)) +
           " Hz (four samples a cycle)";
  }
  if (s.duration != 0.0 && !(s.duration >= shortest_duration(r))) {
    return "a duration of " + short_number(s.duration) + " s is too short for the lowest frequency, " +
           short_number(r.frequency.front()) + " Hz: it needs at least " + short_number(shortest_duration(r)) +
           " s (three periods)";
  }
  return "";
}

double wavelet_value(const wavelet& w, double t) {
  const double u = t - w.delay, length = w.half_cycles / (2.0 * w.frequency);
  if (!(u > 0.0 && u < length)) return 0.0;
  const double phase = 2.0 * pi * w.frequency * u;
  return w.amplitude * std::sin(phase) * std::sin(phase / w.half_cycles);
}

shock_motion shock_motion_of(const std::vector<double>& x, double rate) {
  // The velocity and displacement are those of every history the tools
  // write (pulses.h): straight lines between samples, solved in closed form
  // step by step, their turns inside steps found too.
  const history_motion motion = motion_of(x, rate);
  shock_motion m;
  for (double a : x) m.peak_acceleration = std::max(m.peak_acceleration, std::fabs(a));
  m.peak_velocity = motion.peak_velocity * standard_gravity;
  m.peak_displacement = motion.peak_displacement * standard_gravity;
  m.final_velocity = motion.end_velocity * standard_gravity;
  m.final_displacement = motion.end_displacement * standard_gravity;
  return m;
}

shock_result synthesise_shock(const shock_requirement& r, const shock_settings& s) {
  const std::string refusal = synthesis_refusal(r, s);
  if (!refusal.empty()) throw std::invalid_argument(refusal);
  const double span = s.duration != 0.0 ? s.duration : default_duration(r);
  const std::size_t n = static_cast<std::size_t>(std::ceil(span * s.rate)) + 3;
  // A wavelet's band, like a system's, narrows as Q grows: 12 an octave
  // at Q = 10 and below, 1.2 Q above, so that none falls between them.
  const double q = 1.0 / (2.0 * s.zeta);
  const int per_octave = std::max(12, static_cast<int>(std::ceil(1.2 * q)));
  const std::vector<double> control = control_frequencies(r, per_octave);
  // The amplitudes are steered on the grid the band is checked at (a
  // coarser one, twice the wavelets' density, was tried: at Q = 25 it
  // left peaks between its points that the checked grid then found).
  const steering fine(control, checked_frequencies(r));
  // The middle of the band, in its ratio.
  const double centre = std::pow(10.0, (band_low_db + band_high_db) / 40.0);

  shock_result best;
  double best_excess = std::numeric_limits<double>::infinity();  // of the limits, a ratio
  band_check best_band, closest;
  double closest_miss = std::numeric_limits<double>::infinity();
  bool any_inside = false;
  int iterations = 0;
  // Layouts tried, and steps at most for each.
  constexpr int trials = 8, steps = 30;
  std::vector<double> x;
  for (int trial = 0; trial < trials; ++trial) {
    best.trials = trial + 1;
    layout_choice choice{s.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(trial), 3};
    std::vector<wavelet> w = lay_out(control, s, span, choice);
    for (std::size_t k = 0; k < w.size(); ++k) w[k].amplitude *= r.at(control[k]) * centre / 4.0;
    band_check band;
    bool inside = false;
    for (int step = 0; step < steps; ++step) {
      sample_wavelets(w, s.rate, n, s.single_precision, x);
      const std::vector<double> srs = maximax_srs(x, fine.grid, s.zeta, s.rate, s.threads);
      ++iterations;
      band = check_band(srs, fine.grid, r);
      if (band.miss() == 0.0) {
        inside = true;
        break;
      }
      if (band.miss() < closest_miss) closest_miss = band.miss(), closest = band;
      if (step == 0) {
        // The first guess's level: every amplitude by the median ratio.
        const double by = fine.median_off(srs, r);
        for (wavelet& v : w) v.amplitude *= std::pow(10.0, ((band_low_db + band_high_db) / 2.0 - by) / 20.0);
        continue;
      }
      fine.steer(w, srs, r, 0.5);
    }
    if (!inside) continue;
    const shock_motion m = shock_motion_of(x, s.rate);
    const double excess = std::max(m.peak_velocity / s.max_velocity, m.peak_displacement / s.max_displacement);
    if (!any_inside || excess < best_excess) {
      best.history = x;
      best.wavelets = w;
      best.motion = m;
      best_band = band;
      best_excess = excess;
    }
    any_inside = true;
    if (excess <= 1.0) break;
  }
  best.iterations = iterations;
  if (!any_inside) {
    throw std::runtime_error("found no history whose SRS is within " + short_number(band_low_db) + "/+" +
                             short_number(band_high_db) + " dB of the requirement in " + std::to_string(trials) +
                             " layouts of wavelets: the closest reached " + short_number(closest.low_db, 3) +
                             " dB at " + short_number(closest.low_at, 4) + " Hz and " +
                             short_number(closest.high_db, 3) + " dB at " + short_number(closest.high_at, 4) + " Hz");
  }
  if (best_excess > 1.0) {
    const shock_motion& m = best.motion;
    const bool velocity = m.peak_velocity / s.max_velocity >= m.peak_displacement / s.max_displacement;
    const std::string what = velocity ? "velocity" : "displacement";
    const double got = velocity ? m.peak_velocity : m.peak_displacement * 1000.0;
    const double limit = velocity ? s.max_velocity : s.max_displacement * 1000.0;
    const char* unit = velocity ? " m/s" : " mm";
    throw std::runtime_error("cannot meet --max-" + what + " " + short_number(limit) + unit + ": the least peak " +
                             what + " of the " + std::to_string(trials) +
                             " layouts of wavelets tried (each within the band) is " + short_number(got, 3) + unit +
                             ", " + short_number(100.0 * (got / limit - 1.0), 3) +
                             " % above it (a longer --duration lets the lowest frequencies' wavelets have more cycles "
                             "at a lower amplitude, and less " + what + ")");
  }
  best.low_db = best_band.low_db;
  best.high_db = best_band.high_db;
  best.low_db_at = best_band.low_at;
  best.high_db_at = best_band.high_at;
  best.checked = fine.grid.size();
  return best;
}

}  // namespace ondrel::tools
