// Classical pulses (`pulse`) against closed forms written here: each
// kind's samples, peak, duration and velocity change; compensated pulses
// integrated here step by step (exactly, for straight lines between
// samples) to zero velocity and displacement; the half-sine's spectrum by
// `srs` against the closed-form undamped residual spectrum; and the
// command's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <algorithm>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/pulses.h"

namespace tools_test {
namespace {

constexpr double pi = std::numbers::pi;

struct kind_case {
  const char* kind;
  std::vector<std::string> extra;  // --rise, --fall
  // The ideal shape at t (0 <= t <= D), and the sum of the samples in
  // closed form, for amplitude A over N steps.
  double (*shape)(double A, double t, double D);
  double (*sum)(double A, double N);
  double peak_time;  // as a fraction of D
};

double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// Sum of the samples, compensated (Neumaier), so that it is not the
// rounding of the test that is measured.
long double careful_sum(const std::vector<double>& x) {
  long double s = 0.0L, c = 0.0L;
  for (double v : x) {
    const long double t = s + v;
    c += std::fabs(static_cast<double>(s)) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
    s = t;
  }
  return s + c;
}

std::vector<double> second_column(const std::string& text) {
  std::vector<double> x;
  for (const std::vector<double>& row : table_rows(text)) x.push_back(row.at(1));
  return x;
}

// Trapezoid of 12 ms at 10 kHz: rise 2 ms (20 steps), fall 3 ms (30).
const kind_case kinds[] = {
    {"half-sine", {}, [](double A, double t, double D) { return A * std::sin(pi * t / D); },
     [](double A, double N) { return A / std::tan(pi / (2.0 * N)); }, 0.5},
    {"haversine", {}, [](double A, double t, double D) { return A * (1.0 - std::cos(2.0 * pi * t / D)) / 2.0; },
     [](double A, double N) { return A * N / 2.0; }, 0.5},
    {"terminal-peak", {}, [](double A, double t, double D) { return A * t / D; },
     [](double A, double N) { return A * (N + 1.0) / 2.0; }, 1.0},
    {"initial-peak", {}, [](double A, double t, double D) { return A * (D - t) / D; },
     [](double A, double N) { return A * (N + 1.0) / 2.0; }, 0.0},
    {"trapezoid", {"--rise", "0.002", "--fall", "0.003"},
     [](double A, double t, double D) { return A * std::fmin(1.0, std::fmin(t / 0.002, (D - t) / 0.003)); },
     [](double A, double N) { return A * (N - 25.0); }, 1.0 / 6.0},
    {"rectangular", {}, [](double A, double, double) { return A; },
     [](double A, double N) { return A * (N + 1.0); }, 0.0},
    {"full-sine", {}, [](double A, double t, double D) { return A * std::sin(2.0 * pi * t / D); },
     [](double, double) { return 0.0; }, 0.25},
};

TEST(Pulse, EachKindsSamplesPeakDurationAndVelocityChange) {
  e2e::temp_folder dir;
  const double A = 7.5, D = 0.012, rate = 10000.0, N = 120.0, h = 1.0 / rate;
  for (const kind_case& k : kinds) {
    SCOPED_TRACE(k.kind);
    const std::string out = (dir / (std::string(k.kind) + ".txt")).string();
    std::vector<std::string> args = {"pulse", k.kind, "--amplitude", "7.5", "--duration", "0.012",
                                     "--rate", "10000", "-o", out};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    const tool_result r = run_tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<double>> rows = table_rows(e2e::read_file(out));
    ASSERT_EQ(rows.size(), 121u);
    std::vector<double> x;
    double peak = 0.0;
    std::size_t peak_at = 0;
    for (std::size_t n = 0; n < rows.size(); ++n) {
      EXPECT_EQ(rows[n][0], static_cast<double>(n) / rate);
      const double t = static_cast<double>(n) * h;
      EXPECT_NEAR(rows[n][1], k.shape(A, t, D), 1e-14 * A) << "sample " << n;
      x.push_back(rows[n][1]);
      if (std::fabs(rows[n][1]) > std::fabs(peak)) {
        peak = rows[n][1];
        peak_at = n;
      }
    }
    // The peak exactly A, at its sample; the pulse over exactly D.
    EXPECT_EQ(peak, A);
    EXPECT_EQ(peak_at, static_cast<std::size_t>(std::lround(k.peak_time * N)));
    EXPECT_EQ(rows.back()[0], D);
    // The velocity change of the history as written, h times the sum of the
    // samples, against the closed form; the summary says it in m/s.
    const long double sum = careful_sum(x);
    const double closed = k.sum(A, N);
    if (closed == 0.0) {
      EXPECT_LE(std::fabs(static_cast<double>(sum)), 1e-13 * A * N);
    } else {
      EXPECT_LE(std::fabs(static_cast<double>(sum) / closed - 1.0), 1e-9);
      const double printed = number_after(r.out, "velocity change of the pulse ");
      EXPECT_LE(std::fabs(printed / (closed * h * 9.80665) - 1.0), 1e-8) << r.out;
    }
  }
}

// Velocity and displacement of straight lines between samples, from rest,
// 0 one step before the first sample and after the last: each step
// integrated exactly (a linear acceleration), peaks taken at the samples.
struct motion {
  double v = 0, d = 0, peak_v = 0, peak_d = 0;
  double fine_v = 0, fine_d = 0;  // peaks at 64 points a step
};
motion integrate(const std::vector<double>& x, double h, bool fine = true) {
  motion m;
  long double v = 0, d = 0;
  double a0 = 0.0;
  const auto step = [&](double a1) {
    for (int j = 1; fine && j < 64; ++j) {
      const long double s = h * j / 64.0L, b = (static_cast<long double>(a1) - a0) / h;
      m.fine_v = std::fmax(m.fine_v, std::fabs(static_cast<double>(v + a0 * s + b * s * s / 2.0L)));
      m.fine_d = std::fmax(m.fine_d, std::fabs(static_cast<double>(d + v * s + a0 * s * s / 2.0L + b * s * s * s / 6.0L)));
    }
    d += h * v + h * h * (2.0L * a0 + a1) / 6.0L;
    v += h * (static_cast<long double>(a0) + a1) / 2.0L;
    a0 = a1;
    m.peak_v = std::fmax(m.peak_v, std::fabs(static_cast<double>(v)));
    m.peak_d = std::fmax(m.peak_d, std::fabs(static_cast<double>(d)));
    m.fine_v = std::fmax(m.fine_v, m.peak_v);
    m.fine_d = std::fmax(m.fine_d, m.peak_d);
  };
  for (double a : x) step(a);
  step(0.0);
  m.v = static_cast<double>(v);
  m.d = static_cast<double>(d);
  return m;
}

TEST(Pulse, CompensatedPulsesEndAtRest) {
  e2e::temp_folder dir;
  const double rate = 10000.0, h = 1.0 / rate;
  int i = 0;
  for (const kind_case& k : kinds) {
    for (const char* shape : {"half-sine", "rectangular"}) {
      for (const char* ratio : {"0.1", "0.3"}) {
        std::string trace = k.kind;
        trace.append(" ").append(shape).append(" ").append(ratio);
        SCOPED_TRACE(trace);
        std::string name = "c";
        name += std::to_string(i++);
        name += ".txt";
        const std::string out = (dir / name).string();
        std::vector<std::string> args = {"pulse", k.kind, "--amplitude", "-7.5", "--duration", "0.012",
                                         "--rate", "10000", "-o", out, "--compensated",
                                         "--compensation", shape, "--compensation-ratio", ratio};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        const tool_result r = run_tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> x = second_column(e2e::read_file(out));
        const motion m = integrate(x, h);
        EXPECT_LE(std::fabs(m.v), 1e-9 * m.peak_v) << m.v << " of " << m.peak_v;
        EXPECT_LE(std::fabs(m.d), 1e-9 * m.peak_d) << m.d << " of " << m.peak_d;
        // The summary's peaks (six digits), found inside steps too: those of
        // 64 points a step here.
        const double peak_v = number_after(r.out, "peak velocity ") / 9.80665;
        const double peak_d = number_after(r.out, "peak displacement ") / 9806.65;
        EXPECT_NEAR(peak_v / m.fine_v, 1.0, 1e-5) << r.out;
        EXPECT_NEAR(peak_d / m.fine_d, 1.0, 1e-5) << r.out;
        // The main pulse is there whole, from where the summary says.
        const double start = number_after(r.out, "main pulse from ");
        const std::size_t first = static_cast<std::size_t>(std::lround(start * rate));
        // (Where a compensating pulse meets it, both are 0 there.)
        for (std::size_t n = 0; n <= 120; ++n)
          EXPECT_NEAR(x.at(first + n), k.shape(-7.5, static_cast<double>(n) * h, 0.012), 1e-13) << n;
        // Compensating levels: the opposite sign for a pulse with a velocity
        // change, near R A (the rounding of their lengths moves them a little).
        const double pre = number_after(r.out, "pre-pulse "), post = number_after(r.out, "post-pulse ");
        if (std::string(k.kind) != "full-sine") {
          const double level = std::strtod(ratio, nullptr) * 7.5;
          EXPECT_NEAR(pre, level, 0.35 * level) << r.out;
          EXPECT_NEAR(post, level, 0.35 * level) << r.out;
        } else {
          EXPECT_LT(pre * post, 0.0) << r.out;
        }
      }
    }
  }
}

TEST(Pulse, CompensationOnRandomPulsesEndsAtRest) {
  // Odd and tiny step counts, every ratio up to 1, both shapes, either sign.
  std::mt19937 engine(11);
  std::uniform_int_distribution<int> kind(0, 6), steps(2, 3000), shape(0, 1);
  std::uniform_real_distribution<double> ratio(0.02, 1.0), amplitude(-200.0, 200.0);
  using ondrel::tools::pulse_kind;
  for (int i = 0; i < 300; ++i) {
    ondrel::tools::pulse_steps p;
    p.kind = static_cast<pulse_kind>(kind(engine));
    p.steps = static_cast<std::size_t>(steps(engine));
    p.amplitude = amplitude(engine);
    if (p.kind == pulse_kind::trapezoid) {
      p.rise = 1 + p.steps / 5;
      p.fall = 1 + p.steps / 3;
    }
    const double r = ratio(engine);
    SCOPED_TRACE(std::string(ondrel::tools::pulse_kind_name(p.kind)) + " N " + std::to_string(p.steps) + " ratio " +
                 std::to_string(r));
    const ondrel::tools::compensated_pulse c = ondrel::tools::compensate(p, r, shape(engine) == 1);
    const motion m = integrate(c.samples, 1e-4, false);
    EXPECT_LE(std::fabs(m.v), 1e-9 * m.peak_v);
    EXPECT_LE(std::fabs(m.d), 1e-9 * m.peak_d);
    // The main pulse is there, as its own samples.
    const std::vector<double> main = ondrel::tools::pulse_samples(p);
    for (std::size_t n = 0; n < main.size(); ++n) ASSERT_EQ(c.samples.at(c.main_first + n), main[n]) << n;
  }
}

TEST(Pulse, WavHoldsTheSamplesAsFloats) {
  // A WAV history is 32-bit floats, as every command writes one: each sample
  // the text's value rounded to a float.
  e2e::temp_folder dir;
  const std::string wav = (dir / "p.WAV").string(), txt = (dir / "p.txt").string();
  for (const std::string& out : {wav, txt}) {
    ASSERT_EQ(run_tool({"pulse", "haversine", "--amplitude", "3", "--duration", "0.0073", "--rate", "20000", "-o",
                        out, "--compensated", "--quiet"})
                  .status,
              0);
  }
  const std::vector<double> x = second_column(e2e::read_file(txt));
  const std::string bytes = e2e::read_file(wav);
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  ASSERT_EQ(bytes.size(), data + 8 + 4 * x.size());
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  for (std::size_t n = 0; n < x.size(); ++n) {
    float v;
    std::memcpy(&v, bytes.data() + data + 8 + 4 * n, 4);
    ASSERT_EQ(v, static_cast<float>(x[n])) << "sample " << n;
  }
}

// The undamped residual of a half-sine: A 2 w p |cos(w D / 2)| / |p^2 - w^2|.
double closed_residual(double A, double D, double fn) {
  const double w = 2.0 * pi * fn, p = pi / D;
  if (std::fabs(w - p) < 1e-9 * p) return A * pi / 2.0;
  return A * 2.0 * w * p * std::fabs(std::cos(w * D / 2.0)) / std::fabs(p * p - w * w);
}

TEST(Pulse, HalfSineResidualSpectrumIsTheClosedForm) {
  e2e::temp_folder dir;
  const std::string p = (dir / "hs.txt").string(), s = (dir / "srs.txt").string();
  const double A = 10.0, D = 0.011, rate = 200000.0;
  ASSERT_EQ(run_tool({"pulse", "half-sine", "--amplitude", "10", "--duration", "0.011", "--rate", "200000", "-o", p,
                      "--quiet"})
                .status,
            0);
  ASSERT_EQ(run_tool({"srs", p, "-o", s, "--zeta", "1e-8", "--from", "5", "--to", "5000", "--per-octave", "24",
                      "--quiet"})
                .status,
            0);
  const std::vector<double> x = second_column(e2e::read_file(p));
  const std::vector<std::vector<double>> rows = table_rows(e2e::read_file(s));
  ASSERT_GT(rows.size(), 200u);
  double worst_ideal = 0.0, worst_sampled = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::vector<double>& row = rows[k];
    // The natural frequency itself, not its seven digits in the table: the
    // residual changes by 0.5 G a hertz here.
    const double fn = 5.0 * std::exp2(static_cast<double>(k) / 24.0), residual = std::fmax(row[3], row[4]);
    ASSERT_NEAR(fn, row[0], 1e-6 * fn);
    // The ideal pulse: the sampled one departs by O((pi / N)^2) of A.
    worst_ideal = std::fmax(worst_ideal, std::fabs(residual - closed_residual(A, D, fn)) / A);
    // The straight lines through the samples: h sinc^2 times the samples'
    // transform, written here.
    const double w = 2.0 * pi * fn, h = 1.0 / rate;
    std::complex<long double> sum = 0;
    for (std::size_t n = 0; n < x.size(); ++n) sum += static_cast<long double>(x[n]) * std::polar(1.0L, static_cast<long double>(w * h) * n);
    const double sinc = std::sin(w * h / 2.0) / (w * h / 2.0);
    const double exact = w * h * sinc * sinc * static_cast<double>(std::abs(sum));
    worst_sampled = std::fmax(worst_sampled, std::fabs(residual - exact) / A);
  }
  EXPECT_LT(worst_ideal, 1e-5);
  // The table's seven digits are the limit here.
  EXPECT_LT(worst_sampled, 1e-6);
}

TEST(Pulse, RefusesBadInputWithOneLineAndNoOutput) {
  e2e::temp_folder dir;
  const std::string out = (dir / "p.txt").string();
  const std::vector<std::string> base = {"pulse", "half-sine", "--amplitude", "10", "--duration", "0.011",
                                         "--rate", "10000", "-o", out};
  struct bad {
    const char* what;
    std::vector<std::string> args;  // replace or add to base
    bool replace;
  };
  const bad cases[] = {
      {"unknown kind", {"pulse", "square", "--amplitude", "1", "--duration", "0.01", "--rate", "1000", "-o", out}, true},
      {"no kind", {"pulse", "--amplitude", "1", "--duration", "0.01", "--rate", "1000", "-o", out}, true},
      {"no amplitude", {"pulse", "half-sine", "--duration", "0.01", "--rate", "1000", "-o", out}, true},
      {"zero amplitude", {"--amplitude", "0"}, false},
      {"negative duration", {"--duration", "-0.01"}, false},
      {"duration not whole steps", {"--duration", "0.01105"}, false},
      {"one step", {"--duration", "0.0001"}, false},
      {"zero rate", {"--rate", "0"}, false},
      {"rise for a half-sine", {"--rise", "0.001", "--fall", "0.001"}, false},
      {"trapezoid without fall",
       {"pulse", "trapezoid", "--amplitude", "1", "--duration", "0.01", "--rate", "1000", "-o", out, "--rise", "0.002"},
       true},
      {"rise and fall longer than the pulse",
       {"pulse", "trapezoid", "--amplitude", "1", "--duration", "0.01", "--rate", "1000", "-o", out, "--rise",
        "0.006", "--fall", "0.005"},
       true},
      {"ratio without --compensated", {"--compensation-ratio", "0.2"}, false},
      {"ratio above 1", {"--compensated", "--compensation-ratio", "1.5"}, false},
      {"ratio 0", {"--compensated", "--compensation-ratio", "0"}, false},
      {"unknown compensation", {"--compensated", "--compensation", "triangle"}, false},
      {"WAV at a fractional rate",
       {"pulse", "half-sine", "--amplitude", "1", "--duration", "0.01", "--rate", "1000.5", "-o",
        (dir / "p.wav").string()},
       true},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.replace ? c.args : base;
    if (!c.replace) {
      // Options given twice: the second replaces the first in `base`.
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        bool replaced = false;
        for (std::size_t j = 0; j + 1 < args.size() && i + 1 < c.args.size() && c.args[i].rfind("--", 0) == 0; ++j) {
          if (args[j] == c.args[i] && c.args[i + 1].rfind("--", 0) != 0) {
            args[j + 1] = c.args[i + 1];
            replaced = true;
          }
        }
        if (replaced) {
          ++i;
        } else {
          args.push_back(c.args[i]);
        }
      }
    }
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(e2e::fs::exists(out)) << r.err;
    EXPECT_FALSE(e2e::fs::exists(dir / "p.wav"));
  }
}

}  // namespace
}  // namespace tools_test
