#include "tools/analysis/srs.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "response/product.h"
#include "response/transfer.h"
#include "tools/analysis/fourier.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/response_rows.h"
#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Interpolation between the samples of a band-limited history sampled at
// twice its rate, so that it holds nothing above half its Nyquist
// frequency: the sinc kernel under a Kaiser window of `half_width` samples
// each side, free to do anything above that half, where there is nothing.
// Up to it, at every point between two samples, it gives each frequency's
// complex exponential within 4.3e-8 (measured on a grid of 65 points of the
// interval and 2001 frequencies), so the interpolated history is within
// that times the sum of the magnitudes of its transform's rows of the
// history itself: a few 1e-8 of its amplitude for a response.  The peaks
// are the interpolation's, found to within a bound (interval_extreme).  Its values at the points j / fine of
// an interval are tabled.
constexpr int half_width = 12;
constexpr int taps_count = 2 * half_width;
constexpr double kaiser_beta = 16.0;
constexpr int fine = 64;
constexpr int coarse = 8;  // the first look at an interval: every 8th of the 64

double bessel_i0(double x) {
  double term = 1.0, sum = 1.0;
  const double q = 0.25 * x * x;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

double kernel(double u) {
  if (std::fabs(u) >= half_width) return 0.0;
  const double r = u / half_width;
  const double window = bessel_i0(kaiser_beta * std::sqrt(1.0 - r * r)) / bessel_i0(kaiser_beta);
  const double sinc = u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
  return sinc * window;
}

// The weights w[t] of the points m + t - half_width + 1 (t = 0 .. 23) that
// give the history at m + delta, less those of the straight line through
// points m and m + 1, written as a combination of the window's 22 second
// differences y[s-1] - 2 y[s] + y[s+1] (s = 1 .. 22): the interpolation
// takes straight lines to straight lines, so the difference from the chord
// is made of the bends alone.  Returns the sum of the magnitudes of that
// combination's coefficients, and in `rest` the sum of the magnitudes of
// what the second differences leave over (the kernel's moments are those of
// a straight line only to its accuracy, about 1e-7).
double bend_weights(const double* w, double& rest) {
  double g[taps_count + 1] = {};  // g[s]: the coefficient of the bend at s
  for (int t = 0; t + 2 < taps_count; ++t) g[t + 1] = w[t] + 2.0 * g[t] - (t > 0 ? g[t - 1] : 0.0);
  double sum = 0.0;
  for (int s = 1; s + 1 < taps_count; ++s) sum += std::fabs(g[s]);
  const int a = taps_count - 2, b = taps_count - 1;
  rest = std::fabs(w[a] - (g[a - 1] - 2.0 * g[a])) + std::fabs(w[b] - g[a]);
  return sum;
}

struct kernel_table {
  // taps[j][t]: the weight at point j / fine of the interval after point m
  // of point m + t - half_width + 1.
  double taps[fine + 1][taps_count];
  // Bounds from the bends B, the largest |y[s-1] - 2 y[s] + y[s+1]| of the
  // window of points around an interval, and its largest magnitude A:
  //  - the history anywhere in the interval is within chord_bound of its
  //    chord:  |y(m + delta) - chord| <= chord * B + chord_rest * A;
  //  - its second derivative, in units of a step squared, is bounded by
  //    curve * B + curve_rest * A.
  // Each the largest over 1023 (511 for the derivative) points of the
  // interval, with a margin for what lies between them.
  double chord = 0.0, chord_rest = 0.0, curve = 0.0, curve_rest = 0.0;
  kernel_table() {
    for (int j = 0; j <= fine; ++j) {
      const double delta = static_cast<double>(j) / fine;
      for (int t = 0; t < taps_count; ++t) taps[j][t] = kernel(delta - (t - half_width + 1));
    }
    double w[taps_count];
    for (int i = 1; i < 1024; ++i) {
      const double delta = i / 1024.0;
      for (int t = 0; t < taps_count; ++t) w[t] = kernel(delta - (t - half_width + 1));
      w[half_width - 1] -= 1.0 - delta;
      w[half_width] -= delta;
      double rest = 0.0;
      chord = std::max(chord, bend_weights(w, rest));
      chord_rest = std::max(chord_rest, rest);
    }
    // Central differences of step 1e-3 (good to about 1e-5 here), at points
    // whose differences stay inside the window's ends, where the kernel
    // has a kink.
    const double h = 1e-3;
    for (int i = 1; i < 512; ++i) {
      const double delta = i / 512.0;
      for (int t = 0; t < taps_count; ++t) {
        const double u = delta - (t - half_width + 1);
        w[t] = (kernel(u + h) - 2.0 * kernel(u) + kernel(u - h)) / (h * h);
      }
      double rest = 0.0;
      curve = std::max(curve, bend_weights(w, rest));
      curve_rest = std::max(curve_rest, rest);
    }
    chord *= 1.01;
    chord_rest *= 1.01;
    curve *= 1.05;
    curve_rest = 1.05 * curve_rest + 1e-4;
  }
};

const kernel_table& the_kernel() {
  static const kernel_table table;
  return table;
}

// The doubled grid's point m (periodic).
double grid_point(const twice_sampled& y, long m) {
  const long points = 2 * static_cast<long>(y.count);
  m %= points;
  if (m < 0) m += points;
  const std::size_t i = static_cast<std::size_t>(m) / 2;
  return (m & 1) == 0 ? y.even[i] : y.odd[i];
}

// The largest value of sign * y over the interval after point m, where it
// can exceed `floor`, found within bound_fine (see below) and then refined
// by the vertex of the parabola through the best point and its
// neighbours; `floor` or less where it cannot.
//
// The interval is looked at in eighths: the nine points j = 0, 8, .. 64 (of
// 64), then every point of each eighth whose ends come within bound_eighth
// of the best so far: over an eighth the history cannot leave the higher
// of its ends by more than its second derivative's bound times
// (1/8)^2 / 8, and over a 64th by that times (1/64)^2 / 8.
double interval_extreme(const twice_sampled& y, const kernel_table& k, std::size_t m,
                        double sign, double floor) {
  double v[taps_count];
  const long first = static_cast<long>(m) - half_width + 1;
  for (int t = 0; t < taps_count; ++t) v[t] = sign * grid_point(y, first + t);
  double bends = 0.0, size = 0.0;
  for (int t = 0; t < taps_count; ++t) {
    size = std::max(size, std::fabs(v[t]));
    if (t > 0 && t + 1 < taps_count) bends = std::max(bends, std::fabs(v[t - 1] - 2.0 * v[t] + v[t + 1]));
  }
  const double ends = std::max(v[half_width - 1], v[half_width]);
  if (ends + k.chord * bends + k.chord_rest * size <= floor) return ends;
  const double curve = k.curve * bends + k.curve_rest * size;
  const double bound_eighth = curve / (8.0 * coarse * coarse);

  double value[fine + 1];
  bool known[fine + 1] = {};
  auto at = [&](int j) {
    if (!known[j]) {
      double sum;
      if (j == 0) {
        sum = v[half_width - 1];
      } else if (j == fine) {
        sum = v[half_width];
      } else {
        sum = 0.0;
        const double* taps = k.taps[j];
        for (int t = 0; t < taps_count; ++t) sum += taps[t] * v[t];
      }
      value[j] = sum;
      known[j] = true;
    }
    return value[j];
  };
  int best = 0;
  double top = at(0);
  for (int j = coarse; j <= fine; j += coarse) {
    if (at(j) > top) {
      top = at(j);
      best = j;
    }
  }
  // The eighths, the one with the highest ends first.
  int order[fine / coarse];
  for (int i = 0; i < fine / coarse; ++i) order[i] = i;
  auto ends_of = [&](int i) { return std::max(value[i * coarse], value[(i + 1) * coarse]); };
  std::sort(order, order + fine / coarse, [&](int a, int b) { return ends_of(a) > ends_of(b); });
  for (const int i : order) {
    if (ends_of(i) + bound_eighth <= std::max(top, floor)) continue;
    for (int j = i * coarse + 1; j < (i + 1) * coarse; ++j) {
      if (at(j) > top) {
        top = at(j);
        best = j;
      }
    }
  }
  if (best > 0 && best < fine) {
    const double left = at(best - 1), right = at(best + 1);
    const double curvature = left - 2.0 * top + right;
    if (curvature < 0.0) {
      const double d = 0.5 * (left - right) / curvature;
      if (std::fabs(d) <= 1.0) top -= 0.25 * (left - right) * d;
    }
  }
  return top;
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

namespace {

// The response transform's rows 0 to N/2 of a kind other than the absolute
// acceleration, in double precision: the input's row times
//   -1 / (omega^2 (1 - r^2 + j 2 zeta r)) for the relative displacement,
// times j Omega for the relative velocity, omega or omega^2 for the
// pseudo kinds; the kind's unit applied.
void kind_rows(const std::vector<complex_sample>& input, double sample_rate, double fn,
               double damping_ratio, srs_kind kind, unit_system units,
               std::complex<double>* rows) {
  const std::size_t points = input.size();
  const double omega = two_pi * fn;
  const double length = units == unit_system::si ? 1000.0 : 1.0 / 0.0254;
  const double speed = units == unit_system::si ? 1.0 : 1.0 / 0.0254;
  // The kind's factor: z's (in G s^2) to the unit, times j Omega for the
  // velocity.  Written in real arithmetic, which the compiler keeps free of
  // the library calls of a complex division.
  double factor;
  switch (kind) {
    case srs_kind::displacement: factor = standard_gravity * length; break;
    case srs_kind::velocity: factor = standard_gravity * speed; break;
    case srs_kind::pseudo_velocity: factor = omega * standard_gravity * speed; break;
    default: factor = omega * omega; break;  // pseudo-acceleration, G
  }
  const bool derivative = kind == srs_kind::velocity;
  for (std::size_t k = 0; k <= points / 2; ++k) {
    const double f = static_cast<double>(k) * sample_rate / static_cast<double>(points);
    const double r = f / fn;
    // z = -1 / (omega^2 (b + j a)) = -(b - j a) / (omega^2 (b^2 + a^2)).
    const double b = 1.0 - r * r, a = 2.0 * damping_ratio * r;
    const double scale = -factor / (omega * omega * (b * b + a * a));
    double h_re = scale * b, h_im = -scale * a;
    if (derivative) {
      const double w = two_pi * f;  // times j w
      const double re = -h_im * w;
      h_im = h_re * w;
      h_re = re;
    }
    const double x_re = input[k].re, x_im = input[k].im;
    rows[k] = {x_re * h_re - x_im * h_im, x_re * h_im + x_im * h_re};
  }
}

}  // namespace

peaks band_limited_peaks(const twice_sampled& y, std::size_t first, std::size_t last) {
  if (last <= first) return {};
  const kernel_table& k = the_kernel();
  constexpr std::size_t span = 2 * twice_sampled::range_block;  // points a block
  const std::size_t blocks = (y.count + twice_sampled::range_block - 1) / twice_sampled::range_block;
  auto block_high = [&](std::size_t b) { return std::max(y.even_highs[b], y.odd_highs[b]); };
  auto block_low = [&](std::size_t b) { return std::min(y.even_lows[b], y.odd_lows[b]); };
  // The points' own peaks: whole blocks from their ranges, the ends point by
  // point.
  double high = 0.0, low = 0.0;
  for (std::size_t b = first / span; b < blocks && b * span < last; ++b) {
    if (b * span >= first && (b + 1) * span <= last) {
      high = std::max(high, block_high(b));
      low = std::min(low, block_low(b));
    } else {
      for (std::size_t m = std::max(first, b * span); m < std::min(last, (b + 1) * span); ++m) {
        const double v = grid_point(y, static_cast<long>(m));
        high = std::max(high, v);
        low = std::min(low, v);
      }
    }
  }
  // The intervals between points that the interpolation can carry past the
  // peaks so far: within a block, none leaves its chord by more than the
  // bound from the largest bend and magnitude of the block and its
  // neighbours (the window of an interval reaches 12 points each side), so
  // a block whose range stays that far inside the peaks is passed whole.
  for (std::size_t b = first / span; b < blocks && b * span + 1 < last; ++b) {
    const std::size_t before = (b + blocks - 1) % blocks, after = (b + 1) % blocks;
    const double bends = std::max({y.bends[before], y.bends[b], y.bends[after]});
    const double size = std::max({block_high(before), block_high(b), block_high(after),
                                  -block_low(before), -block_low(b), -block_low(after)});
    const double reach = k.chord * bends + k.chord_rest * size;
    if (block_high(b) + reach <= high && block_low(b) - reach >= low) continue;
    double left = grid_point(y, static_cast<long>(std::max(first, b * span)));
    for (std::size_t m = std::max(first, b * span); m < std::min(last - 1, (b + 1) * span); ++m) {
      const double right = grid_point(y, static_cast<long>(m) + 1);
      if (std::max(left, right) + reach > high) high = std::max(high, interval_extreme(y, k, m, 1.0, high));
      if (std::min(left, right) - reach < low) low = std::min(low, -interval_extreme(y, k, m, -1.0, -low));
      left = right;
    }
  }
  return {high, -low};
}

int fft_scale_exponent(const std::vector<double>& samples) {
  double largest = 0.0;
  for (const double x : samples) largest = std::max(largest, std::fabs(x));
  if (largest == 0.0 || (largest >= fft_unscaled_low && largest <= fft_unscaled_high)) return 0;
  return -std::ilogb(largest);
}

scaled_spectrum srs_fft_scaled(const time_history& history, const std::vector<double>& fns,
                            double damping_ratio, std::size_t points, unsigned threads,
                            srs_kind kind, unit_system units) {
  const double sample_rate = 1.0 / history.time_step;
  // A history whose values the 32-bit rows cannot hold (or would hold
  // with too few bits) is scaled by a power of two, which changes no bit
  // of a float or double that stays normal, and the peaks scaled back by
  // the caller.
  const int shift = fft_scale_exponent(history.acceleration);
  std::vector<complex_sample> input;
  if (shift == 0) {
    input = forward_transform(history.acceleration, points);
  } else {
    std::vector<double> scaled(history.acceleration);
    for (double& x : scaled) x = std::ldexp(x, shift);
    input = forward_transform(scaled, points);
  }
  const std::vector<float> frequencies = row_frequencies(points, sample_rate);
  // The response at twice the sample rate, so that the history between
  // samples is found by a short interpolation (band_limited_peaks): its
  // samples from the inverse of the response's rows, and the values half a
  // step after them from the inverse of the rows shifted by
  // exp(j pi k / N).  (The row at half the sample rate, a cosine through
  // the samples, is zero half a step after each: the inverse takes the
  // imaginary part the shift gives it as zero.)
  const real_inverse inverse(points);
  scaled_spectrum out;
  out.exponent = -shift;
  std::vector<srs_point>& result = out.points;
  result.resize(fns.size());
  const std::size_t half = points / 2;
  std::vector<std::complex<double>> twiddle(half + 1);
  for (std::size_t k = 0; k <= half; ++k) {
    twiddle[k] = std::polar(1.0, std::numbers::pi * static_cast<double>(k) / static_cast<double>(points));
  }
  const std::size_t blocks = (points + twice_sampled::range_block - 1) / twice_sampled::range_block;

  struct worker_state {
    real_inverse::buffers even, odd;
    std::vector<complex_sample> rows;
    std::vector<double> ranges;
  };
  share_out(
      fns.size(), threads,
      [&] {
        return worker_state{inverse.make_buffers(), inverse.make_buffers(),
                            std::vector<complex_sample>(half + 1), std::vector<double>(5 * blocks)};
      },
      [&](worker_state& w, std::size_t i) {
        if (kind == srs_kind::acceleration) {
          response_rows(input, frequencies, fns[i], damping_ratio, w.rows.data());
          widen_rows(w.rows.data(), half + 1, w.even.half);
        } else {
          kind_rows(input, sample_rate, fns[i], damping_ratio, kind, units, w.even.half);
        }
        shift_rows(w.even.half, half + 1, twiddle.data(), w.odd.half);
        inverse.run(w.even);
        inverse.run(w.odd);
        double* r = w.ranges.data();
        block_ranges(w.even.history, points, twice_sampled::range_block, r, r + blocks);
        block_ranges(w.odd.history, points, twice_sampled::range_block, r + 2 * blocks, r + 3 * blocks);
        block_bends(w.even.history, w.odd.history, points, twice_sampled::range_block, r + 4 * blocks);
        const twice_sampled y{w.even.history, w.odd.history, points, r, r + blocks,
                              r + 2 * blocks, r + 3 * blocks, r + 4 * blocks};
        const std::size_t n = std::min(history.acceleration.size(), points);
        result[i].natural_frequency = fns[i];
        // The primary peaks from the first sample to the last, the residual
        // ones from the last sample on: the response just after it starts
        // from that sample's value.  The residual lasts this system's own
        // decay, as in the recursive method, not the whole padding: the
        // padding is there for the lowest natural frequency, and its far end
        // holds what the band-limited model puts before the record's start
        // (a ringing ahead of the pulse that wraps around to the end), which
        // a system that has long come to rest never felt.
        const std::size_t end = n > 0 ? 2 * (n - 1) : 0;
        const std::size_t decay = decay_samples(fns[i], damping_ratio, sample_rate);
        const std::size_t residual_end = std::min(2 * points, end + 2 * (decay + 1));
        result[i].primary = band_limited_peaks(y, 0, end + 1);
        result[i].residual = band_limited_peaks(y, end, residual_end);
      });
  return out;
}

std::vector<srs_point> srs_fft(const time_history& history, const std::vector<double>& fns,
                               double damping_ratio, std::size_t points, unsigned threads,
                               srs_kind kind, unit_system units) {
  scaled_spectrum s = srs_fft_scaled(history, fns, damping_ratio, points, threads, kind, units);
  if (s.exponent != 0) {
    for (srs_point& p : s.points) {
      for (double* v : {&p.primary.positive, &p.primary.negative, &p.residual.positive, &p.residual.negative}) {
        *v = std::ldexp(*v, s.exponent);
      }
    }
  }
  return std::move(s.points);
}

std::vector<double> recursive_response(const std::vector<double>& input, double fn,
                                       double damping_ratio, double sample_rate,
                                       std::size_t decay, srs_kind kind) {
  const sdof_model m(fn, damping_ratio, sample_rate, kind, unit_system::si);
  std::vector<double> out;
  out.reserve(input.size() + decay);
  double z = 0.0, v = 0.0, x0 = 0.0;
  for (std::size_t i = 0; i < input.size() + decay; ++i) {
    const double x = i < input.size() ? input[i] : 0.0;
    double z1, v1;
    m.step(z, v, x0, x, z1, v1);
    z = z1;
    v = v1;
    x0 = x;
    out.push_back(m.response(z, v) * m.scale);
  }
  return out;
}

std::vector<srs_point> srs_recursive(const time_history& history,
                                     const std::vector<double>& fns, double damping_ratio,
                                     unsigned threads, srs_kind kind, unit_system units) {
  recursive_srs engine(fns, damping_ratio, 1.0 / history.time_step, kind, units, threads);
  engine.feed(history.acceleration.data(), history.acceleration.size());
  return engine.finish();
}

}  // namespace ondrel::tools
