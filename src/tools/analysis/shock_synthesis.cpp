#include "tools/analysis/shock_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {
namespace {

constexpr double pi = std::numbers::pi;

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Up to `digits` significant digits, for the messages.
std::string short_number(double v, int digits = 6) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// The natural frequencies where the wavelets go and their SRS is steered:
// wavelets_per_octave an octave from the first row, the last row's own
// frequency added where the grid stops short of it.
constexpr int wavelets_per_octave = 12;
std::vector<double> control_frequencies(const shock_requirement& r) {
  std::vector<double> f = natural_frequencies(r.frequency.front(), r.frequency.back(), wavelets_per_octave);
  if (f.back() < r.frequency.back() * std::exp2(-1.0 / (4 * wavelets_per_octave))) {
    f.push_back(r.frequency.back());
  } else {
    f.back() = std::min(f.back(), r.frequency.back());
  }
  return f;
}

// The natural frequencies checked: checked_per_octave an octave, and each
// row's frequency, in order, none repeated, none outside the rows.
std::vector<double> checked_frequencies(const shock_requirement& r) {
  std::vector<double> f = natural_frequencies(r.frequency.front(), r.frequency.back(), checked_per_octave);
  f.insert(f.end(), r.frequency.begin(), r.frequency.end());
  for (double& x : f) x = std::clamp(x, r.frequency.front(), r.frequency.back());
  std::sort(f.begin(), f.end());
  f.erase(std::unique(f.begin(), f.end()), f.end());
  return f;
}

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

struct band_check {
  double low_db = 0, high_db = 0, low_at = 0, high_at = 0;
  bool inside() const { return low_db >= band_low_db && high_db <= band_high_db; }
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

shock_motion motion_of(const std::vector<double>& x, double rate) {
  shock_motion m;
  const double h = 1.0 / rate, g = standard_gravity;
  double v = 0, d = 0;  // G s and G s^2
  double vmax = 0, dmax = 0, amax = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a0 = x[i], a1 = x[i + 1], slope = (a1 - a0) / h;
    amax = std::max(amax, std::fabs(a0));
    // v(tau) = v + a0 tau + slope tau^2 / 2, d(tau) = d + v tau + a0 tau^2 / 2 + slope tau^3 / 6.
    const auto vel = [&](double tau) { return v + tau * (a0 + tau * slope / 2.0); };
    const auto dis = [&](double tau) { return d + tau * (v + tau * (a0 / 2.0 + tau * slope / 6.0)); };
    // The velocity turns where the acceleration crosses 0.
    if ((a0 > 0 && a1 < 0) || (a0 < 0 && a1 > 0)) vmax = std::max(vmax, std::fabs(vel(a0 * h / (a0 - a1))));
    // The displacement turns where the velocity crosses 0: slope/2 tau^2 + a0 tau + v = 0.
    const double qa = slope / 2.0, qb = a0, qc = v;
    if (qa == 0.0) {
      if (qb != 0.0) {
        const double tau = -qc / qb;
        if (tau > 0 && tau < h) dmax = std::max(dmax, std::fabs(dis(tau)));
      }
    } else {
      const double disc = qb * qb - 4.0 * qa * qc;
      if (disc >= 0.0) {
        const double root = std::sqrt(disc);
        // The two roots without cancellation.
        const double qq = -0.5 * (qb + (qb >= 0 ? root : -root));
        const double r1 = qq / qa, r2 = qq != 0.0 ? qc / qq : r1;
        for (double tau : {r1, r2}) {
          if (tau > 0 && tau < h) dmax = std::max(dmax, std::fabs(dis(tau)));
        }
      }
    }
    const double v1 = v + h * (a0 + a1) / 2.0;
    const double d1 = d + h * v + h * h * (2.0 * a0 + a1) / 6.0;
    v = v1;
    d = d1;
    vmax = std::max(vmax, std::fabs(v));
    dmax = std::max(dmax, std::fabs(d));
  }
  if (!x.empty()) amax = std::max(amax, std::fabs(x.back()));
  m.peak_acceleration = amax;
  m.peak_velocity = vmax * g;
  m.peak_displacement = dmax * g;
  m.final_velocity = v * g;
  m.final_displacement = d * g;
  return m;
}

shock_result synthesise_shock(const shock_requirement& r, const shock_settings& s) {
  const std::string refusal = synthesis_refusal(r, s);
  if (!refusal.empty()) throw std::invalid_argument(refusal);
  const double span = s.duration != 0.0 ? s.duration : default_duration(r);
  const std::size_t n = static_cast<std::size_t>(std::ceil(span * s.rate)) + 3;
  const std::vector<double> control = control_frequencies(r);
  const std::vector<double> checked = checked_frequencies(r);
  // The middle of the band, in its ratio.
  const double centre = std::pow(10.0, (band_low_db + band_high_db) / 40.0);
  std::vector<double> target(control.size());
  for (std::size_t k = 0; k < control.size(); ++k) target[k] = r.at(control[k]) * centre;
  // Each wavelet's share of the checked natural frequencies: those nearer
  // its frequency than its neighbours' (on log axes), and the one nearest.
  std::vector<std::size_t> share_first(control.size()), share_last(control.size()), own_index(control.size());
  for (std::size_t k = 0; k < control.size(); ++k) {
    const double lo = k == 0 ? 0.0 : std::sqrt(control[k - 1] * control[k]);
    const double hi = k + 1 == control.size() ? 1e300 : std::sqrt(control[k] * control[k + 1]);
    share_first[k] = static_cast<std::size_t>(std::lower_bound(checked.begin(), checked.end(), lo) - checked.begin());
    share_last[k] = static_cast<std::size_t>(std::lower_bound(checked.begin(), checked.end(), hi) - checked.begin());
    std::size_t best_i = share_first[k];
    for (std::size_t i = share_first[k]; i < share_last[k]; ++i)
      if (std::fabs(std::log(checked[i] / control[k])) < std::fabs(std::log(checked[best_i] / control[k]))) best_i = i;
    own_index[k] = std::min(best_i, checked.size() - 1);
    if (share_last[k] <= share_first[k]) share_last[k] = share_first[k] + 1;
  }
  const double margin_db = 0.1;

  shock_result best;
  double best_excess = std::numeric_limits<double>::infinity();  // of the limits, a ratio
  band_check best_band;
  bool any_inside = false;
  int iterations = 0;
  constexpr int trials = 8, steps = 25;
  std::vector<double> x;
  // Half the correction at a time: a wavelet's neighbours move with it.
  constexpr double expo = 0.5;
  for (int trial = 0; trial < trials; ++trial) {
    best.trials = trial + 1;
    layout_choice choice{s.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(trial), 3};
    std::vector<wavelet> w = lay_out(control, s, span, choice);
    for (std::size_t k = 0; k < w.size(); ++k) w[k].amplitude *= target[k] / 4.0;
    band_check band;
    bool inside = false;
    for (int step = 0; step < steps; ++step) {
      sample_wavelets(w, s.rate, n, s.single_precision, x);
      const std::vector<double> fine = maximax_srs(x, checked, s.zeta, s.rate, s.threads);
      ++iterations;
      band = check_band(fine, checked, r);
      if (band.low_db >= band_low_db + margin_db && band.high_db <= band_high_db - margin_db) {
        inside = true;
        break;
      }
      // Each amplitude by what its share of the natural frequencies is off
      // by: its own frequency's ratio, or the worst of its share where
      // that lies outside the band.
      for (std::size_t k = 0; k < w.size(); ++k) {
        double own = 0, high = -1e300, low = 1e300;
        for (std::size_t i = share_first[k]; i < share_last[k]; ++i) {
          const double d = fine[i] > 0 ? db(fine[i] / r.at(checked[i])) : -300.0;
          high = std::max(high, d);
          low = std::min(low, d);
        }
        own = db(fine[own_index[k]] > 0 ? fine[own_index[k]] / r.at(checked[own_index[k]]) : 1e-15);
        double off = own;
        if (high > band_high_db - 2 * margin_db) off = high;
        else if (low < band_low_db + 2 * margin_db) off = low;
        const double centre_db = (band_low_db + band_high_db) / 2.0;
        w[k].amplitude *= std::pow(10.0, expo * (centre_db - off) / 20.0);
      }
    }
    if (!inside) continue;
    const shock_motion m = motion_of(x, s.rate);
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
                             " layouts of wavelets");
  }
  if (best_excess > 1.0) {
    const shock_motion& m = best.motion;
    const bool velocity = m.peak_velocity / s.max_velocity >= m.peak_displacement / s.max_displacement;
    const std::string what = velocity ? "velocity" : "displacement";
    const double got = velocity ? m.peak_velocity : m.peak_displacement * 1000.0;
    const double limit = velocity ? s.max_velocity : s.max_displacement * 1000.0;
    const char* unit = velocity ? " m/s" : " mm";
    throw std::runtime_error("cannot meet --max-" + what + " " + short_number(limit) + unit + ": the least peak " +
                             what + " of the " + std::to_string(trials) + " layouts of wavelets tried (each within the band) is " + short_number(got, 3) + unit +
                             ", " + short_number(100.0 * (got / limit - 1.0), 3) +
                             " % above it (a longer --duration lets the lowest frequencies' wavelets have more cycles "
                             "at a lower amplitude, and less " + what + ")");
  }
  best.low_db = best_band.low_db;
  best.high_db = best_band.high_db;
  best.low_db_at = best_band.low_at;
  best.high_db_at = best_band.high_at;
  best.checked = checked.size();
  return best;
}

}  // namespace ondrel::tools
