#include "tools/analysis/recursive_srs.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Below this bend (a step of less than a twentieth of a cycle, where a
// response that rises or falls over a run of samples cannot turn twice
// within one step) only the samples' turning points are examined:
// sdof_model::turns_only.
constexpr double turns_only_bend = 1e-2;

// The samples of a grid across one interval when a peak is sought in it.
constexpr int grid = 8;

// y(tau) = alpha + beta tau + exp(-sigma tau) (p cos(omega_d tau) + q sin(omega_d tau)),
// the response over one interval.
struct interval_response {
  double alpha, beta, p, q;
};

// A peak from three neighbouring grid values at spacing d (the middle one
// the largest, or the smallest): the vertex of their parabola, as an offset
// from the middle, kept within one spacing.
double vertex(double left, double middle, double right, double d) {
  const double curvature = left - 2.0 * middle + right;
  if (curvature == 0.0) return 0.0;
  const double offset = 0.5 * (left - right) / curvature * d;
  return std::clamp(offset, -d, d);
}

}  // namespace

sdof_model::sdof_model(double natural_frequency, double damping_ratio, double sample_rate,
                       srs_kind kind, unit_system units)
    : fn(natural_frequency), zeta(damping_ratio), h(1.0 / sample_rate) {
  omega = two_pi * fn;
  sigma = zeta * omega;
  omega_d = omega * std::sqrt(1.0 - zeta * zeta);
  // Relative displacement in G s^2 (times 9.80665 m), velocity in G s.
  const double metres = standard_gravity;
  const double length = units == unit_system::si ? 1000.0 : 1.0 / 0.0254;  // mm, in per m
  const double speed = units == unit_system::si ? 1.0 : 1.0 / 0.0254;      // m/s, in/s per m/s
  switch (kind) {
    case srs_kind::acceleration:
      cz = -omega * omega;
      cv = -2.0 * zeta * omega;
      break;
    case srs_kind::displacement:
      cz = 1.0;
      scale = metres * length;
      break;
    case srs_kind::velocity:
      cv = 1.0;
      scale = metres * speed;
      break;
    case srs_kind::pseudo_velocity:
      cz = 1.0;
      scale = omega * metres * speed;
      break;
    case srs_kind::pseudo_acceleration:
      cz = 1.0;
      scale = omega * omega;
      break;
  }
  advance(1.0, 0.0, 0.0, 0.0, h, A[0][0], A[1][0]);
  advance(0.0, 1.0, 0.0, 0.0, h, A[0][1], A[1][1]);
  advance(0.0, 0.0, 1.0, -1.0 / h, h, B0[0], B0[1]);
  advance(0.0, 0.0, 0.0, 1.0 / h, h, B1[0], B1[1]);

  const double e = std::exp(-sigma * h);
  a1 = -2.0 * e * std::cos(omega_d * h);
  a2 = e * e;
  g0 = cz * B0[0] + cv * B0[1];
  g1 = cz * B1[0] + cv * B1[1];
  if (kind == srs_kind::acceleration) {
    // The absolute acceleration's coefficients in their closed form, as
    // ondrel-tools has always computed them.
    const double k = omega_d * h;
    const double c = e * std::cos(k);
    const double sp = e * std::sin(k) / k;
    b0 = 1.0 - sp;
    b1 = 2.0 * (sp - c);
    b2 = e * e - sp;
    a1 = -2.0 * c;
  } else {
    // The numerator of c (zI - A)^-1 (B0 + B1 z): with J = adj(-A),
    // c (zI + J)(B1 z + B0) = z^2 c B1 + z (c B0 + c J B1) + c J B0.
    const double J[2][2] = {{-A[1][1], A[0][1]}, {A[1][0], -A[0][0]}};
    const double cJ0 = cz * J[0][0] + cv * J[1][0], cJ1 = cz * J[0][1] + cv * J[1][1];
    b0 = g1;
    b1 = g0 + cJ0 * B1[0] + cJ1 * B1[1];
    b2 = cJ0 * B0[0] + cJ1 * B0[1];
  }
  // [c; cA] maps the state at n-1 to y[n-1] and y[n] less the input's part.
  const double m00 = cz, m01 = cv;
  const double m10 = cz * A[0][0] + cv * A[1][0], m11 = cz * A[0][1] + cv * A[1][1];
  const double det = m00 * m11 - m01 * m10;
  Minv[0][0] = m11 / det;
  Minv[0][1] = -m01 / det;
  Minv[1][0] = -m10 / det;
  Minv[1][1] = m00 / det;
  // A free oscillation of amplitude R leaves the chord between two samples
  // by at most R |y''|max h^2 / 8, |y''| <= R (omega_d + sigma)^2.
  bend = (omega_d + sigma) * (omega_d + sigma) * h * h / 8.0;
  // A sample below (1 - 2 bend) times the peak so far can border a peak
  // between samples above it only if the free oscillation there is more than
  // twice the peak: such intervals are not examined.
  watch = std::max(0.0, 1.0 - 2.0 * bend);
  between = omega_d * h <= two_pi / 3.0;
  span = omega_d * h < std::numbers::pi / 2.0 ? std::sin(omega_d * h) : 1.0;
  const double d = h / grid;
  grid_c = std::exp(-sigma * d) * std::cos(omega_d * d);
  grid_s = std::exp(-sigma * d) * std::sin(omega_d * d);
  if (!between) watch = 1.0;
  turns_only = between && bend < turns_only_bend;
}

void sdof_model::advance(double z0, double v0, double a0, double slope, double tau, double& z,
                         double& v) const {
  const double w2 = omega * omega;
  const double zp0 = -a0 / w2 + 2.0 * zeta * slope / (w2 * omega);
  const double vp = -slope / w2;
  const double u0 = z0 - zp0, w0 = v0 - vp;
  const double e = std::exp(-sigma * tau), c = std::cos(omega_d * tau), s = std::sin(omega_d * tau);
  z = zp0 - slope * tau / w2 + e * (u0 * c + (w0 + sigma * u0) / omega_d * s);
  v = vp + e * (w0 * c - (w2 * u0 + sigma * w0) / omega_d * s);
}

void sdof_model::interval_extremes(double z0, double v0, double a0, double a1_, double& high,
                                   double& low, bool want_high, bool want_low) const {
  const double w2 = omega * omega;
  const double slope = (a1_ - a0) / h;
  const double zp0 = -a0 / w2 + 2.0 * zeta * slope / (w2 * omega);
  const double vp = -slope / w2;
  const double u0 = z0 - zp0, w0 = v0 - vp;
  const double pz = u0, qz = (w0 + sigma * u0) / omega_d;
  const double pv = w0, qv = -(w2 * u0 + sigma * w0) / omega_d;
  const interval_response r{cz * zp0 + cv * vp, -cz * slope / w2, cz * pz + cv * pv,
                            cz * qz + cv * qv};
  // The grid by rotation: exp(-sigma tau_j) (cos, sin)(omega_d tau_j).
  const double d = h / grid;
  double values[grid + 1], ec[grid + 1], es[grid + 1];
  ec[0] = 1.0;
  es[0] = 0.0;
  int top = 0, bottom = 0;
  for (int j = 0; j <= grid; ++j) {
    if (j > 0) {
      ec[j] = ec[j - 1] * grid_c - es[j - 1] * grid_s;
      es[j] = ec[j - 1] * grid_s + es[j - 1] * grid_c;
    }
    values[j] = r.alpha + r.beta * (j * d) + r.p * ec[j] + r.q * es[j];
    if (values[j] > values[top]) top = j;
    if (values[j] < values[bottom]) bottom = j;
  }
  // The value at the vertex of the parabola through the grid's peak and its
  // neighbours, from the response itself: exp((-sigma + j omega_d) delta)
  // by its series (|delta| <= h / 8, a sixth of a radian at most, so that
  // twelve terms are exact to the last bit).
  auto refine = [&](int j) {
    const int mid = std::clamp(j, 1, grid - 1);
    double delta = vertex(values[mid - 1], values[mid], values[mid + 1], d);
    delta = std::clamp(mid * d + delta, 0.0, h) - mid * d;
    const std::complex<double> x(-sigma * delta, omega_d * delta);
    std::complex<double> term = 1.0, sum = 1.0;
    for (int k = 1; k <= 12; ++k) {
      term *= x / static_cast<double>(k);
      sum += term;
    }
    const std::complex<double> e = std::complex<double>(ec[mid], es[mid]) * sum;
    return r.alpha + r.beta * (mid * d + delta) + r.p * e.real() + r.q * e.imag();
  };
  high = want_high ? std::max(values[top], refine(top)) : values[top];
  low = want_low ? std::min(values[bottom], refine(bottom)) : values[bottom];
}

void sdof_model::free_extremes(double z0, double v0, double& high, double& low) const {
  // y = exp(-sigma tau) (p cos + q sin)(omega_d tau); y' = exp(-sigma tau) (p1 cos + q1 sin).
  const double w2 = omega * omega;
  const double p = cz * z0 + cv * v0;
  const double q = cz * (v0 + sigma * z0) / omega_d - cv * (w2 * z0 + sigma * v0) / omega_d;
  const double p1 = -sigma * p + omega_d * q, q1 = -sigma * q - omega_d * p;
  high = std::max(0.0, p);
  low = std::min(0.0, p);
  if (p1 == 0.0 && q1 == 0.0) return;
  // y' = 0 where p1 cos(phi) + q1 sin(phi) = 0: phi = atan2(-p1, q1) + k pi.
  // The first two turning points after the start are the largest of each
  // sign; every later one is smaller by exp(-sigma pi / omega_d).
  double phi = std::atan2(-p1, q1);
  if (phi < 0.0) phi += std::numbers::pi;
  if (phi >= std::numbers::pi) phi -= std::numbers::pi;
  for (int k = 0; k < 2; ++k) {
    const double tau = (phi + k * std::numbers::pi) / omega_d;
    const double y = std::exp(-sigma * tau) * (p * std::cos(omega_d * tau) + q * std::sin(omega_d * tau));
    high = std::max(high, y);
    low = std::min(low, y);
  }
}

namespace {

// The interval before sample n, from y[n-1], y[n] and the inputs there:
// its samples, and where the free oscillation could carry the response past
// the peaks so far, its peak between them.
void examine(const sdof_model& m, double y_before, double y, double x_before, double x,
             double& high, double& low) {
  const double top = std::max(y_before, y), bottom = std::min(y_before, y);
  high = std::max(high, top);
  low = std::min(low, bottom);
  if (!m.between) return;
  const double r0 = y_before, r1 = y - m.g0 * x_before - m.g1 * x;
  const double z0 = m.Minv[0][0] * r0 + m.Minv[0][1] * r1;
  const double v0 = m.Minv[1][0] * r0 + m.Minv[1][1] * r1;
  // The free oscillation's amplitude over the interval (its start's, which
  // damping only lessens), from the state less the part the input holds.
  const double w2 = m.omega * m.omega;
  const double slope = (x - x_before) / m.h;
  const double u0 = z0 + x_before / w2 - 2.0 * m.zeta * slope / (w2 * m.omega);
  const double w0 = v0 + slope / w2;
  const double p = m.cz * u0 + m.cv * w0;
  const double q = (m.cz * (w0 + m.sigma * u0) - m.cv * (w2 * u0 + m.sigma * w0)) / m.omega_d;
  // exp(-sigma tau) (p cos + q sin)(omega_d tau) over the interval is at
  // most |p| + |q| sin(omega_d h) (the sine's bound while it rises), and its
  // curvature at most (omega_d + sigma)^2 times that: the response leaves the
  // straight line between the samples by no more than `reach`.
  const double reach = (std::fabs(p) + std::fabs(q) * m.span) * m.bend;
  // The interval can add at most `reach` to the peak of its samples; below
  // a ten-millionth of the peak so far that is not worth a search (near a
  // flat peak of a low natural frequency every sample may be a new record
  // by the input's jitter, by far less).
  const bool above = top + reach > high && reach > 1e-4 * high;
  const bool below = bottom - reach < low && reach > -1e-4 * low;
  if (!above && !below) return;
  double in_high, in_low;
  m.interval_extremes(z0, v0, x_before, x, in_high, in_low, above, below);
  high = std::max(high, in_high);
  low = std::min(low, in_low);
}

}  // namespace

void sdof_run::step(const sdof_model& m, double x) {
  const double y = m.next(x, x1, x2, y1, y2);
  const bool watched = y > m.watch * high || y < m.watch * low;
  if (n == 0) {
    if (watched) {
      high = std::max(high, y);
      low = std::min(low, y);
    }
  } else if (m.turns_only && n >= 2) {
    if (flagged && turning(y2, y1, y)) {
      examine(m, y2, y1, x2, x1, high, low);
      examine(m, y1, y, x1, x, high, low);
    }
  } else if (watched || flagged) {
    examine(m, y1, y, x1, x, high, low);
  }
  flagged = watched;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  ++n;
}

void sdof_run::finish(const sdof_model& m) {
  if (m.turns_only && flagged && n >= 2) examine(m, y2, y1, x2, x1, high, low);
}

namespace {

// The residual peaks from the end of a run: the last step down to zero
// input, solved exactly, then the free vibration in closed form.  Where the
// samples cannot tell the state (sdof_model::between), the filter runs on
// over zeros for the decay instead, its samples' peaks.
peaks residual_peaks(const sdof_model& m, double y1, double y2, double x1, double x2,
                     std::size_t n) {
  if (n == 0) return {};
  const double y_end = m.next(0.0, x1, x2, y1, y2);
  double high = std::max(y1, y_end), low = std::min(y1, y_end);
  if (m.between) {
    const double r0 = y1, r1 = y_end - m.g0 * x1;
    const double z0 = m.Minv[0][0] * r0 + m.Minv[0][1] * r1;
    const double v0 = m.Minv[1][0] * r0 + m.Minv[1][1] * r1;
    double in_high, in_low, z, v, free_high, free_low;
    m.interval_extremes(z0, v0, x1, 0.0, in_high, in_low);
    m.advance(z0, v0, x1, -x1 / m.h, m.h, z, v);
    m.free_extremes(z, v, free_high, free_low);
    high = std::max({high, in_high, free_high});
    low = std::min({low, in_low, free_low});
  } else {
    double p1 = y_end, p2 = y1, q1 = 0.0, q2 = x1;  // y[n-1], y[n-2], x[n-1], x[n-2]
    // At most 2^20 samples: undamped, the decay would never end.
    const std::size_t decay = std::min(decay_samples(m.fn, m.zeta, 1.0 / m.h), std::size_t{1} << 20);
    for (std::size_t i = 1; i < decay; ++i) {
      const double y = m.next(0.0, q1, q2, p1, p2);
      high = std::max(high, y);
      low = std::min(low, y);
      p2 = p1;
      p1 = y;
      q2 = q1;
      q1 = 0.0;
    }
  }
  return {std::max(0.0, high) * m.scale, -std::min(0.0, low) * m.scale};
}

}  // namespace

srs_point sdof_peaks(const sdof_model& m, const std::vector<double>& input) {
  sdof_run r;
  for (const double x : input) r.step(m, x);
  r.finish(m);
  srs_point p;
  p.natural_frequency = m.fn;
  p.primary = {r.high * m.scale, -r.low * m.scale};
  p.residual = residual_peaks(m, r.y1, r.y2, r.x1, r.x2, r.n);
  return p;
}

struct recursive_srs::group {
  lane_state s;
  const sdof_model* models = nullptr;  // `count` of them
  std::size_t count = 0;
};

void examine_lane_interval(void* context, lane_state& s, std::size_t lane, double y_before,
                           double y, double x_before, double x) {
  const auto* models = static_cast<const sdof_model*>(context);
  const sdof_model& m = models[lane];
  examine(m, y_before, y, x_before, x, s.high[lane], s.low[lane]);
  s.up[lane] = m.watch * s.high[lane];
  s.down[lane] = m.watch * s.low[lane];
}

void load_lanes(lane_state& s, const sdof_model* models) {
  s = lane_state{};
  for (std::size_t l = 0; l < lanes; ++l) {
    const sdof_model& m = models[l];
    s.b0[l] = m.b0;
    s.b1[l] = m.b1;
    s.b2[l] = m.b2;
    s.a1[l] = m.a1;
    s.a2[l] = m.a2;
    s.watch[l] = m.watch;
    if (m.turns_only) s.turns |= 1ul << l;
    s.y1[l] = s.y2[l] = s.high[l] = s.low[l] = s.up[l] = s.down[l] = 0.0;
  }
}

recursive_srs::recursive_srs(std::vector<double> fns, double damping_ratio, double sample_rate,
                             srs_kind kind, unit_system units, unsigned threads)
    : fns_(std::move(fns)), buffer_(block), threads_(threads) {
  models_.reserve(fns_.size() + lanes);
  for (const double fn : fns_) models_.emplace_back(fn, damping_ratio, sample_rate, kind, units);
  // The last group's spare lanes hold copies of its last system (their
  // filters zeroed below).
  const std::size_t count = (fns_.size() + lanes - 1) / lanes;
  while (models_.size() < count * lanes) models_.push_back(models_.back());
  groups_.resize(count);
  for (std::size_t g = 0; g < count; ++g) {
    group& gr = groups_[g];
    gr.models = &models_[g * lanes];
    gr.count = std::min(lanes, fns_.size() - g * lanes);
    load_lanes(gr.s, gr.models);
    // The spare lanes filter nothing: their response stays at zero, never
    // past the watch line, so that they never cost an interval search (a
    // copy of the last system, near a quarter of the sample rate, would
    // have its intervals examined at most samples, for nothing).
    for (std::size_t l = gr.count; l < lanes; ++l) {
      gr.s.b0[l] = gr.s.b1[l] = gr.s.b2[l] = gr.s.a1[l] = gr.s.a2[l] = 0.0;
    }
  }
}

recursive_srs::~recursive_srs() = default;

void recursive_srs::feed(const double* x, std::size_t n) {
  while (n > 0) {
    if (filled_ == 0 && n >= block) {
      const std::size_t take = n - n % block;
      run(x, take);
      x += take;
      n -= take;
      continue;
    }
    const std::size_t take = std::min(n, block - filled_);
    std::copy(x, x + take, buffer_.begin() + static_cast<std::ptrdiff_t>(filled_));
    filled_ += take;
    x += take;
    n -= take;
    if (filled_ == block) {
      run(buffer_.data(), filled_);
      filled_ = 0;
    }
  }
}

void recursive_srs::run(const double* x, std::size_t count) {
  share_out(
      groups_.size(), threads_, [] { return 0; },
      [&](int, std::size_t i) {
        // The highest natural frequencies first: their groups take the
        // longest (most of their samples have an interval examined), and
        // taken last they would leave one worker running alone.
        const std::size_t g = groups_.size() - 1 - i;
        group& gr = groups_[g];
        run_lanes(gr.s, x, count, examine_lane_interval, const_cast<sdof_model*>(gr.models));
      });
}

std::vector<srs_point> recursive_srs::finish() {
  if (filled_ > 0) run(buffer_.data(), filled_);
  filled_ = 0;
  std::vector<srs_point> result(fns_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    group& gr = groups_[g];
    lane_state& s = gr.s;
    for (std::size_t l = 0; l < gr.count; ++l) {
      const sdof_model& m = gr.models[l];
      if (((s.flagged & s.turns) >> l & 1ul) && s.n >= 2) {
        examine(m, s.y2[l], s.y1[l], s.x2, s.x1, gr.s.high[l], gr.s.low[l]);
      }
      srs_point& p = result[g * lanes + l];
      p.natural_frequency = m.fn;
      p.primary = {s.high[l] * m.scale, -s.low[l] * m.scale};
      p.residual = residual_peaks(m, s.y1[l], s.y2[l], s.x1, s.x2, s.n);
    }
  }
  return result;
}

}  // namespace ondrel::tools
