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
// each side, flat to about 1e-12 up to that half and free to do anything
// above it, where there is nothing.  Its values at the points j / fine of
// an interval are tabled.
constexpr int half_width = 12;
constexpr double kaiser_beta = 16.0;
constexpr int fine = 64;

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

struct kernel_table {
  // taps[j][t]: the weight at point j / fine of the interval after sample n
  // of sample n + t - half_width + 1.
  double taps[fine][2 * half_width];
  kernel_table() {
    for (int j = 1; j < fine; ++j) {
      const double delta = static_cast<double>(j) / fine;
      for (int t = 0; t < 2 * half_width; ++t) taps[j][t] = kernel(delta - (t - half_width + 1));
    }
  }
};

// The doubled grid's history at m + j / fine.
struct interpolator {
  const twice_sampled& y;
  const kernel_table& table;

  double point(long m) const {
    const long points = (y.odd != nullptr ? 2 : 1) * static_cast<long>(y.count);
    m %= points;
    if (m < 0) m += points;
    if (y.odd == nullptr) return y.even[m];
    const std::size_t i = static_cast<std::size_t>(m) / 2;
    return (m & 1) == 0 ? y.even[i] : y.odd[i];
  }

  // Many samples a cycle (the samples alone): the vertex of the parabola
  // through point m and its neighbours, where m is a peak among them.
  double vertex(std::size_t m, double sign) const {
    const double left = sign * point(static_cast<long>(m) - 1), middle = sign * point(static_cast<long>(m)),
                 right = sign * point(static_cast<long>(m) + 1);
    if (middle < left || middle < right) return sign * middle;
    const double curvature = left - 2.0 * middle + right;
    if (curvature >= 0.0) return sign * middle;
    const double d = 0.5 * (left - right) / curvature;
    return sign * (middle - 0.25 * (left - right) * d);
  }

  double at(std::size_t m, int j) const {
    if (j == 0) return point(static_cast<long>(m));
    if (j == fine) return point(static_cast<long>(m) + 1);
    const double* taps = table.taps[j];
    const long first = static_cast<long>(m) - half_width + 1;
    double sum = 0.0;
    for (int t = 0; t < 2 * half_width; ++t) sum += taps[t] * point(first + t);
    return sum;
  }

  // The largest (sign 1) or most negative (sign -1) value in the interval
  // after point m: the best of eight points, climbed to the best of the
  // 64, and the vertex of the parabola through it and its neighbours.
  double extreme(std::size_t m, double sign) const {
    int best = 0;
    double value = sign * at(m, 0);
    for (int j = 8; j <= fine; j += 8) {
      const double v = sign * at(m, j);
      if (v > value) {
        value = v;
        best = j;
      }
    }
    for (int step = 4; step >= 1; step /= 2) {
      const int centre = best;
      for (const int j : {centre - step, centre + step}) {
        if (j < 0 || j > fine) continue;
        const double v = sign * at(m, j);
        if (v > value) {
          value = v;
          best = j;
        }
      }
    }
    if (best > 0 && best < fine) {
      const double left = sign * at(m, best - 1), right = sign * at(m, best + 1);
      const double curvature = left - 2.0 * value + right;
      if (curvature < 0.0) {
        const double d = 0.5 * (left - right) / curvature;
        if (std::fabs(d) <= 1.0) value -= 0.25 * (left - right) * d;
      }
    }
    return sign * value;
  }
};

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
  for (std::size_t k = 0; k <= points / 2; ++k) {
    const double f = static_cast<double>(k) * sample_rate / static_cast<double>(points);
    const double r = f / fn;
    const std::complex<double> z =
        -1.0 / (omega * omega * std::complex<double>(1.0 - r * r, 2.0 * damping_ratio * r));
    std::complex<double> h;
    switch (kind) {
      case srs_kind::displacement: h = z * (standard_gravity * length); break;
      case srs_kind::velocity:
        h = z * std::complex<double>(0.0, two_pi * f) * (standard_gravity * speed);
        break;
      case srs_kind::pseudo_velocity: h = z * (omega * standard_gravity * speed); break;
      default: h = z * (omega * omega); break;  // pseudo-acceleration, G
    }
    rows[k] = std::complex<double>(input[k].re, input[k].im) * h;
  }
}

}  // namespace

peaks band_limited_peaks(const twice_sampled& y, std::size_t first, std::size_t last,
                         double watch) {
  if (last <= first) return {};
  static const kernel_table table;
  const interpolator in{y, table};
  const std::size_t span = (y.odd != nullptr ? 2 : 1) * twice_sampled::range_block;  // points a block
  const std::size_t blocks = (y.count + twice_sampled::range_block - 1) / twice_sampled::range_block;
  // The points' own peaks: whole blocks from their ranges, the ends point by
  // point.
  double high = 0.0, low = 0.0;
  auto whole = [&](std::size_t b) { return b * span >= first && (b + 1) * span <= last; };
  for (std::size_t b = first / span; b < blocks && b * span < last; ++b) {
    if (whole(b)) {
      high = std::max({high, y.even_highs[b], y.odd != nullptr ? y.odd_highs[b] : high});
      low = std::min({low, y.even_lows[b], y.odd != nullptr ? y.odd_lows[b] : low});
    } else {
      for (std::size_t m = std::max(first, b * span); m < std::min(last, (b + 1) * span); ++m) {
        const double v = in.point(static_cast<long>(m));
        high = std::max(high, v);
        low = std::min(low, v);
      }
    }
  }
  // The intervals beside the points at or past the watch lines, in the
  // blocks that hold such points.
  const double up = watch * high, down = watch * low;
  std::size_t high_done = SIZE_MAX, low_done = SIZE_MAX;  // the last interval searched
  for (std::size_t b = first / span; b < blocks && b * span < last; ++b) {
    const double block_high = y.odd != nullptr ? std::max(y.even_highs[b], y.odd_highs[b]) : y.even_highs[b];
    const double block_low = y.odd != nullptr ? std::min(y.even_lows[b], y.odd_lows[b]) : y.even_lows[b];
    if (block_high < up && block_low > down) continue;
    for (std::size_t m = std::max(first, b * span); m < std::min(last, (b + 1) * span); ++m) {
      const double v = in.point(static_cast<long>(m));
      const bool above = high > 0.0 && v >= up, below = low < 0.0 && v <= down;
      if (!above && !below) continue;
      if (y.odd == nullptr) {
        // Inside the record: the ends are the record's first and last
        // points, whose neighbours outside it are not its own.
        if (m > first && m + 1 < last) {
          if (above) high = std::max(high, in.vertex(m, 1.0));
          if (below) low = std::min(low, in.vertex(m, -1.0));
        }
        continue;
      }
      for (std::size_t k = m > first ? m - 1 : m; k <= m && k + 1 < last; ++k) {
        if (above && (high_done == SIZE_MAX || k > high_done)) {
          high = std::max(high, in.extreme(k, 1.0));
          high_done = k;
        }
        if (below && (low_done == SIZE_MAX || k > low_done)) {
          low = std::min(low, in.extreme(k, -1.0));
          low_done = k;
        }
      }
    }
  }
  return {high, -low};
}

std::vector<srs_point> srs_fft(const time_history& history, const std::vector<double>& fns,
                               double damping_ratio, std::size_t points, unsigned threads,
                               srs_kind kind, unit_system units) {
  const double sample_rate = 1.0 / history.time_step;
  const std::vector<complex_sample> input = forward_transform(history.acceleration, points);
  const std::vector<float> frequencies = row_frequencies(points, sample_rate);
  // The response at twice the sample rate, so that the history between
  // samples is found by a short interpolation (band_limited_peaks): its
  // samples from the inverse of the response's rows, and the values half a
  // step after them from the inverse of the rows shifted by
  // exp(j pi k / N).  (The row at half the sample rate, a cosine through
  // the samples, is zero half a step after each: the inverse takes the
  // imaginary part the shift gives it as zero.)
  const real_inverse inverse(points);
  std::vector<srs_point> result(fns.size());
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
                            std::vector<complex_sample>(half + 1), std::vector<double>(4 * blocks)};
      },
      [&](worker_state& w, std::size_t i) {
        if (kind == srs_kind::acceleration) {
          response_rows(input, frequencies, fns[i], damping_ratio, w.rows.data());
          widen_rows(w.rows.data(), half + 1, w.even.half);
        } else {
          kind_rows(input, sample_rate, fns[i], damping_ratio, kind, units, w.even.half);
        }
        // At 64 samples a cycle or more the samples and a parabola through
        // the peak and its neighbours suffice (within 1e-5 for the content
        // at fn; the broadband content far above it is small).
        const bool doubled = fns[i] * 64.0 > sample_rate;
        if (doubled) shift_rows(w.even.half, half + 1, twiddle.data(), w.odd.half);
        inverse.run(w.even);
        double* r = w.ranges.data();
        block_ranges(w.even.history, points, twice_sampled::range_block, r, r + blocks);
        if (doubled) {
          inverse.run(w.odd);
          block_ranges(w.odd.history, points, twice_sampled::range_block, r + 2 * blocks,
                       r + 3 * blocks);
        }
        const twice_sampled y{w.even.history, doubled ? w.odd.history : nullptr, points, r,
                              r + blocks, r + 2 * blocks, r + 3 * blocks};
        const std::size_t n = std::min(history.acceleration.size(), points);
        // A free oscillation at fn, known at twice the sample rate, leaves
        // the straight line between two points by at most (omega h / 2)^2 / 8
        // of its amplitude; the watch line allows twice that.
        const double step = two_pi * fns[i] * (1.0 + damping_ratio) / (2.0 * sample_rate);
        const double watch = std::max(0.0, 1.0 - step * step / 4.0);
        result[i].natural_frequency = fns[i];
        // The residual from the last sample of the history on: the response
        // just after it starts from that sample's value.  It lasts this
        // system's own decay, as in the recursive method, not the whole
        // padding: the padding is there for the lowest natural frequency, and
        // its far end holds what the band-limited model puts before the
        // record's start (a ringing ahead of the pulse that wraps around to
        // the end), which a system that has long come to rest never felt.
        const std::size_t per_sample = doubled ? 2 : 1;
        const std::size_t end = n > 0 ? per_sample * (n - 1) : 0;
        const std::size_t decay = decay_samples(fns[i], damping_ratio, sample_rate);
        const std::size_t residual_end =
            std::min(per_sample * points, end + per_sample * (decay + 1));
        result[i].primary = band_limited_peaks(y, 0, end + 1, watch);
        result[i].residual = band_limited_peaks(y, end, residual_end, watch);
      });
  return result;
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
