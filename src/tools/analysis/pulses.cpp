#include "tools/analysis/pulses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ondrel::tools {

namespace {

struct kind_entry {
  pulse_kind kind;
  const char* name;
};
constexpr kind_entry kind_names[] = {
    {pulse_kind::half_sine, "half-sine"},         {pulse_kind::haversine, "haversine"},
    {pulse_kind::terminal_peak, "terminal-peak"}, {pulse_kind::initial_peak, "initial-peak"},
    {pulse_kind::trapezoid, "trapezoid"},         {pulse_kind::rectangular, "rectangular"},
    {pulse_kind::full_sine, "full-sine"},
};

constexpr double pi = std::numbers::pi;

}  // namespace

const char* pulse_kind_name(pulse_kind kind) {
  for (const kind_entry& e : kind_names)
    if (e.kind == kind) return e.name;
  return "";
}

bool pulse_kind_from_name(const std::string& name, pulse_kind& kind) {
  for (const kind_entry& e : kind_names) {
    if (name == e.name) {
      kind = e.kind;
      return true;
    }
  }
  return false;
}

double sin_pi_ratio(std::size_t n, std::size_t N) {
  std::size_t m = n % (2 * N);
  double sign = 1.0;
  if (m >= N) {
    m -= N;
    sign = -1.0;
  }
  m = std::min(m, N - m);  // sin(pi m / N) = sin(pi (N - m) / N)
  if (m == 0) return 0.0;
  if (2 * m == N) return sign;
  // Past an eighth of the cycle the cosine of the angle's rest to pi / 2
  // keeps the digits the sine near 1 would lose.
  if (4 * m > N) return sign * std::cos(pi * static_cast<double>(N - 2 * m) / static_cast<double>(2 * N));
  return sign * std::sin(pi * static_cast<double>(m) / static_cast<double>(N));
}

std::vector<double> pulse_samples(const pulse_steps& p) {
  const std::size_t N = p.steps;
  const double A = p.amplitude;
  std::vector<double> x(N + 1);
  for (std::size_t n = 0; n <= N; ++n) {
    double v = 0.0;
    switch (p.kind) {
      case pulse_kind::half_sine: v = A * sin_pi_ratio(n, N); break;
      case pulse_kind::haversine: {
        const double s = sin_pi_ratio(n, N);
        v = A * (s * s);
        break;
      }
      case pulse_kind::terminal_peak: v = A * (static_cast<double>(n) / static_cast<double>(N)); break;
      case pulse_kind::initial_peak: v = A * (static_cast<double>(N - n) / static_cast<double>(N)); break;
      case pulse_kind::trapezoid:
        if (n < p.rise) {
          v = A * (static_cast<double>(n) / static_cast<double>(p.rise));
        } else if (n > N - p.fall) {
          v = A * (static_cast<double>(N - n) / static_cast<double>(p.fall));
        } else {
          v = A;
        }
        break;
      case pulse_kind::rectangular: v = A; break;
      case pulse_kind::full_sine: v = A * sin_pi_ratio(2 * n, N); break;
    }
    x[n] = v;
  }
  return x;
}

double pulse_sample_sum(const pulse_steps& p) {
  const double N = static_cast<double>(p.steps), A = p.amplitude;
  switch (p.kind) {
    case pulse_kind::half_sine: return A / std::tan(pi / (2.0 * N));
    case pulse_kind::haversine: return p.steps == 1 ? 0.0 : A * N / 2.0;
    case pulse_kind::terminal_peak:
    case pulse_kind::initial_peak: return A * (N + 1.0) / 2.0;
    case pulse_kind::trapezoid:
      return A * (N - (static_cast<double>(p.rise) + static_cast<double>(p.fall)) / 2.0);
    case pulse_kind::rectangular: return A * (N + 1.0);
    case pulse_kind::full_sine: return 0.0;
  }
  return 0.0;
}

double ideal_velocity_change(pulse_kind kind, double A, double D, double rise, double fall) {
  switch (kind) {
    case pulse_kind::half_sine: return 2.0 * A * D / pi;
    case pulse_kind::haversine:
    case pulse_kind::terminal_peak:
    case pulse_kind::initial_peak: return A * D / 2.0;
    case pulse_kind::trapezoid: return A * (D - (rise + fall) / 2.0);
    case pulse_kind::rectangular: return A * D;
    case pulse_kind::full_sine: return 0.0;
  }
  return 0.0;
}

namespace {

// The main pulse's sum and first moment (in steps), long double so that the
// levels solved from them leave the conditions at the doubles' rounding.
void sum_and_moment(const std::vector<double>& main, long double& sum, long double& moment) {
  sum = 0.0L;
  moment = 0.0L;
  for (std::size_t n = 0; n < main.size(); ++n) {
    sum += main[n];
    moment += static_cast<long double>(n) * main[n];
  }
}

}  // namespace

void compensation_steps(const pulse_steps& p, double ratio, bool rectangles, std::size_t& pre,
                        std::size_t& post) {
  const double N = static_cast<double>(p.steps);
  // The ideal case (in steps): pulses of level r = ratio |A| and of area
  // factor k (2/pi for half-sines, 1 for rectangles) whose total length S
  // takes back the velocity change, split T1 before and T2 = S - T1 after
  // so that the first moment of the whole is zero:
  //   T1 = S (S + 2 D - 2 c) / (2 (S + D)),  c the main pulse's centroid.
  long double sum_l, moment;
  sum_and_moment(pulse_samples(p), sum_l, moment);
  const double sum = static_cast<double>(sum_l);
  const double level = ratio * std::fabs(p.amplitude);
  const double k = rectangles ? 1.0 : 2.0 / pi;
  double T1, T2;
  if (p.kind != pulse_kind::full_sine) {
    const double S = std::fabs(sum) / (k * level);
    const double c = static_cast<double>(moment / sum_l);
    T1 = S * (S + 2.0 * N - 2.0 * c) / (2.0 * (S + N));
    T2 = S - T1;
  } else {
    T1 = T2 = N / (2.0 * ratio);
  }
  const auto whole = [](double t) {
    return t >= 1e18 ? std::size_t{1} << 60 : static_cast<std::size_t>(std::max(2.0, std::round(t)));
  };
  pre = whole(T1);
  post = whole(T2);
}

compensated_pulse compensate(const pulse_steps& p, double ratio, bool rectangles) {
  const std::vector<double> main = pulse_samples(p);
  long double s_main, m_main;
  sum_and_moment(main, s_main, m_main);
  compensated_pulse out;
  compensation_steps(p, ratio, rectangles, out.pre_steps, out.post_steps);
  const auto unit = [&](std::size_t steps) {
    return pulse_samples({rectangles ? pulse_kind::rectangular : pulse_kind::half_sine, 1.0, steps, 0, 0});
  };
  const std::vector<double> pre = unit(out.pre_steps), post = unit(out.post_steps);
  // Where two zeros meet, one sample serves both.
  const bool join_pre = pre.back() == 0.0 && main.front() == 0.0;
  const bool join_post = main.back() == 0.0 && post.front() == 0.0;
  out.main_first = pre.size() - (join_pre ? 1 : 0);
  const std::size_t post_first = out.main_first + main.size() - (join_post ? 1 : 0);
  const std::size_t total = post_first + post.size();
  long double sp = 0.0L, mp = 0.0L, sq = 0.0L, mq = 0.0L;
  for (std::size_t n = 0; n < pre.size(); ++n) {
    sp += pre[n];
    mp += static_cast<long double>(n) * pre[n];
  }
  for (std::size_t n = 0; n < post.size(); ++n) {
    sq += post[n];
    mq += static_cast<long double>(post_first + n) * post[n];
  }
  const long double mm = m_main + static_cast<long double>(out.main_first) * s_main;
  // a1 sp + a2 sq = -s_main;  a1 mp + a2 mq = -mm.
  const long double det = sp * mq - sq * mp;
  const long double a1 = (-s_main * mq + sq * mm) / det;
  const long double a2 = (-sp * mm + s_main * mp) / det;
  out.pre_level = static_cast<double>(a1);
  out.post_level = static_cast<double>(a2);
  out.samples.assign(total, 0.0);
  for (std::size_t n = 0; n < pre.size(); ++n) out.samples[n] = static_cast<double>(a1 * pre[n]);
  for (std::size_t n = 0; n < main.size(); ++n) out.samples[out.main_first + n] += main[n];
  for (std::size_t n = 0; n < post.size(); ++n) out.samples[post_first + n] += static_cast<double>(a2 * post[n]);
  return out;
}

history_motion motion_of(const std::vector<double>& x, double rate) {
  const double h = 1.0 / rate;
  history_motion m;
  long double v = 0.0L, d = 0.0L;
  double peak_v = 0.0, peak_d = 0.0;
  const auto take = [&](long double vv, long double dd) {
    peak_v = std::max(peak_v, std::fabs(static_cast<double>(vv)));
    peak_d = std::max(peak_d, std::fabs(static_cast<double>(dd)));
  };
  // One step from a0 to a1: v(s) = v + a0 s + b s^2 / 2, d(s) = d + v s +
  // a0 s^2 / 2 + b s^3 / 6, b = (a1 - a0) / h.
  const auto step = [&](double a0, double a1) {
    const long double b = (static_cast<long double>(a1) - a0) / h;
    const auto vel = [&](long double s) { return v + a0 * s + b * s * s / 2.0L; };
    const auto dis = [&](long double s) { return d + v * s + a0 * s * s / 2.0L + b * s * s * s / 6.0L; };
    // The velocity's turning point: where the acceleration crosses 0.
    if ((a0 < 0.0 && a1 > 0.0) || (a0 > 0.0 && a1 < 0.0)) {
      const long double s = h * (a0 / (static_cast<long double>(a0) - a1));
      take(vel(s), dis(s));
    }
    // The displacement's turning points: where the velocity is 0.
    const long double qa = b / 2.0L, qb = a0, qc = v;
    if (qa != 0.0L) {
      const long double disc = qb * qb - 4.0L * qa * qc;
      if (disc >= 0.0L) {
        const long double r = std::sqrt(disc);
        const long double q = -0.5L * (qb + (qb >= 0.0L ? r : -r));
        for (long double s : {q / qa, q != 0.0L ? qc / q : -1.0L})
          if (s > 0.0L && s < h) take(vel(s), dis(s));
      }
    } else if (qb != 0.0L) {
      const long double s = -qc / qb;
      if (s > 0.0L && s < h) take(vel(s), dis(s));
    }
    const long double v1 = vel(h), d1 = dis(h);
    v = v1;
    d = d1;
    take(v, d);
  };
  double previous = 0.0;
  for (double a : x) {
    step(previous, a);
    previous = a;
  }
  step(previous, 0.0);
  m.end_velocity = static_cast<double>(v);
  m.end_displacement = static_cast<double>(d);
  m.peak_velocity = peak_v;
  m.peak_displacement = peak_d;
  return m;
}

}  // namespace ondrel::tools
