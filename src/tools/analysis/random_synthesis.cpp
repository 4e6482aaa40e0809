#include "tools/analysis/random_synthesis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "tools/analysis/fourier.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

void multiply_wide(std::uint64_t a, std::uint64_t b, std::uint64_t& high, std::uint64_t& low) {
  __extension__ using wide = unsigned __int128;
  const wide p = static_cast<wide>(a) * b;
  high = static_cast<std::uint64_t>(p >> 64);
  low = static_cast<std::uint64_t>(p);
}

// The two deviates of Box-Muller from two words: 53 bits of each, the
// first as (0, 1] (its logarithm finite), the second as [0, 1).
void box_muller(std::uint64_t a, std::uint64_t b, double* out) {
  const double u1 = static_cast<double>((a >> 11) + 1) * 0x1p-53;
  const double u2 = static_cast<double>(b >> 11) * 0x1p-53;
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double theta = two_pi * u2;
  out[0] = r * std::cos(theta);
  out[1] = r * std::sin(theta);
}

// FFTW's buffers and plans, made under the planner's lock.
template <typename T>
T* allocate(std::size_t count) {
  T* p = static_cast<T*>(fftw_malloc(sizeof(T) * count));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

struct fftw_buffer {
  void* p = nullptr;
  explicit fftw_buffer(std::size_t bytes) : p(fftw_malloc(bytes)) {
    if (p == nullptr) throw std::bad_alloc();
  }
  ~fftw_buffer() { fftw_free(p); }
  fftw_buffer(const fftw_buffer&) = delete;
  fftw_buffer& operator=(const fftw_buffer&) = delete;
  double* real() const { return static_cast<double*>(p); }
  fftw_complex* complex() const { return static_cast<fftw_complex*>(p); }
};

struct plan_holder {
  fftw_plan plan = nullptr;
  ~plan_holder() {
    if (plan != nullptr) {
      std::lock_guard<std::mutex> lock(fftw_planner_lock());
      fftw_destroy_plan(plan);
    }
  }
};

fftw_plan forward_plan(std::size_t n, double* in, fftw_complex* out) {
  std::lock_guard<std::mutex> lock(fftw_planner_lock());
  return fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
}

fftw_plan inverse_plan(std::size_t n, fftw_complex* in, double* out) {
  std::lock_guard<std::mutex> lock(fftw_planner_lock());
  return fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
}

// The one-sided weights of the half spectrum k = 0 .. n/2 of an n-point
// real transform: 1 for rows 0 and n/2, 2 for those between, which stand
// for their negative frequencies as well.
double side_weight(std::size_t k, std::size_t n) { return k == 0 || 2 * k == n ? 1.0 : 2.0; }

// The circular autocorrelation (lags 0 .. n-1) of the spectrum `power`
// (rows 0 .. n/2, real), as (1/n) sum_k power_k e^(+j 2 pi k m / n).
void correlation_of(const std::vector<double>& power, std::size_t n, fftw_buffer& spectrum,
                    fftw_buffer& lags, fftw_plan inverse) {
  for (std::size_t k = 0; k <= n / 2; ++k) {
    spectrum.complex()[k][0] = power[k];
    spectrum.complex()[k][1] = 0.0;
  }
  fftw_execute_dft_c2r(inverse, spectrum.complex(), lags.real());
  for (std::size_t m = 0; m < n; ++m) lags.real()[m] /= static_cast<double>(n);
}

// The spectrum (rows 0 .. n/2, real parts) of an even sequence of lags.
void spectrum_of(const fftw_buffer& lags, std::size_t n, fftw_buffer& spectrum,
                 std::vector<double>& power, fftw_plan forward) {
  fftw_execute_dft_r2c(forward, lags.real(), spectrum.complex());
  power.resize(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) power[k] = spectrum.complex()[k][0];
}

// The taps of the filter whose power response at k fs / L is power[k]
// (rows 0 .. L/2, two-sided, any scale): the zero-phase inverse of its
// square root shifted by L/2, scaled to a sum of squares of 1.
std::vector<double> taps_of(const std::vector<double>& power, std::size_t taps) {
  fftw_buffer spectrum(sizeof(fftw_complex) * (taps / 2 + 1));
  fftw_buffer impulse(sizeof(double) * taps);
  plan_holder p;
  p.plan = inverse_plan(taps, spectrum.complex(), impulse.real());
  for (std::size_t k = 0; k <= taps / 2; ++k) {
    spectrum.complex()[k][0] = std::sqrt(power[k]);
    spectrum.complex()[k][1] = 0.0;
  }
  fftw_execute(p.plan);
  std::vector<double> h(taps);
  double energy = 0.0;
  for (std::size_t n = 0; n < taps; ++n) {
    h[(n + taps / 2) % taps] = impulse.real()[n];
    energy += impulse.real()[n] * impulse.real()[n];
  }
  const double scale = 1.0 / std::sqrt(energy);
  for (double& v : h) v *= scale;
  return h;
}

// The lags 0 .. points-1 of the linear autocorrelation of `h` (points at
// least twice its length: no lag wraps), normalised to 1 at lag 0, then
// mapped through the transform of coefficient c.
void output_correlation(const std::vector<double>& h, double c, std::size_t points,
                        fftw_buffer& lags) {
  fftw_buffer spectrum(sizeof(fftw_complex) * (points / 2 + 1));
  plan_holder forward, inverse;
  forward.plan = forward_plan(points, lags.real(), spectrum.complex());
  inverse.plan = inverse_plan(points, spectrum.complex(), lags.real());
  for (std::size_t n = 0; n < points; ++n) lags.real()[n] = n < h.size() ? h[n] : 0.0;
  fftw_execute(forward.plan);
  for (std::size_t k = 0; k <= points / 2; ++k) {
    const double re = spectrum.complex()[k][0], im = spectrum.complex()[k][1];
    spectrum.complex()[k][0] = re * re + im * im;
    spectrum.complex()[k][1] = 0.0;
  }
  fftw_execute(inverse.plan);
  const double zero = lags.real()[0];
  for (std::size_t m = 0; m < points; ++m) {
    lags.real()[m] = hermite_correlation(lags.real()[m] / zero, c);
  }
}

// The integral from f1 to f2 of the one-sided density of unit variance
// whose lags (0 .. points-1, even: lag points-m is lag -m) are `rho`:
// (2/fs) [rho_0 (f2 - f1) + 2 sum_{m>0} rho_m (sin(w2 m) - sin(w1 m)) / (2 pi m / fs)].
double band_fraction(const double* rho, std::size_t points, double sample_rate, double f1, double f2) {
  double sum = rho[0] * (f2 - f1) / sample_rate;
  const double w1 = two_pi * f1 / sample_rate, w2 = two_pi * f2 / sample_rate;
  for (std::size_t m = 1; m < points / 2; ++m) {
    const double md = static_cast<double>(m);
    sum += rho[m] * (std::sin(w2 * md) - std::sin(w1 * md)) / (std::numbers::pi * md);
  }
  return 2.0 * sum;
}

}  // namespace

std::array<std::uint64_t, 4> philox4x64(std::array<std::uint64_t, 4> c, std::array<std::uint64_t, 2> key) {
  constexpr std::uint64_t m0 = 0xD2E7470EE14C6C93u, m1 = 0xCA5A826395121157u;
  constexpr std::uint64_t w0 = 0x9E3779B97F4A7C15u, w1 = 0xBB67AE8584CAA73Bu;
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      key[0] += w0;
      key[1] += w1;
    }
    std::uint64_t high0, low0, high1, low1;
    multiply_wide(m0, c[0], high0, low0);
    multiply_wide(m1, c[2], high1, low1);
    c = {high1 ^ c[1] ^ key[0], low1, high0 ^ c[3] ^ key[1], low0};
  }
  return c;
}

void standard_normals(std::uint64_t seed, std::uint64_t first, double* out, std::size_t count) {
  std::uint64_t i = first;
  const std::uint64_t end = first + count;
  while (i < end) {
    const std::uint64_t block = i / 4;
    const std::array<std::uint64_t, 4> w = philox4x64({block, 0, 0, 0}, {seed, 0});
    double d[4];
    box_muller(w[0], w[1], d);
    box_muller(w[2], w[3], d + 2);
    for (std::uint64_t j = i % 4; j < 4 && i < end; ++j, ++i) *out++ = d[j];
  }
}

double hermite_kurtosis(double c) {
  const double p = 1.0 - 3.0 * c;
  const double m4 = 3 * p * p * p * p + 60 * p * p * p * c + 630 * p * p * c * c +
                    3780 * p * c * c * c + 10395 * c * c * c * c;
  const double m2 = 1.0 + 6.0 * c * c;
  return m4 / (m2 * m2);
}

double hermite_coefficient(double kurtosis) {
  if (!(kurtosis >= 3.0 && kurtosis <= hermite_kurtosis(1.0 / 3.0))) {
    throw std::invalid_argument("hermite_coefficient: kurtosis out of range");
  }
  // Increasing in c over [0, 1/3] (the tests check it): bisection to the
  // last bit.
  double low = 0.0, high = 1.0 / 3.0;
  for (;;) {
    const double middle = 0.5 * (low + high);
    if (middle <= low || middle >= high) break;
    (hermite_kurtosis(middle) < kurtosis ? low : high) = middle;
  }
  return std::abs(hermite_kurtosis(low) - kurtosis) <= std::abs(hermite_kurtosis(high) - kurtosis) ? low : high;
}

double hermite_correlation(double rho, double c) {
  const double k = 6.0 * c * c;
  return (rho + k * rho * rho * rho) / (1.0 + k);
}

double hermite_gaussian_correlation(double rho_y, double c) {
  const double k = 6.0 * c * c;
  const double target = (1.0 + k) * std::abs(rho_y);
  // k r^3 + r - target, increasing and convex for r >= 0: Newton from
  // above (r = target, where it is >= 0) comes down to the root without
  // passing it.
  double r = target;
  for (int i = 0; i < 200; ++i) {
    const double f = k * r * r * r + r - target;
    const double next = r - f / (3.0 * k * r * r + 1.0);
    if (!(next < r)) break;
    r = next;
  }
  return std::copysign(r, rho_y);
}

double profile_integral(const psd_profile& profile, double a, double b) {
  const std::vector<double>& f = profile.frequency();
  const std::vector<double>& p = profile.density();
  a = std::max(a, f.front());
  b = std::min(b, f.back());
  if (!(b > a)) return 0.0;
  std::size_t i = static_cast<std::size_t>(std::upper_bound(f.begin(), f.end(), a) - f.begin());
  i = i == 0 ? 0 : i - 1;
  double total = 0.0;
  for (; i + 1 < f.size() && f[i] < b; ++i) {
    const double lo = std::max(a, f[i]), hi = std::min(b, f[i + 1]);
    if (!(hi > lo)) continue;
    // P(f) = P(lo) (f / lo)^beta: the integral is P(lo) lo (e^x - 1) / (beta + 1),
    // x = (beta + 1) ln(hi / lo), written as P(lo) lo L expm1(x) / x.
    const double beta = std::log(p[i + 1] / p[i]) / std::log(f[i + 1] / f[i]);
    const double at_lo = lo == f[i] ? p[i] : p[i] * std::exp(beta * std::log(lo / f[i]));
    const double span = std::log(hi / lo);
    const double x = (beta + 1.0) * span;
    total += at_lo * lo * span * (x == 0.0 ? 1.0 : std::expm1(x) / x);
  }
  return total;
}

std::size_t synthesis_taps(const psd_profile& profile, double sample_rate) {
  const std::vector<double>& f = profile.frequency();
  double narrowest = f[1] - f[0];
  for (std::size_t i = 1; i + 1 < f.size(); ++i) narrowest = std::min(narrowest, f[i + 1] - f[i]);
  const double needed = std::max({4096.0, 64.0 * sample_rate / f.front(), 4.0 * sample_rate / narrowest});
  if (!(needed <= static_cast<double>(most_taps))) return 2 * most_taps;
  return power_of_two_at_least(static_cast<std::size_t>(std::ceil(needed)));
}

synthesis_plan plan_synthesis(const psd_profile& profile, double sample_rate, double kurtosis) {
  const std::vector<double>& f = profile.frequency();
  for (double p : profile.density()) {
    if (!(p > 0.0)) throw std::invalid_argument("plan_synthesis: a level is not above 0");
  }
  if (!(f.front() > 0.0) || !(2.0 * f.back() < sample_rate)) {
    throw std::invalid_argument("plan_synthesis: frequencies outside (0, fs/2)");
  }
  if (!(kurtosis >= lowest_kurtosis && kurtosis <= highest_kurtosis)) {
    throw std::invalid_argument("plan_synthesis: kurtosis outside [3, 8]");
  }
  const std::size_t taps = synthesis_taps(profile, sample_rate);
  if (taps > most_taps) throw std::invalid_argument("plan_synthesis: too many taps");

  synthesis_plan plan;
  plan.sample_rate = sample_rate;
  plan.kurtosis = kurtosis;
  plan.profile_grms = profile.grms();
  const double bin = sample_rate / static_cast<double>(taps);
  // The design works on the profile's shape, its levels over the largest:
  // levels of 1e-300 or 1e300 G^2/Hz neither underflow nor overflow in the
  // bins' integrals; the level comes back in the scale of the history.
  const double top = *std::max_element(profile.density().begin(), profile.density().end());
  std::vector<double> shape_levels = profile.density();
  for (double& p : shape_levels) p /= top;
  const psd_profile shape(profile.frequency(), std::move(shape_levels));
  const std::size_t half = taps / 2;

  // The Gaussian's two-sided power at k fs / L: the profile's integral over
  // bin k, doubled for the half bins at 0 and fs/2 (rows 0 and L/2 stand
  // for no negative frequency).  Scaled to lag 0 of 1: sum_k w_k P_k = L.
  std::vector<double> target(half + 1, 0.0);
  std::vector<double> bin_mean(half + 1, 0.0);  // G^2/Hz: the profile over the bin
  double total = 0.0;
  for (std::size_t k = 0; k <= half; ++k) {
    const double from = std::max(0.0, (static_cast<double>(k) - 0.5) * bin);
    const double to = std::min(0.5 * sample_rate, (static_cast<double>(k) + 0.5) * bin);
    const double integral = profile_integral(shape, from, to);
    bin_mean[k] = integral / (to - from);
    target[k] = integral * (2.0 / side_weight(k, taps));
    total += side_weight(k, taps) * target[k];
  }
  if (!(total > 0.0) || !std::isfinite(total)) throw std::invalid_argument("plan_synthesis: no power");
  for (double& t : target) t *= static_cast<double>(taps) / total;

  std::vector<double> gaussian = target;
  if (kurtosis > 3.0) {
    plan.hermite = hermite_coefficient(kurtosis);
    const double c = plan.hermite, gain = 1.0 + 6.0 * c * c;
    fftw_buffer spectrum(sizeof(fftw_complex) * (half + 1));
    fftw_buffer lags(sizeof(double) * taps);
    plan_holder forward, inverse;
    forward.plan = forward_plan(taps, lags.real(), spectrum.complex());
    inverse.plan = inverse_plan(taps, spectrum.complex(), lags.real());
    // A first Gaussian from the inverse map of the profile's correlation,
    // then corrections of its PSD by the transform's linear gain until the
    // transformed PSD has the profile's shape inside its rows.
    correlation_of(target, taps, spectrum, lags, inverse.plan);
    for (std::size_t m = 0; m < taps; ++m) lags.real()[m] = hermite_gaussian_correlation(lags.real()[m], c);
    spectrum_of(lags, taps, spectrum, gaussian, forward.plan);
    std::vector<double> transformed, best;
    double best_error = INFINITY;
    for (int iteration = 0; iteration < 200; ++iteration) {
      double sum = 0.0;
      for (std::size_t k = 0; k <= half; ++k) {
        gaussian[k] = target[k] > 0.0 ? std::max(gaussian[k], 0.0) : 0.0;
        sum += side_weight(k, taps) * gaussian[k];
      }
      if (!(sum > 0.0)) break;
      for (double& g : gaussian) g *= static_cast<double>(taps) / sum;
      correlation_of(gaussian, taps, spectrum, lags, inverse.plan);
      for (std::size_t m = 0; m < taps; ++m) lags.real()[m] = hermite_correlation(lags.real()[m], c);
      spectrum_of(lags, taps, spectrum, transformed, forward.plan);
      double inside = 0.0, wanted = 0.0;
      for (std::size_t k = 0; k <= half; ++k) {
        if (target[k] > 0.0) {
          inside += side_weight(k, taps) * transformed[k];
          wanted += side_weight(k, taps) * target[k];
        }
      }
      const double share = inside / wanted;
      double error = 0.0;
      for (std::size_t k = 0; k <= half; ++k) {
        if (target[k] > 0.0) error = std::max(error, std::abs(transformed[k] / (share * target[k]) - 1.0));
      }
      // Kept while it improves: the last correction may overshoot where the
      // cubic part is as large as the profile.
      if (!(error < 0.999 * best_error)) break;
      best_error = error;
      best = gaussian;
      if (error < 1e-9) break;
      for (std::size_t k = 0; k <= half; ++k) {
        if (target[k] > 0.0) gaussian[k] += gain * (share * target[k] - transformed[k]);
      }
    }
    if (best.empty()) throw std::invalid_argument("plan_synthesis: no Gaussian PSD gives the profile");
    gaussian = std::move(best);
  }
  plan.filter = taps_of(gaussian, taps);

  // What comes out, from the filter made: its output's correlation (lags
  // 0 .. 2L-1, none wrapped), and from it the fraction of the mean square
  // inside the rows and the PSD at the grid frequencies.
  const std::size_t points = 2 * taps;
  fftw_buffer rho(sizeof(double) * points);
  output_correlation(plan.filter, plan.hermite, points, rho);
  const double inside = band_fraction(rho.real(), points, sample_rate, f.front(), f.back());
  // The Gaussian is the profile's at the grid frequencies as it is; the
  // transformed one is scaled so that its mean square inside the rows is
  // the profile's.
  plan.model_grms = kurtosis > 3.0 ? plan.profile_grms / std::sqrt(inside) : plan.profile_grms;
  const double shape_variance = shape.mean_square() / (kurtosis > 3.0 ? inside : 1.0);
  if (kurtosis > 3.0) {
    plan.outside_fraction = std::max(0.0, 1.0 - inside);
    fftw_buffer spectrum(sizeof(fftw_complex) * (points / 2 + 1));
    plan_holder forward;
    forward.plan = forward_plan(points, rho.real(), spectrum.complex());
    fftw_execute(forward.plan);
    double largest = 0.0;
    std::size_t checked = 0;
    for (std::size_t k = 1; k < half; ++k) {
      const double from = (static_cast<double>(k) - 0.5) * bin, to = (static_cast<double>(k) + 0.5) * bin;
      if (from < f.front() || to > f.back()) continue;
      const double model = 2.0 * shape_variance * spectrum.complex()[2 * k][0] / sample_rate;
      largest = std::max(largest, std::abs(10.0 * std::log10(model / bin_mean[k])));
      ++checked;
    }
    plan.largest_deviation_db = largest;
    plan.frequencies_checked = checked;
  }
  return plan;
}

std::vector<double> expected_psd(const synthesis_plan& plan, std::size_t points) {
  if (points < 2 * plan.filter.size()) throw std::invalid_argument("expected_psd: too few points");
  fftw_buffer rho(sizeof(double) * points);
  output_correlation(plan.filter, plan.hermite, points, rho);
  fftw_buffer spectrum(sizeof(fftw_complex) * (points / 2 + 1));
  plan_holder forward;
  forward.plan = forward_plan(points, rho.real(), spectrum.complex());
  fftw_execute(forward.plan);
  const double variance = plan.model_grms * plan.model_grms;
  std::vector<double> psd(points / 2 + 1);
  for (std::size_t k = 0; k <= points / 2; ++k) {
    psd[k] = 2.0 * variance * spectrum.complex()[k][0] / plan.sample_rate;
  }
  return psd;
}

random_history::random_history(const synthesis_plan& plan, std::uint64_t seed)
    : taps_(plan.filter.size()), seed_(seed) {
  const std::size_t points = 2 * taps_;
  noise_ = allocate<double>(points);
  work_ = allocate<double>(2 * (taps_ + 1));
  fftw_complex* response = allocate<fftw_complex>(taps_ + 1);
  response_ = response;
  {
    std::lock_guard<std::mutex> lock(fftw_planner_lock());
    forward_ = fftw_plan_dft_r2c_1d(static_cast<int>(points), noise_,
                                    reinterpret_cast<fftw_complex*>(work_), FFTW_ESTIMATE);
    inverse_ = fftw_plan_dft_c2r_1d(static_cast<int>(points), reinterpret_cast<fftw_complex*>(work_),
                                    work_, FFTW_ESTIMATE);
  }
  // The filter's transform, with the 1/(2L) of the inverse in it.
  for (std::size_t n = 0; n < points; ++n) noise_[n] = n < taps_ ? plan.filter[n] : 0.0;
  fftw_execute(static_cast<fftw_plan>(forward_));
  const double scale = 1.0 / static_cast<double>(points);
  for (std::size_t k = 0; k <= taps_; ++k) {
    const fftw_complex& w = reinterpret_cast<fftw_complex*>(work_)[k];
    response[k][0] = w[0] * scale;
    response[k][1] = w[1] * scale;
  }
  // y = s (x + c (x^3 - 3 x)), s the model's RMS over the polynomial's.
  const double c = plan.hermite;
  const double s = plan.model_grms / std::sqrt(1.0 + 6.0 * c * c);
  linear_ = s * (1.0 - 3.0 * c);
  cubic_ = s * c;
  // The deviates before the first block's: sample 0's filter reaches L - 1
  // deviates back; deviate number q + L is the noise at sample q.
  standard_normals(seed_, 0, noise_ + taps_, taps_);
  used_ = taps_;
}

random_history::~random_history() {
  {
    std::lock_guard<std::mutex> lock(fftw_planner_lock());
    fftw_destroy_plan(static_cast<fftw_plan>(forward_));
    fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
  }
  fftw_free(noise_);
  fftw_free(work_);
  fftw_free(response_);
}

void random_history::make_block() {
  // The noise from sample (block - 1) L to (block + 1) L - 1: the last
  // block's new half, and L more.
  std::copy(noise_ + taps_, noise_ + 2 * taps_, noise_);
  standard_normals(seed_, (block_ + 1) * taps_, noise_ + taps_, taps_);
  fftw_execute(static_cast<fftw_plan>(forward_));
  fftw_complex* w = reinterpret_cast<fftw_complex*>(work_);
  const fftw_complex* r = static_cast<const fftw_complex*>(response_);
  for (std::size_t k = 0; k <= taps_; ++k) {
    const double re = w[k][0] * r[k][0] - w[k][1] * r[k][1];
    const double im = w[k][0] * r[k][1] + w[k][1] * r[k][0];
    w[k][0] = re;
    w[k][1] = im;
  }
  fftw_execute(static_cast<fftw_plan>(inverse_));
  // Outputs L .. 2L-1 of the circular convolution are the linear one's:
  // each reaches back L - 1 deviates, all inside the buffer.
  double* y = work_ + taps_;
  if (cubic_ == 0.0) {
    for (std::size_t i = 0; i < taps_; ++i) y[i] *= linear_;
  } else {
    for (std::size_t i = 0; i < taps_; ++i) {
      const double x = y[i];
      y[i] = x * (linear_ + cubic_ * x * x);
    }
  }
  ++block_;
  used_ = 0;
}

void random_history::next(double* out, std::size_t count) {
  while (count > 0) {
    if (used_ == taps_) make_block();
    const std::size_t take = std::min(count, taps_ - used_);
    std::copy(work_ + taps_ + used_, work_ + taps_ + used_ + take, out);
    out += take;
    count -= take;
    used_ += take;
  }
}

void sample_moments::add(const double* x, std::size_t count) {
  for (std::size_t start = 0; start < count; start += 4096) {
    const std::size_t end = std::min(count, start + 4096);
    double block[4] = {};
    for (std::size_t i = start; i < end; ++i) {
      const double v = x[i], v2 = v * v;
      block[0] += v;
      block[1] += v2;
      block[2] += v2 * v;
      block[3] += v2 * v2;
      peak_ = std::max(peak_, std::abs(v));
    }
    for (int j = 0; j < 4; ++j) {
      // Neumaier's sum of the blocks.
      const double t = sum_[j] + block[j];
      carry_[j] += std::abs(sum_[j]) >= std::abs(block[j]) ? (sum_[j] - t) + block[j] : (block[j] - t) + sum_[j];
      sum_[j] = t;
    }
  }
  count_ += count;
}

double sample_moments::mean() const {
  return count_ == 0 ? 0.0 : (sum_[0] + carry_[0]) / static_cast<double>(count_);
}

double sample_moments::rms() const {
  return count_ == 0 ? 0.0 : std::sqrt((sum_[1] + carry_[1]) / static_cast<double>(count_));
}

double sample_moments::kurtosis() const {
  const double n = static_cast<double>(count_);
  const double m = mean();
  const double s1 = (sum_[0] + carry_[0]) / n, s2 = (sum_[1] + carry_[1]) / n;
  const double s3 = (sum_[2] + carry_[2]) / n, s4 = (sum_[3] + carry_[3]) / n;
  const double c2 = s2 - m * s1;
  const double c4 = s4 - 4.0 * m * s3 + 6.0 * m * m * s2 - 3.0 * m * m * m * s1;
  return c4 / (c2 * c2);
}

}  // namespace ondrel::tools
