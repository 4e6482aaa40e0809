#include "tools/analysis/tailoring.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "tools/analysis/random_vibration.h"

namespace ondrel::tools {

std::vector<double> log10_fds_of_psd(const std::vector<double>& f, const std::vector<double>& p,
                                     const std::vector<double>& fns, double duration, const damage_model& model) {
  const psd_profile profile(f, p);
  std::vector<double> out(fns.size());
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const response_moments m = psd_response_moments(profile, fns[i], model.damping_ratio, model.kind, model.units);
    out[i] = log10_psd_damage(m, model.slope, duration, model.method) - std::log10(model.c);
  }
  return out;
}

equivalent_psd damage_equivalent_psd(const std::vector<double>& fns, const std::vector<double>& log10_target,
                                     double duration, const damage_model& model, double tolerance) {
  const std::size_t n = fns.size();
  if (n < 2 || log10_target.size() != n) throw std::invalid_argument("two natural frequencies at least");
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(log10_target[i])) {
      throw std::domain_error("the damage at " + std::to_string(fns[i]) +
                              " Hz is 0 or beyond a double: no density gives it");
    }
  }
  equivalent_psd e;
  // log10 of the densities, from 1 G^2/Hz.
  std::vector<double> log_p(n, 0.0);
  const double tolerance_log = std::log10(1.0 + tolerance);
  for (e.steps = 0; e.steps <= 400; ++e.steps) {
    e.density.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      e.density[i] = std::pow(10.0, log_p[i]);
      if (!(e.density[i] > 0.0) || !std::isfinite(e.density[i])) {
        throw std::domain_error("the density at " + std::to_string(fns[i]) + " Hz is beyond a double");
      }
    }
    e.log10_damage = log10_fds_of_psd(fns, e.density, fns, duration, model);
    double worst_log = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      worst_log = std::max(worst_log, std::fabs(log10_target[i] - e.log10_damage[i]));
    }
    e.worst = std::pow(10.0, worst_log) - 1.0;
    if (worst_log <= tolerance_log) return e;
    for (std::size_t i = 0; i < n; ++i) {
      log_p[i] += 2.0 / model.slope * (log10_target[i] - e.log10_damage[i]);
    }
  }
  throw std::domain_error("the damage-equivalent PSD did not settle within 400 steps (within " +
                          std::to_string(100.0 * e.worst) + " % at the last): rows closer than the systems' half-power band take it "
                          "far slowly; fewer natural frequencies an octave");
}

namespace {

// The area under a segment on log-log axes (x = ln f, y = ln p): the
// profile's excess over the rows is measured there, every band of the
// same width in octaves and every factor of density weighing the same
// (the mean square would let the highest frequencies decide and raise the
// lowest ones freely).
double segment_power(double x0, double y0, double x1, double y1) { return 0.5 * (x1 - x0) * (y0 + y1); }

}  // namespace

breakpoint_profile envelope_profile(const std::vector<double>& f, const std::vector<double>& p,
                                    std::size_t segments) {
  const std::size_t n = f.size();
  if (n < 2 || p.size() != n || segments < 1) throw std::invalid_argument("two rows and a segment at least");
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(f[i] > 0.0) || !(p[i] > 0.0)) throw std::invalid_argument("frequencies and densities above 0");
    x[i] = std::log(f[i]);
    y[i] = std::log(p[i]);
  }
  // The knots kept (row indices) and their heights (ln p), at first every
  // row on its own value.
  std::vector<std::size_t> knot(n);
  for (std::size_t i = 0; i < n; ++i) knot[i] = i;
  std::vector<double> height = y;
  // How far the segment from knot a to knot b (heights ha, hb) must be
  // raised to lie on or above the rows between.
  const auto lift = [&](std::size_t a, double ha, std::size_t b, double hb) {
    double d = 0.0;
    for (std::size_t k = a + 1; k < b; ++k) {
      const double t = (x[k] - x[a]) / (x[b] - x[a]);
      d = std::max(d, y[k] - (ha + t * (hb - ha)));
    }
    return d;
  };
  while (knot.size() - 1 > segments) {
    // Leaving out knot j (not an end): the new segment from j-1 to j+1,
    // raised by d; its neighbouring segments rise with its ends.
    double best_cost = std::numeric_limits<double>::infinity();
    std::size_t best = 0;
    double best_d = 0.0;
    for (std::size_t j = 1; j + 1 < knot.size(); ++j) {
      const std::size_t a = knot[j - 1], b = knot[j + 1];
      const double d = lift(a, height[j - 1], b, height[j + 1]);
      double before = segment_power(x[a], height[j - 1], x[knot[j]], height[j]) +
                      segment_power(x[knot[j]], height[j], x[b], height[j + 1]);
      double after = segment_power(x[a], height[j - 1] + d, x[b], height[j + 1] + d);
      if (j >= 2) {
        const std::size_t o = knot[j - 2];
        before += segment_power(x[o], height[j - 2], x[a], height[j - 1]);
        after += segment_power(x[o], height[j - 2], x[a], height[j - 1] + d);
      }
      if (j + 2 < knot.size()) {
        const std::size_t o = knot[j + 2];
        before += segment_power(x[b], height[j + 1], x[o], height[j + 2]);
        after += segment_power(x[b], height[j + 1] + d, x[o], height[j + 2]);
      }
      const double cost = after - before;
      if (cost < best_cost) {
        best_cost = cost;
        best = j;
        best_d = d;
      }
    }
    height[best - 1] += best_d;
    height[best + 1] += best_d;
    knot.erase(knot.begin() + static_cast<std::ptrdiff_t>(best));
    height.erase(height.begin() + static_cast<std::ptrdiff_t>(best));
  }
  breakpoint_profile out;
  for (std::size_t j = 0; j < knot.size(); ++j) {
    out.frequency.push_back(f[knot[j]]);
    // Rounding of exp(ln p) may take a knot a part in 1e16 below its row:
    // never below.
    // A knot never raised keeps its row's density as it was.
    double v = height[j] == y[knot[j]] ? p[knot[j]] : std::exp(height[j]);
    if (v < p[knot[j]]) v = p[knot[j]];
    out.density.push_back(v);
  }
  return out;
}

}  // namespace ondrel::tools
