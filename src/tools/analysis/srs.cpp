#include "tools/analysis/srs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "response/product.h"
#include "response/transfer.h"
#include "tools/analysis/fourier.h"
#include "tools/analysis/response_rows.h"
#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// The coefficients of the ramp-invariant filter from the base acceleration
// to the absolute acceleration of the mass:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
// It is exact for a base acceleration that is linear between the samples.
struct filter {
  double b0, b1, b2, a1, a2;
};

filter ramp_invariant(double fn, double damping_ratio, double sample_rate) {
  const double omega = two_pi * fn;
  const double dt = 1.0 / sample_rate;
  const double damped = omega * std::sqrt(1.0 - damping_ratio * damping_ratio);
  const double e = std::exp(-damping_ratio * omega * dt);
  const double k = damped * dt;
  const double c = e * std::cos(k);
  const double sp = e * std::sin(k) / k;
  return {1.0 - sp, 2.0 * (sp - c), e * e - sp, -2.0 * c, e * e};
}

// One system's filter as it runs: its last two inputs and outputs, and the
// peaks of its outputs so far.
struct filter_state {
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  double high = 0.0, low = 0.0;

  double step(const filter& f, double x) {
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void step_and_keep_peaks(const filter& f, double x) {
    const double y = step(f, x);
    high = y > high ? y : high;
    low = y < low ? y : low;
  }
};

// The input at sample i: the history, then zeros.
inline double sample(const std::vector<double>& input, std::size_t i) {
  return i < input.size() ? input[i] : 0.0;
}

// Runs the filter over `input` and then `decay` zeros; calls visit(y) for
// every output value.
template <typename Visit>
void run_filter(const filter& f, const std::vector<double>& input, std::size_t decay,
                Visit&& visit) {
  filter_state s;
  const std::size_t total = input.size() + decay;
  for (std::size_t i = 0; i < total; ++i) visit(s.step(f, sample(input, i)));
}

// The recursive method runs this many systems side by side over the same
// input: each sample's output waits on the one before it, and four
// independent recursions keep the processor busy while each waits (the
// spectrum of the benchmark in 60 ms of processor time instead of 104).
// Each system's arithmetic is the same as alone, and so are its peaks.
constexpr std::size_t systems_together = 4;

// The peaks of systems [first, first + count) of `fns`, each over the input
// and its own decay.
void run_together(const std::vector<double>& input, const std::vector<double>& fns,
                  std::size_t first, std::size_t count, double damping_ratio,
                  double sample_rate, srs_point* result) {
  filter f[systems_together];
  filter_state s[systems_together];
  std::size_t total[systems_together];
  std::size_t common = SIZE_MAX;
  for (std::size_t l = 0; l < count; ++l) {
    const double fn = fns[first + l];
    f[l] = ramp_invariant(fn, damping_ratio, sample_rate);
    total[l] = input.size() + decay_samples(fn, damping_ratio, sample_rate);
    common = std::min(common, total[l]);
  }
  const bool together = count == systems_together;
  auto end_of_primary = [&](std::size_t l) {
    result[l].natural_frequency = fns[first + l];
    result[l].primary = {s[l].high, -s[l].low};
    s[l].high = s[l].low = 0.0;
  };
  if (together) {
    for (const double x : input) {
      for (std::size_t l = 0; l < systems_together; ++l) s[l].step_and_keep_peaks(f[l], x);
    }
    for (std::size_t l = 0; l < count; ++l) end_of_primary(l);
    for (std::size_t i = input.size(); i < common; ++i) {
      for (std::size_t l = 0; l < systems_together; ++l) s[l].step_and_keep_peaks(f[l], 0.0);
    }
  }
  // Each system's own rest: the longer decays of the lower frequencies.
  for (std::size_t l = 0; l < count; ++l) {
    if (!together) {
      for (const double x : input) s[l].step_and_keep_peaks(f[l], x);
      end_of_primary(l);
    }
    for (std::size_t i = together ? common : input.size(); i < total[l]; ++i) {
      s[l].step_and_keep_peaks(f[l], 0.0);
    }
    result[l].residual = {s[l].high, -s[l].low};
  }
}

// The peaks of `count` values (none: zero).
peaks range_peaks(const double* values, std::size_t count) {
  if (count == 0) return {};
  double low, high;
  value_range(values, count, low, high);
  return {std::max(high, 0.0), std::max(-low, 0.0)};
}

struct kind_names {
  srs_kind kind;
  const char* name;
  const char* si;
  const char* imperial;
};
constexpr kind_names kinds[] = {
    {srs_kind::acceleration, "acceleration", "G", "G"},
    {srs_kind::displacement, "displacement", "mm", "in"},
    {srs_kind::velocity, "velocity", "m/s", "in/s"},
    {srs_kind::pseudo_velocity, "pseudo-velocity", "m/s", "in/s"},
    {srs_kind::pseudo_acceleration, "pseudo-acceleration", "G", "G"},
};

const kind_names& names_of(srs_kind kind) {
  for (const kind_names& k : kinds) {
    if (k.kind == kind) return k;
  }
  return kinds[0];
}

}  // namespace

const char* kind_name(srs_kind kind) { return names_of(kind).name; }

const char* unit_name(srs_kind kind, unit_system units) {
  return units == unit_system::si ? names_of(kind).si : names_of(kind).imperial;
}

bool kind_from_name(const std::string& name, srs_kind& kind) {
  for (const kind_names& k : kinds) {
    if (name == k.name) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

std::vector<double> natural_frequencies(double from, double to, int per_octave) {
  std::vector<double> fns;
  for (int i = 0;; ++i) {
    const double fn = from * std::exp2(static_cast<double>(i) / per_octave);
    if (fn > to * (1.0 + 1e-6)) break;
    fns.push_back(fn);
  }
  return fns;
}

std::size_t decay_samples(double fn, double damping_ratio, double sample_rate) {
  const double time_constant = 1.0 / (damping_ratio * two_pi * fn);
  const double samples = std::ceil(decay_time_constants * time_constant * sample_rate);
  // Compared as a double: a natural frequency near zero makes it infinite.
  return samples < static_cast<double>(max_decay_samples) ? static_cast<std::size_t>(samples)
                                                          : max_decay_samples;
}

fft_size srs_fft_size(std::size_t samples, double sample_rate, double lowest_fn,
                      double damping_ratio) {
  const std::size_t wanted = samples + decay_samples(lowest_fn, damping_ratio, sample_rate);
  const std::size_t limit = static_cast<std::size_t>(max_points);
  if (wanted <= limit) return {power_of_two_at_least(wanted), true, decay_time_constants};
  const double time_constant = 1.0 / (damping_ratio * two_pi * lowest_fn);
  const double room = static_cast<double>(limit - std::min(samples, limit)) / sample_rate;
  return {limit, false, room / time_constant};
}

std::vector<float> row_frequencies(std::size_t points, double sample_rate) {
  std::vector<float> f(points);
  for (std::size_t k = 0; k < points; ++k) {
    // As the transform table writes them.
    f[k] = static_cast<float>(static_cast<double>(k) * sample_rate / static_cast<double>(points));
  }
  return f;
}

std::vector<srs_point> srs_fft(const time_history& history, const std::vector<double>& fns,
                               double damping_ratio, std::size_t points, unsigned threads) {
  const double sample_rate = 1.0 / history.time_step;
  const std::vector<complex_sample> input = forward_transform(history.acceleration, points);
  const std::vector<float> frequencies = row_frequencies(points, sample_rate);
  const real_inverse inverse(points);
  std::vector<srs_point> result(fns.size());
  const std::size_t half = points / 2;

  struct worker_state {
    real_inverse::buffers buffers;
    std::vector<complex_sample> rows;
  };
  share_out(
      fns.size(), threads,
      [&] { return worker_state{inverse.make_buffers(), std::vector<complex_sample>(half + 1)}; },
      [&](worker_state& w, std::size_t i) {
        response_rows(input, frequencies, fns[i], damping_ratio, w.rows.data());
        widen_rows(w.rows.data(), half + 1, w.buffers.half);
        inverse.run(w.buffers);
        const std::size_t n = std::min(history.acceleration.size(), points);
        result[i].natural_frequency = fns[i];
        result[i].primary = range_peaks(w.buffers.history, n);
        result[i].residual = range_peaks(w.buffers.history + n, points - n);
      });
  return result;
}

std::vector<double> recursive_response(const std::vector<double>& input, double fn,
                                       double damping_ratio, double sample_rate,
                                       std::size_t decay) {
  std::vector<double> out;
  out.reserve(input.size() + decay);
  run_filter(ramp_invariant(fn, damping_ratio, sample_rate), input, decay,
             [&](double y) { out.push_back(y); });
  return out;
}

std::vector<srs_point> srs_recursive(const time_history& history,
                                     const std::vector<double>& fns, double damping_ratio,
                                     unsigned threads) {
  const double sample_rate = 1.0 / history.time_step;
  std::vector<srs_point> result(fns.size());
  const std::size_t groups = (fns.size() + systems_together - 1) / systems_together;
  share_out(
      groups, threads, [] { return 0; },
      [&](int, std::size_t g) {
        const std::size_t first = g * systems_together;
        const std::size_t count = std::min(systems_together, fns.size() - first);
        run_together(history.acceleration, fns, first, count, damping_ratio, sample_rate,
                     &result[first]);
      });
  return result;
}

}  // namespace ondrel::tools
