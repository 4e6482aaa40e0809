// Random vibration against independent references: SciPy's Welch estimate,
// Parseval's theorem and a sine's known power for `psd`; closed-form
// integrals of breakpoint profiles; a fine-grid integration written here of
// |T|^2 P for `vrs` and `psd-response`; the closed form of a flat density's
// response for Miles' estimate; and the command line's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <sstream>

#include "tool_runner.h"
#include "wav_writer.h"
#include "tools/analysis/psd.h"
#include "tools/analysis/random_vibration.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"

namespace tools_test {
namespace {

using ondrel::tools::psd_profile;

std::vector<double> white_noise(std::size_t n, double sigma, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal(0.0, sigma);
  std::vector<double> x(n);
  for (double& v : x) v = normal(engine);
  return x;
}

// Rows "a b" of a two-column table, '#' lines skipped.
std::vector<std::pair<double, double>> two_columns(const std::string& text) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double a = 0, b = 0;
    fields >> a >> b;
    rows.emplace_back(a, b);
  }
  return rows;
}

// The first line of a file.
std::string header_of(const path& file) {
  const std::string text = e2e::read_file(file);
  return text.substr(0, text.find('\n'));
}

// A number that follows `key` in `text` ("GRMS = " -> 7.81985).
double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The GRMS of a two-column table's rows, written here apart from the
// program's: each segment's power law P = p1 (f/f1)^b integrates to
// (p2 f2 - p1 f1) / (b + 1), or p1 f1 ln(f2/f1) at b = -1; a straight line
// from 0 Hz or a zero density.
double log_log_grms(const std::string& table) {
  const auto rows = two_columns(table);
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const auto [f1, p1] = rows[i];
    const auto [f2, p2] = rows[i + 1];
    if (f1 > 0 && p1 > 0 && p2 > 0) {
      const double b = std::log(p2 / p1) / std::log(f2 / f1);
      sum += std::fabs(b + 1) < 1e-9 ? p1 * f1 * std::log(f2 / f1) : (p2 * f2 - p1 * f1) / (b + 1);
    } else {
      sum += (p1 + p2) / 2 * (f2 - f1);
    }
  }
  return std::sqrt(sum);
}

// The word after `key` in `text` ("input GRMS = " -> "6.05818"), to hold
// the figures that two commands print to the same text.
std::string word_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "(no " + key + ")";
  const std::size_t from = at + key.size();
  return text.substr(from, text.find_first_of(" ;,\n<", from) - from);
}

// --- psd ------------------------------------------------------------------

struct welch_case {
  const char* what;
  std::vector<double> samples;
  double sample_rate, df, overlap;
  const char* window;
  const char* detrend;
};

TEST(Psd, MatchesScipyWelchOnEveryRow) {
  if (!have_scipy()) GTEST_SKIP() << "/usr/bin/python3 with NumPy and SciPy is missing (python3-scipy)";
  std::vector<double> sines(9001);
  for (std::size_t i = 0; i < sines.size(); ++i) {
    const double t = static_cast<double>(i) / 1000.0;
    // An offset, a sine between bins and one near the Nyquist frequency
    // (2.2 samples a cycle).
    sines[i] = 3.0 + 2.0 * std::sin(2 * std::numbers::pi * 37.3 * t) +
               0.5 * std::cos(2 * std::numbers::pi * 454.5 * t + 0.3);
  }
  std::vector<double> drifting = white_noise(20000, 1.5, 7);
  for (std::size_t i = 0; i < drifting.size(); ++i) drifting[i] += 1e-3 * static_cast<double>(i);

  const welch_case cases[] = {
      {"noise, hann, mean removed, half overlap", white_noise(40000, 2.0, 1), 2000.0, 1.0, 0.5,
       "hann", "mean"},
      {"noise, rect, no overlap, mean kept", white_noise(40000, 2.0, 2), 2000.0, 4.0, 0.0, "rect",
       "none"},
      {"sines with an offset, hann, mean kept", sines, 1000.0, 2.0, 0.5, "hann", "none"},
      {"sines with an offset, rect, mean removed", sines, 1000.0, 2.0, 0.0, "rect", "mean"},
      {"odd length and odd segment (1001 samples)", white_noise(12345, 1.0, 3), 1001.0, 1.0, 0.5,
       "hann", "mean"},
      {"drifting noise, odd segment, rect, no overlap", drifting, 20000.0, 20000.0 / 777.0, 0.0,
       "rect", "mean"},
      {"one segment exactly", white_noise(512, 1.0, 4), 512.0, 1.0, 0.5, "hann", "mean"},
      {"overlap 0.75 (floor of 0.75 x 333)", white_noise(5000, 1.0, 5), 333.0, 1.0, 0.75, "hann",
       "mean"},
  };

  e2e::temp_folder dir;
  std::vector<std::string> python_args;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const welch_case& c = cases[i];
    const std::string history = (dir / ("h" + std::to_string(i) + ".txt")).string();
    e2e::write_file(history, history_lines(c.samples, c.sample_rate));
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", c.df);
    const std::string df = text;
    std::snprintf(text, sizeof text, "%.17g", c.overlap);
    const tool_result r = run_tool({"psd", history, "-o", (dir / ("p" + std::to_string(i))).string(),
                                    "--df", df, "--overlap", text, "--window", c.window,
                                    "--detrend", c.detrend});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    // Segments as SciPy counts them, and the samples after the last.
    const std::size_t n = static_cast<std::size_t>(std::lround(c.sample_rate / c.df));
    const std::size_t shared = static_cast<std::size_t>(std::floor(c.overlap * static_cast<double>(n)));
    const std::size_t segments = (c.samples.size() - shared) / (n - shared);
    const std::size_t unused = c.samples.size() - ((segments - 1) * (n - shared) + n);
    const std::string said = std::to_string(segments) + (segments == 1 ? " segment of " : " segments of ") +
                             std::to_string(n) + " samples";
    EXPECT_NE(r.out.find("; " + said + ", df = "), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(r.out.find("the last " + std::to_string(unused) +
                         (unused == 1 ? " sample is" : " samples are") + " in no segment") !=
                  std::string::npos,
              unused > 0)
        << c.what << ": " << r.out;
    std::snprintf(text, sizeof text, "%.17g", c.sample_rate);
    for (const std::string& a : {history, std::string(text), df, std::to_string(c.overlap),
                                 std::string(c.window), std::string(c.detrend),
                                 (dir / ("s" + std::to_string(i))).string()}) {
      python_args.push_back(a);
    }
  }
  // SciPy's own segment count and overlap from the same rules: round(fs/df)
  // samples, floor(F x segment) shared.
  const tool_result py = run_python(R"(
import sys, math, numpy as np
from scipy.signal import welch
a = sys.argv[1:]
for i in range(0, len(a), 7):
    hist, fs, df, ov, window, detrend, out = a[i:i+7]
    x = np.loadtxt(hist)[:, 1]
    fs = float(fs); n = int(round(fs / float(df)))
    f, p = welch(x, fs, window={'hann': 'hann', 'rect': 'boxcar'}[window], nperseg=n,
                 noverlap=int(math.floor(float(ov) * n)),
                 detrend='constant' if detrend == 'mean' else False, scaling='density')
    np.savetxt(out, np.c_[f, p], fmt='%.17g')
)", python_args);
  ASSERT_EQ(py.status, 0) << py.err;

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto ours = two_columns(e2e::read_file(dir / ("p" + std::to_string(i))));
    const auto scipy = two_columns(e2e::read_file(dir / ("s" + std::to_string(i))));
    ASSERT_EQ(ours.size(), scipy.size());
    double largest = 0.0;
    for (const auto& row : scipy) largest = std::max(largest, row.second);
    for (std::size_t k = 0; k < ours.size(); ++k) {
      EXPECT_NEAR(ours[k].first, scipy[k].first, 1e-12 * scipy.back().first) << "row " << k;
      // 1e-9 of the row; rows that are rounding noise in both (the mean row
      // of a rect window with the mean removed) to 1e-13 of the largest.
      EXPECT_NEAR(ours[k].second, scipy[k].second, 1e-9 * scipy[k].second + 1e-13 * largest)
          << "row " << k << " at " << scipy[k].first << " Hz";
    }
  }
}

// The estimate does not depend on how the record is fed: any blocks give the
// same rows to the last bit, as a long record read piece by piece must.
TEST(Psd, BlocksOfAnySizeGiveTheSameEstimate) {
  const std::vector<double> x = white_noise(50000, 1.0, 11);
  for (const auto& [segment, overlap] : std::vector<std::pair<std::size_t, std::size_t>>{
           {1000, 500}, {1000, 0}, {777, 700}, {64, 63}}) {
    SCOPED_TRACE("segment " + std::to_string(segment) + ", overlap " + std::to_string(overlap));
    ondrel::tools::welch_settings s;
    s.sample_rate = 1000.0;
    s.segment = segment;
    s.overlap = overlap;
    ondrel::tools::welch_psd whole(s), pieces(s);
    whole.feed(x.data(), x.size());
    std::mt19937 engine(segment);
    std::uniform_int_distribution<std::size_t> size(0, 2 * segment);
    for (std::size_t at = 0; at < x.size();) {
      const std::size_t n = std::min(size(engine), x.size() - at);
      pieces.feed(x.data() + at, n);
      at += n;
    }
    EXPECT_EQ(pieces.segments(), (x.size() - overlap) / (segment - overlap));
    EXPECT_EQ(pieces.segments(), whole.segments());
    EXPECT_EQ(pieces.density(), whole.density());
  }
}

// Parseval: df x the sum of the rows is the segments' mean square.  With a
// rect window, no overlap, the mean kept and segments that tile the record,
// that is the record's mean square exactly; with hann and half overlap it is
// so on average for noise (the density scaling divides by the window's
// power), within the scatter of the estimate.
TEST(Psd, TotalPowerIsTheMeanSquare) {
  struct parseval_case {
    const char* what;
    std::size_t samples, segment, overlap;
    ondrel::tools::psd_window window;
    double tolerance;  // relative, on the mean square
  } cases[] = {
      {"rect, tiled, even segment", 64000, 1000, 0, ondrel::tools::psd_window::rect, 1e-12},
      {"rect, tiled, odd segment", 63 * 999, 999, 0, ondrel::tools::psd_window::rect, 1e-12},
      {"hann, half overlap, long noise", 400000, 1000, 500, ondrel::tools::psd_window::hann, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> x = white_noise(c.samples, 3.0, 21);
    double mean_square = 0.0;
    for (double v : x) mean_square += v * v;
    mean_square /= static_cast<double>(x.size());
    ondrel::tools::welch_settings s;
    s.sample_rate = 5000.0;
    s.segment = c.segment;
    s.overlap = c.overlap;
    s.window = c.window;
    s.remove_mean = false;
    ondrel::tools::welch_psd estimate(s);
    estimate.feed(x.data(), x.size());
    double total = 0.0;
    for (double p : estimate.density()) total += p * estimate.resolution();
    EXPECT_NEAR(total, mean_square, c.tolerance * mean_square);
  }
}

// A sine of amplitude A puts A^2 / 2 in the rows around its frequency, on a
// bin or between bins, at high and low frequencies.
TEST(Psd, SineGivesItsPowerInABand) {
  struct sine_case {
    double amplitude, frequency, sample_rate;
    const char* window;
    double df;
  } cases[] = {
      {1.0, 50.0, 1000.0, "rect", 1.0},     // on a bin: all in one row
      {5.0, 123.37, 2000.0, "hann", 1.0},   // between bins
      {0.2, 8000.4, 20000.0, "hann", 5.0},  // 2.5 samples a cycle
      {3.0, 2.5, 100.0, "hann", 0.25},      // low frequency, long segments
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("A = " + std::to_string(c.amplitude) + " G at " + std::to_string(c.frequency) +
                 " Hz, " + c.window);
    const std::size_t n = static_cast<std::size_t>(c.sample_rate / c.df) * 20;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = c.amplitude *
             std::sin(2 * std::numbers::pi * c.frequency * static_cast<double>(i) / c.sample_rate + 0.4);
    }
    e2e::temp_folder dir;
    e2e::write_file(dir / "h.txt", history_lines(x, c.sample_rate));
    const tool_result r = run_tool({"psd", (dir / "h.txt").string(), "-o", (dir / "p.txt").string(),
                                    "--df", std::to_string(c.df), "--window", c.window});
    ASSERT_EQ(r.status, 0) << r.err;
    double band = 0.0, total = 0.0;
    for (const auto& [f, p] : two_columns(e2e::read_file(dir / "p.txt"))) {
      total += p * c.df;
      if (std::fabs(f - c.frequency) <= 6 * c.df) band += p * c.df;
    }
    const double expected = c.amplitude * c.amplitude / 2.0;
    EXPECT_NEAR(band, expected, 1e-3 * expected);
    EXPECT_NEAR(total, expected, 1e-3 * expected);
    const std::string header = header_of(dir / "p.txt");
    EXPECT_NEAR(number_after(header, "Welch sum = "), std::sqrt(total), 1e-5 * std::sqrt(total));
    EXPECT_NEAR(number_after(header, "GRMS = "), log_log_grms(e2e::read_file(dir / "p.txt")), 1e-5 * std::sqrt(total));
  }
}

// --- PSD tables: GRMS -----------------------------------------------------

TEST(PsdTable, GrmsIsTheExactIntegralOfTheCurve) {
  // Densities a dB/octave slope reaches: P2 = P1 10^(m log2(f2/f1) / 10).
  const auto slope = [](double p1, double f1, double f2, double db_per_octave) {
    return p1 * std::pow(10.0, db_per_octave * std::log2(f2 / f1) / 10.0);
  };
  // Simpson's rule on a fine grid in ln f of the dB/octave form of a segment.
  const auto simpson_db = [](double p1, double f1, double f2, double db_per_octave) {
    const int n = 200000;
    const double h = std::log(f2 / f1) / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
      const double f = f1 * std::exp(i * h);
      const double value = p1 * std::pow(10.0, db_per_octave * std::log2(f / f1) / 10.0) * f;
      sum += value * (i == 0 || i == n ? 1.0 : i % 2 == 1 ? 4.0 : 2.0);
    }
    return sum * h / 3.0;
  };
  struct grms_case {
    const char* what;
    std::vector<double> f, p;
    bool linear;
    double mean_square;
    double tolerance;
  };
  const double p80 = slope(0.01, 20, 80, 3.0), p2000 = slope(p80, 350, 2000, -3.0);
  const grms_case cases[] = {
      {"flat", {20, 2000}, {0.04, 0.04}, false, 0.04 * 1980, 1e-13},
      {"f^2 (+6.02 dB/octave)", {20, 40}, {0.01, 0.04}, false, 0.01 / 400 * (40.0 * 40 * 40 - 20.0 * 20 * 20) / 3, 1e-12},
      {"1/f (slope -1 on log-log)", {100, 1000}, {0.1, 0.01}, false, 10.0 * std::log(10.0), 1e-13},
      {"1/f^2", {50, 100}, {0.4, 0.1}, false, 1000.0 * (1.0 / 50 - 1.0 / 100), 1e-12},
      {"+3, flat, -3 dB/octave", {20, 80, 350, 2000}, {0.01, p80, p80, p2000}, false,
       simpson_db(0.01, 20, 80, 3.0) + p80 * 270 + simpson_db(p80, 350, 2000, -3.0), 1e-9},
      {"-12 dB/octave over 7 octaves", {10, 1280}, {1.0, slope(1.0, 10, 1280, -12.0)}, false,
       simpson_db(1.0, 10, 1280, -12.0), 1e-9},
      {"from a zero density: straight lines", {0, 10, 20}, {0.0, 0.5, 0.5}, false, 2.5 + 5.0, 1e-13},
      {"linear axes asked", {20, 40}, {0.01, 0.04}, true, 0.025 * 20, 1e-13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const psd_profile profile(c.f, c.p, c.linear);
    EXPECT_NEAR(profile.mean_square(), c.mean_square, c.tolerance * c.mean_square);
    // The one function every command and picture takes a table's GRMS from.
    EXPECT_EQ(ondrel::tools::table_mean_square(c.f, c.p, c.linear), profile.mean_square());
    EXPECT_NEAR(ondrel::tools::table_grms(c.f, c.p, c.linear), std::sqrt(c.mean_square),
                c.tolerance * std::sqrt(c.mean_square));
  }
}

// --- vrs and psd-response -------------------------------------------------

// |T|^2 of the base-excited system, written here in double.
double transfer_power_reference(double f, double fn, double zeta) {
  const double r = f / fn, a = 2 * zeta * r, b = 1 - r * r;
  return (1 + a * a) / (b * b + a * a);
}

// The log-log interpolation, written here as a straight line between the
// logarithms; straight in linear axes where a density is zero.
double density_reference(const std::vector<double>& F, const std::vector<double>& P, double f,
                         bool linear = false) {
  if (f < F.front() || f > F.back()) return 0.0;
  std::size_t s = 0;
  while (s + 2 < F.size() && f > F[s + 1]) ++s;
  const double t = (f - F[s]) / (F[s + 1] - F[s]);
  if (!linear && P[s] > 0 && P[s + 1] > 0 && F[s] > 0) {
    const double u = std::log(f / F[s]) / std::log(F[s + 1] / F[s]);
    return std::exp(std::log(P[s]) + u * (std::log(P[s + 1]) - std::log(P[s])));
  }
  return P[s] + t * (P[s + 1] - P[s]);
}

// The response's mean square by Simpson's rule in ln f on each of the
// table's segments, with `per_segment` intervals: the resonance, however
// narrow, is crossed by hundreds of points.
// A segment from 0 Hz is integrated in f, on a grid as fine.
double response_reference(const std::vector<double>& F, const std::vector<double>& P, double fn,
                          double zeta, int per_segment = 200000, bool linear = false) {
  double total = 0.0;
  for (std::size_t s = 0; s + 1 < F.size(); ++s) {
    const bool from_zero = F[s] == 0.0;
    const double h = from_zero ? F[s + 1] / per_segment : std::log(F[s + 1] / F[s]) / per_segment;
    double sum = 0.0;
    for (int i = 0; i <= per_segment; ++i) {
      const double f = i == per_segment ? F[s + 1] : from_zero ? i * h : F[s] * std::exp(i * h);
      const double v = density_reference(F, P, f, linear) * transfer_power_reference(f, fn, zeta) *
                       (from_zero ? 1.0 : f);
      sum += v * (i == 0 || i == per_segment ? 1.0 : i % 2 == 1 ? 4.0 : 2.0);
    }
    total += sum * h / 3.0;
  }
  return total;
}

const std::vector<double> profile_f{20, 80, 350, 2000};
const std::vector<double> profile_p{0.01, 0.04, 0.04, 0.007};

TEST(Vrs, ResponseMatchesAFineGridIntegralAcrossTheRange) {
  // A table of three rows, coarse around every resonance; a rough one of
  // 400 rows like a measured estimate, from 0 Hz, with a zero density among
  // them (straight lines in linear axes next to it); and the profile with
  // straight lines in linear axes throughout.
  const std::vector<double> coarse_f{10, 1000, 3000}, coarse_p{0.001, 0.1, 0.02};
  const std::vector<double> narrow_f{90, 105}, narrow_p{0.02, 0.03};
  std::vector<double> rough_f{0.0}, rough_p{0.0005};
  std::mt19937_64 engine(99);
  std::lognormal_distribution<double> jitter(0.0, 0.4);
  for (int i = 0; i < 399; ++i) {
    rough_f.push_back(5.0 * std::pow(1.015, i));
    rough_p.push_back(i == 200 ? 0.0 : 0.01 * jitter(engine));
  }
  struct table {
    const char* what;
    const std::vector<double>& f;
    const std::vector<double>& p;
    bool linear;
    int per_segment;  // of the reference
  } tables[] = {{"4-row profile", profile_f, profile_p, false, 50000},
                {"3-row coarse", coarse_f, coarse_p, false, 50000},
                {"400-row rough", rough_f, rough_p, false, 1000},
                {"4-row profile, linear", profile_f, profile_p, true, 50000},
                {"2 rows within a quarter octave: a single piece", narrow_f, narrow_p, false, 50000}};
  for (const table& t : tables) {
    const psd_profile profile(t.f, t.p, t.linear);
    // Inside, at a row, at both edges, just inside and outside them, far
    // outside.
    const double low = t.f.front() > 0 ? t.f.front() : t.f[1];  // fn above 0 Hz
    for (double fn : {low, low * 1.01, 57.3, t.f[1], 700.0, t.f.back() * 0.995,
                      t.f.back(), t.f.back() * 1.02, 3.0, 20000.0}) {
      for (double q : {2.0, 5.0, 10.0, 25.0, 50.0}) {
        SCOPED_TRACE(std::string(t.what) + ": fn = " + std::to_string(fn) + " Hz, Q = " +
                     std::to_string(q));
        const double zeta = 1 / (2 * q);
        const double expected = response_reference(t.f, t.p, fn, zeta, t.per_segment, t.linear);
        EXPECT_NEAR(profile.response_mean_square(fn, zeta), expected, 1e-4 * expected);
      }
    }
  }
}

// The response's mean square by SciPy's adaptive quadrature (quad) of
// P(f) |T(f)|^2 in ln f with |T|^2 in double, each segment cut at the
// resonance and its half-power band and into stretches of 1 in ln f; the
// integrand divided by the table's largest P f and the result given as its
// natural logarithm, so that densities of 1e-300 or 1e308 neither underflow
// nor overflow on the way.  Arguments: a file of the table, then
// "fn zeta" pairs; prints ln(mean square) for each.
constexpr const char* quadrature_reference = R"(
import sys, math
from scipy.integrate import quad
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
linear = sys.argv[2] == 'linear'
F = [r[0] for r in rows]; P = [r[1] for r in rows]
top = max(math.log(max(P[i], P[i+1])) + math.log(F[i+1]) for i in range(len(F)-1) if max(P[i], P[i+1]) > 0)
def gain(r, z):
    if r <= 1:
        a = 2*z*r; b = 1 - r*r; return (1 + a*a)/(b*b + a*a)
    s = 1/r; s2 = s*s; c = 1 - s2
    return (s2*s2 + 4*z*z*s2)/(c*c + 4*z*z*s2)
def scaled(p):  # p e^-top
    return math.exp(math.log(p) - top) if p > 0 else 0.0
a = sys.argv[3:]
for k in range(0, len(a), 2):
    fn = float(a[k]); z = float(a[k+1]); ln_fn = math.log(fn)
    total = 0.0
    for i in range(len(F) - 1):
        f1, f2, p1, p2 = F[i], F[i+1], P[i], P[i+1]
        if f1 == 0:
            h = lambda f: (scaled(p1) + (scaled(p2) - scaled(p1))*f/f2)*gain(f/fn, z)
            cuts = sorted({0.0, f2} | {fn*c for c in (0.5, 1 - z, 1, 1 + z) if 0 < fn*c < f2})
            total += sum(quad(h, cuts[j], cuts[j+1], epsabs=0, epsrel=1e-13, limit=500)[0] for j in range(len(cuts)-1))
            continue
        l1, l2 = math.log(f1), math.log(f2)
        if not linear and p1 > 0 and p2 > 0:
            b = (math.log(p2) - math.log(p1))/(l2 - l1)
            h = lambda u: math.exp(math.log(p1) + l1 + (b + 1)*(u - l1) - top)*gain(math.exp(u - ln_fn), z)
        else:
            h = lambda u: (scaled(p1) + (scaled(p2) - scaled(p1))*(math.exp(u) - f1)/(f2 - f1))*math.exp(u)*gain(math.exp(u - ln_fn), z)
        cuts = {l1, l2}
        for c in (0.0, z, -z, 4*z, -4*z, 16*z, -16*z):
            if l1 < ln_fn + c < l2: cuts.add(ln_fn + c)
        n = int(math.ceil(l2 - l1))
        cuts |= {l1 + (l2 - l1)*j/n for j in range(1, n)}
        cuts = sorted(cuts)
        total += sum(quad(h, cuts[j], cuts[j+1], epsabs=0, epsrel=1e-13, limit=500)[0] for j in range(len(cuts)-1))
    print(repr(math.log(total) + top))
)";

struct wide_table {
  const char* what;
  std::vector<double> f, p;
  bool linear = false;
};

// Steep, wide and single-segment profiles, densities from 1e-300 to 1e308,
// frequencies over 12 decades: within 1e-6 of the adaptive quadrature
// (the transfer function's 32-bit roundings are a few 1e-7 of it; the
// integration's own error is bounded to 1e-7), at natural frequencies at
// the edges, inside and outside, and never a value that is not finite.
TEST(Vrs, ResponseMatchesAnAdaptiveQuadratureOnSteepAndWideProfiles) {
  if (!have_scipy()) GTEST_SKIP() << "/usr/bin/python3 with NumPy and SciPy is missing (python3-scipy)";
  const wide_table tables[] = {
      {"a steep rise, one segment (+3 on log-log over 4 decades)", {5, 50000}, {1e-12, 1}},
      {"flat from 0.001 Hz to 1 MHz", {0.001, 1e6}, {1, 1}},
      {"five slopes over 12 decades", {0.001, 0.1, 10, 1e4, 1e6}, {1e-6, 1e-2, 1, 1e-4, 1e-10}},
      {"a steep fall (-20 decades over 3)", {10, 10000}, {1, 1e-20}},
      {"1e-300 to 1e300 within a decade", {10, 100}, {1e-300, 1e300}},
      {"1e-300 to 1e300 over 9 decades", {0.001, 1e6}, {1e-300, 1e300}},
      {"1e-300 throughout", {0.001, 1e6}, {1e-300, 1e-300}},
      {"1e308: a mean square beyond a double", {20, 2000}, {1e308, 1e308}},
      {"the profile", profile_f, profile_p},
      {"from 0 Hz, a zero among the rows", {0, 5, 50, 100, 1000}, {0.001, 0.01, 0, 0.02, 0.02}},
      {"2 rows within a quarter octave", {90, 105}, {0.02, 0.03}},
      {"the profile on linear axes", profile_f, profile_p, true},
  };
  e2e::temp_folder dir;
  for (const wide_table& t : tables) {
    SCOPED_TRACE(t.what);
    std::string rows;
    char text[64];
    for (std::size_t i = 0; i < t.f.size(); ++i) {
      std::snprintf(text, sizeof text, "%.17g %.17g\n", t.f[i], t.p[i]);
      rows += text;
    }
    e2e::write_file(dir / "table.txt", rows);
    const psd_profile profile(t.f, t.p, t.linear);
    const double low = t.f.front() > 0 ? t.f.front() : t.f[1], high = t.f.back();
    std::vector<std::pair<double, double>> points;  // fn, zeta
    for (const double fn : {low, low * 1.001, std::sqrt(low * high), t.f[t.f.size() / 2], high * 0.999, high,
                            low / 10, high * 10}) {
      for (const double q : {2.0, 10.0, 50.0}) points.emplace_back(fn, 1 / (2 * q));
    }
    std::vector<std::string> args{(dir / "table.txt").string(), t.linear ? "linear" : "log"};
    for (const auto& [fn, zeta] : points) {
      std::snprintf(text, sizeof text, "%.17g", fn);
      args.push_back(text);
      std::snprintf(text, sizeof text, "%.17g", zeta);
      args.push_back(text);
    }
    const tool_result py = run_python(quadrature_reference, args);
    ASSERT_EQ(py.status, 0) << py.err;
    std::istringstream expected(py.out);
    for (const auto& [fn, zeta] : points) {
      double log_expected = 0.0;
      ASSERT_TRUE(expected >> log_expected);
      const ondrel::tools::wide_value ours = profile.response_mean_square_wide(fn, zeta);
      ASSERT_GT(ours.scaled, 0.0) << "fn = " << fn << ", zeta = " << zeta;
      const double log_ours = std::log(ours.scaled) + static_cast<double>(ours.exponent) * std::log(2.0);
      EXPECT_NEAR(log_ours, log_expected, 1e-6) << "fn = " << fn << " Hz, Q = " << 1 / (2 * zeta);
    }
  }
}

// On a flat density from fn/1000 to 1000 fn the response's mean square is
// the integral over all frequencies, P0 fn pi (1 + 4 zeta^2) / (4 zeta): Miles'
// estimate leaves out the factor 1 + 4 zeta^2, its known error.
TEST(Vrs, MilesIsTheFlatDensityResponseWithoutTheDampingTerm) {
  for (double q : {2.0, 10.0, 50.0}) {
    for (double fn : {1.0, 150.0, 8000.0}) {
      SCOPED_TRACE("Q = " + std::to_string(q) + ", fn = " + std::to_string(fn));
      const double zeta = 1 / (2 * q), p0 = 0.02;
      const psd_profile flat({fn / 1000, fn * 1000}, {p0, p0});
      const double exact = p0 * fn * std::numbers::pi * (1 + 4 * zeta * zeta) / (4 * zeta);
      const double response = std::sqrt(flat.response_mean_square(fn, zeta));
      EXPECT_NEAR(response, std::sqrt(exact), 1e-3 * std::sqrt(exact));
      const double miles = ondrel::tools::miles_grms(fn, zeta, flat.at(fn));
      EXPECT_NEAR(miles * std::sqrt(1 + 4 * zeta * zeta), response, 1e-3 * response);
    }
  }
}

TEST(Vrs, TableHoldsResponseMilesAndExpectedPeaks) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt",
                  "# a profile\nfrequency_hz,psd\n20, 0.01\n80, 0.04\r\n350, 0.04\n2000, 0.007\n");
  const std::string in = (dir / "profile.txt").string();
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "--duration 0.05" : "3 GRMS");
    std::vector<std::string> args{"vrs", in, "-o", (dir / "vrs.txt").string(), "--from", "10",
                                  "--to", "4000", "--per-octave", "3", "--q", "25"};
    if (timed) args.insert(args.end(), {"--duration", "0.05"});
    const tool_result r = run_tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // fn T below 1.335 (fn below 26.7 Hz) has no expected peak.
    EXPECT_EQ(r.err.empty(), !timed) << r.err;
    const std::string text = e2e::read_file(dir / "vrs.txt");
    EXPECT_NEAR(number_after(text, "Q = "), 25.0, 1e-9);
    EXPECT_NEAR(number_after(text, "input GRMS = "), psd_profile(profile_f, profile_p).grms(), 1e-5);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    int i = 0;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string fn_text, grms_text, miles_text, peak_text;
      fields >> fn_text >> grms_text >> miles_text >> peak_text;
      const double fn = 10 * std::exp2(i++ / 3.0);
      SCOPED_TRACE(line);
      EXPECT_NEAR(std::stod(fn_text), fn, 1e-6 * fn);
      const double zeta = 1 / 50.0;
      const double grms = std::sqrt(response_reference(profile_f, profile_p, fn, zeta, 50000));
      EXPECT_NEAR(std::stod(grms_text), grms, 1e-4 * grms);
      if (fn < 20 || fn > 2000) {
        EXPECT_EQ(miles_text, "nan");
      } else {
        const double miles = std::sqrt(std::numbers::pi / 2 * fn * 25 *
                                       density_reference(profile_f, profile_p, fn));
        EXPECT_NEAR(std::stod(miles_text), miles, 1e-6 * miles);
      }
      const double n = fn * 0.05;
      if (!timed) {
        EXPECT_NEAR(std::stod(peak_text), 3 * grms, 3e-4 * grms);
      } else if (n < std::exp(0.5772156649 / 2)) {
        EXPECT_EQ(peak_text, "nan");
      } else {
        const double l = std::sqrt(2 * std::log(n));
        EXPECT_NEAR(std::stod(peak_text), (l + 0.5772156649 / l) * grms, 3e-4 * grms);
      }
    }
    EXPECT_EQ(i, 26);  // 10 Hz to 4 kHz at 1/3 octave: 10 * 2^(26/3) = 4064 is past it
  }
}

TEST(PsdResponse, RowsAreTheResponseAndItsGrmsIsTheVrs) {
  e2e::temp_folder dir;
  std::string profile;
  for (std::size_t i = 0; i < profile_f.size(); ++i) {
    profile += std::to_string(profile_f[i]) + " " + std::to_string(profile_p[i]) + "\n";
  }
  e2e::write_file(dir / "profile.txt", profile);
  const std::string in = (dir / "profile.txt").string();
  for (double fn : {20.0, 123.4, 1999.0}) {
    for (double q : {2.0, 10.0, 50.0}) {
      SCOPED_TRACE("fn = " + std::to_string(fn) + ", Q = " + std::to_string(q));
      const std::string q_text = std::to_string(q), fn_text = std::to_string(fn);
      ASSERT_EQ(run_tool({"psd-response", in, "-o", (dir / "r.txt").string(), "--fn", fn_text,
                          "--q", q_text}).status, 0);
      ASSERT_EQ(run_tool({"vrs", in, "-o", (dir / "v.txt").string(), "--from", fn_text, "--to",
                          fn_text, "--q", q_text}).status, 0);
      const double zeta = 1 / (2 * q);
      const double from_header = number_after(header_of(dir / "r.txt"), "response GRMS = ");
      const auto vrs_rows = two_columns(e2e::read_file(dir / "v.txt"));
      ASSERT_EQ(vrs_rows.size(), 1u);
      EXPECT_NEAR(from_header, vrs_rows[0].second, 1e-3 * vrs_rows[0].second);
      const double expected = std::sqrt(response_reference(profile_f, profile_p, fn, zeta, 50000));
      EXPECT_NEAR(from_header, expected, 1e-4 * expected);

      const auto rows = two_columns(e2e::read_file(dir / "r.txt"));
      std::set<double> frequencies;
      int in_band = 0;
      for (const auto& [f, p] : rows) {
        frequencies.insert(f);
        if (std::fabs(f - fn) <= zeta * fn) ++in_band;
        const double expected_row = density_reference(profile_f, profile_p, f) *
                                    transfer_power_reference(f, fn, zeta);
        EXPECT_NEAR(p, expected_row, 1e-5 * expected_row) << "at " << f << " Hz";
      }
      // Within the table, 41 across the half-power band (part of it where
      // the band passes an edge), the input's rows among them.
      EXPECT_GE(in_band, fn == 123.4 ? 41 : 20);
      for (double f : profile_f) EXPECT_EQ(frequencies.count(f), 1u) << f;
      EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
      EXPECT_EQ(rows.front().first, 20.0);
      EXPECT_EQ(rows.back().first, 2000.0);
    }
  }
}

// --- bad input --------------------------------------------------------------

TEST(RandomCli, BadInputIsRefusedWithOneLineAndNothingWritten) {
  const std::string good_psd = "20 0.01\n2000 0.01\n";
  std::string short_history;
  for (int i = 0; i < 999; ++i) short_history += std::to_string(i / 1000.0) + " 0.5\n";
  struct refusal {
    const char* what;
    std::string input;
    std::vector<std::string> args;  // "IN" and "OUT" replaced
    std::string message;            // standard error starts with it, IN replaced
  } cases[] = {
      {"decreasing frequencies", "# rows\n20 0.01\n80 0.04\n70 0.04\n", {"vrs", "IN", "-o", "OUT"},
       "ondrel-tools vrs: IN:4: frequency 70 Hz does not increase from the row before (80 Hz)"},
      {"a repeated frequency", "20 0.01\n80 0.04\n80 0.05\n", {"psd-response", "IN", "-o", "OUT", "--fn", "50"},
       "ondrel-tools psd-response: IN:3: frequency 80 Hz does not increase"},
      {"a negative density", "f psd\n20 0.01\n80 -0.04\n", {"vrs", "IN", "-o", "OUT"},
       "ondrel-tools vrs: IN:3: PSD -0.04 G^2/Hz is negative"},
      {"one row", "# one\n\n20 0.01\n", {"vrs", "IN", "-o", "OUT"},
       "ondrel-tools vrs: IN:3: one row only: a PSD needs two at least"},
      {"no rows", "# nothing\n", {"vrs", "IN", "-o", "OUT"}, "ondrel-tools vrs: IN: no rows"},
      {"a non-numeric field", "20 0.01\n80 lots\n", {"vrs", "IN", "-o", "OUT"},
       "ondrel-tools vrs: IN:2: 'lots' is not a number"},
      {"three columns", "20 0.01 1\n80 0.04 1\n", {"vrs", "IN", "-o", "OUT"},
       "ondrel-tools vrs: IN:1: expected 2 columns (frequency in Hz, PSD in G^2/Hz), found 3"},
      {"a history too short for one segment", short_history, {"psd", "IN", "-o", "OUT", "--df", "1"},
       "ondrel-tools psd: IN: 999 samples: too short for one segment of 1000 samples"},
      {"--df above half the sample rate", short_history, {"psd", "IN", "-o", "OUT", "--df", "700"},
       "ondrel-tools psd: --df 700 Hz is too large: segments of round(fs/df) = 1 sample; a segment needs 2"},
      {"--df far above the sample rate", short_history, {"psd", "IN", "-o", "OUT", "--df", "1e300"},
       "ondrel-tools psd: --df 1e+300 Hz is too large: segments of round(fs/df) = 0 samples"},
      {"--df too small for any segment", short_history, {"psd", "IN", "-o", "OUT", "--df", "1e-300"},
       "ondrel-tools psd: --df 1e-300 Hz is too small: segments of round(fs/df) = 1e+303 samples, "
       "more than the 1e9 a segment may have (df down to 1e-06 Hz at 1000 Hz)"},
      {"--step without --window", short_history, {"psd", "IN", "-o", "OUT", "--step", "1"},
       "ondrel-tools psd: --step is the step between windows: give --window too"},
      {"--step with --window naming a taper", short_history,
       {"psd", "IN", "-o", "OUT", "--window", "hann", "--step", "1"},
       "ondrel-tools psd: --step is the step between rolling windows, and --window hann is a taper: "
       "give --window SECONDS"},
      {"--step past what a count of samples holds", short_history,
       {"psd", "IN", "-o", "OUT", "--df", "10", "--window", "0.5", "--step", "1e300"},
       "ondrel-tools psd: --step 1e+300 s is too large: at most 1e15 samples (1e+12 s at 1000 Hz)"},
      {"--overlap of 1", short_history, {"psd", "IN", "-o", "OUT", "--overlap", "1"},
       "ondrel-tools psd: --overlap must be from 0 to below 1"},
      {"an unknown window", short_history, {"psd", "IN", "-o", "OUT", "--window", "hamming"},
       "ondrel-tools psd: --window is hann or rect, not 'hamming'"},
      {"an unknown detrend", short_history, {"psd", "IN", "-o", "OUT", "--detrend", "linear"},
       "ondrel-tools psd: --detrend is mean or none, not 'linear'"},
      {"no natural frequency", good_psd, {"psd-response", "IN", "-o", "OUT"},
       "ondrel-tools psd-response: no natural frequency given (--fn F)"},
      {"--linear with a value", good_psd, {"vrs", "IN", "-o", "OUT", "--linear=yes"},
       "ondrel-tools vrs: --linear takes no value"},
      {"--duration of 0", good_psd, {"vrs", "IN", "-o", "OUT", "--duration", "0"},
       "ondrel-tools vrs: --duration must be above 0"},
      {"--from above --to", good_psd, {"vrs", "IN", "-o", "OUT", "--from", "300", "--to", "200"},
       "ondrel-tools vrs: the highest natural frequency (200 Hz) is below the lowest (300 Hz)"},
      {"rows too close for ln f to tell apart", "2e15 0.0078\n2000000000000001 6007\n",
       {"vrs", "IN", "-o", "OUT", "--from", "2e15", "--to", "2e15"},
       "ondrel-tools vrs: IN: fn = 2e+15 Hz: rows at 2000000000000000 and 2000000000000001 Hz are too close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    e2e::write_file(in, c.input);
    e2e::write_file(out, "kept\n");
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    const tool_result r = run_tool(args);
    std::string expected = c.message;
    if (const auto at = expected.find("IN"); at != std::string::npos) expected.replace(at, 2, in);
    expect_refusal(r, expected);
    EXPECT_EQ(e2e::read_file(out), "kept\n");
    EXPECT_EQ(std::distance(e2e::fs::directory_iterator(dir.path()), e2e::fs::directory_iterator()), 2)
        << "no temporary file is left";
  }
}

// Results a double cannot hold are refused with one line naming the input,
// the value and the limit, and nothing is written: squared samples beyond a
// double (--scale 1e160, a float64 WAV of 1e300) or below the normal ones
// (--scale 1e-160), a response GRMS and an expected peak beyond a double, a
// response PSD row beyond one.
TEST(RandomCli, ResultsBeyondADoubleAreRefusedAndNothingIsWritten) {
  std::string history;
  for (int i = 0; i < 4000; ++i) {
    history += std::to_string(i / 1000.0) + " " + std::to_string(std::sin(2 * std::numbers::pi * 50 * i / 1000.0)) + "\n";
  }
  std::vector<std::vector<double>> frames;
  for (int i = 0; i < 4000; ++i) frames.push_back({1e300 * std::sin(0.3 * i)});
  struct refusal {
    const char* what;
    std::string input, name;
    std::vector<std::string> args;  // "IN" and "OUT" replaced
    std::string message;            // standard error holds it after "IN: "
  } cases[] = {
      {"psd --scale 1e160", history, "in.txt", {"psd", "IN", "-o", "OUT", "--scale", "1e160"},
       "is beyond the largest double (1.797693e+308)"},
      {"psd --scale 1e-160", history, "in.txt", {"psd", "IN", "-o", "OUT", "--scale", "1e-160"},
       "is below the smallest normal double (2.225074e-308)"},
      {"psd of a float64 WAV of 1e300", wav_file(wav_kind::float64, 1000, frames), "in.wav",
       {"psd", "IN", "-o", "OUT"}, "is beyond the largest double (1.797693e+308)"},
      {"vrs: a response GRMS beyond a double", "1 1e308\n1.7e308 1e308\n", "in.txt",
       {"vrs", "IN", "-o", "OUT", "--from", "1e308", "--to", "1e308"},
       "the response GRMS at fn = 1e+308 Hz, "},
      {"vrs: an expected peak of 3 x 1.25e308", "1 1e308\n1.7e308 1e308\n", "in.txt",
       {"vrs", "IN", "-o", "OUT", "--from", "1e307", "--to", "1e307"},
       "the expected peak at fn = 1e+307 Hz, 3."},
      {"psd-response: a row of 1e308 x Q^2", "20 1e308\n2000 1e308\n", "in.txt",
       {"psd-response", "IN", "-o", "OUT", "--fn", "100"}, "the response PSD at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    const std::string in = (dir / c.name).string(), out = (dir / "out.txt").string();
    e2e::write_file(in, c.input);
    e2e::write_file(out, "kept\n");
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, ondrel::tools::status_failure);
    EXPECT_EQ(r.err.rfind("ondrel-tools " + c.args[0] + ": " + in + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find("e+3") != std::string::npos || r.err.find("e-3") != std::string::npos)
        << "the value in exponent form: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find("inf"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::read_file(out), "kept\n");
    EXPECT_EQ(std::distance(e2e::fs::directory_iterator(dir.path()), e2e::fs::directory_iterator()), 2)
        << "no temporary file is left";
  }
}

// The tables of the report that wrote "-nan" with status 0: finite and
// right now, no nan and no message without --duration; with it, nan only
// in the expected peak below fn T = 1.335, and the line says so.  Values
// whose squares are beyond a double come out right where they fit.
TEST(RandomCli, SteepWideAndHugeTablesGiveFiniteRightValues) {
  e2e::temp_folder dir;
  const auto rows_of = [&](const std::string& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(e2e::read_file(dir / file));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::vector<std::string> row;
      for (std::string f; fields >> f;) row.push_back(f);
      rows.push_back(row);
    }
    return rows;
  };
  e2e::write_file(dir / "steep.txt", "5 1e-12\n50000 1\n");
  e2e::write_file(dir / "wide.txt", "0.001 1e-6\n0.1 1e-2\n10 1\n1e4 1e-4\n1e6 1e-10\n");
  const tool_options here{dir.path(), {}};
  for (const char* table : {"steep.txt", "wide.txt"}) {
    SCOPED_TRACE(table);
    const tool_result r = run_tool({"vrs", table, "-o", "v.txt", "--per-octave", "3"}, here);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = rows_of("v.txt");
    EXPECT_GE(rows.size(), 40u);
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 4u);
      for (const auto& field : row) EXPECT_EQ(field.find("nan"), std::string::npos) << row[0];
      EXPECT_GT(std::stod(row[1]), 0.0) << row[0];
    }
  }
  // fn = 5 Hz on the steep table: 0.0015811676 G by SciPy's quad (the
  // adaptive-quadrature test above holds the rest).
  ASSERT_EQ(run_tool({"vrs", "steep.txt", "-o", "v.txt", "--to", "5"}, here).status, 0);
  EXPECT_NEAR(std::stod(rows_of("v.txt").at(0).at(1)), 0.0015811676, 1e-6 * 0.0015811676);
  const tool_result response = run_tool({"psd-response", "steep.txt", "-o", "r.txt", "--fn", "5"}, here);
  ASSERT_EQ(response.status, 0) << response.err;
  EXPECT_NE(response.out.find("; response GRMS 0.00158117 G at fn = 5 Hz;"), std::string::npos) << response.out;

  // With --duration: nan in the last column below fn T = 1.335 and only there.
  const tool_result timed = run_tool({"vrs", "steep.txt", "-o", "v.txt", "--per-octave", "3", "--duration", "0.1"}, here);
  ASSERT_EQ(timed.status, 0) << timed.err;
  EXPECT_EQ(timed.err.rfind("ondrel-tools vrs: fn T is below 1.335 up to 12.5992 Hz (5 natural frequencies)", 0), 0u)
      << timed.err;
  for (const auto& row : rows_of("v.txt")) {
    const bool few = std::stod(row[0]) * 0.1 < std::exp(0.5772156649 / 2);
    EXPECT_EQ(row[3] == "nan", few) << row[0];
    for (int i = 0; i < 3; ++i) EXPECT_NE(row[static_cast<std::size_t>(i)], "nan");
  }

  // A density of 1e308: its mean square is beyond a double, its GRMS is
  // sqrt(1e308 x 1980) = 4.44972e155.
  e2e::write_file(dir / "huge.txt", "20 1e308\n2000 1e308\n");
  const tool_result huge = run_tool({"vrs", "huge.txt", "-o", "v.txt"}, here);
  ASSERT_EQ(huge.status, 0) << huge.err;
  EXPECT_NE(huge.out.find("; input GRMS 4.44972e+155 G "), std::string::npos) << huge.out;
  const auto rows = rows_of("v.txt");
  // Miles' estimate at fn inside: sqrt(pi/2 fn Q 1e308).
  const double fn = std::stod(rows.at(10).at(0));
  const double miles = std::sqrt(std::numbers::pi / 2 * fn * 10) * 1e154;
  EXPECT_NEAR(std::stod(rows.at(10).at(2)), miles, 1e-6 * miles);
  EXPECT_NEAR(number_after(e2e::read_file(dir / "v.txt"), "input GRMS = "), std::sqrt(1980.0) * 1e154,
              1e-5 * std::sqrt(1980.0) * 1e154);
}

// --- pictures ---------------------------------------------------------------

TEST(RandomPlots, PsdAndVrsPicturesCarryTheirLegends) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", "20 0.01\n80 0.04\n350 0.04\n2000 0.007\n");
  const tool_options here{dir.path(), {}};
  ASSERT_EQ(run_tool({"vrs", "profile.txt", "-o", "vrs.txt", "--plot", "vrs.svg"}, here).status, 0);
  ASSERT_EQ(run_tool({"psd-response", "profile.txt", "-o", "r.txt", "--fn", "100", "--plot", "r.svg"}, here).status, 0);
  const tool_result p = run_tool({"plot", "psd", "profile.txt", "r.txt", "-o", "psd.png"}, here);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(e2e::read_file(dir / "psd.png").substr(1, 3), "PNG");
  const std::string vrs = e2e::read_file(dir / "vrs.svg");
  for (const char* text : {"vrs: vibration response spectrum, 5 % damping (Q = 10)", "response GRMS",
                           "Miles' estimate", "expected peak (G)"}) {
    EXPECT_NE(vrs.find(text), std::string::npos) << text;
  }
  const std::string response = e2e::read_file(dir / "r.svg");
  // Each curve's GRMS: the profile's 6.05818 G; the response's from its rows
  // within 0.2 % of the 7.81985 G integrated across the resonance.
  EXPECT_NE(response.find("profile: 6.05818 GRMS"), std::string::npos);
  EXPECT_NEAR(number_after(response, "r: "), 7.81985, 0.002 * 7.81985);
  // The response marked with its system and GRMS, the unit as printed.
  EXPECT_NE(response.find("fn = 100 Hz, 5 % damping (Q = 10): 7.81985 GRMS"),
            std::string::npos);
  EXPECT_NE(response.find("PSD (G²/Hz)"), std::string::npos);
}

// One GRMS for one table: psd's header and its line give the GRMS of the
// table it writes as the commands read it, and vrs, psd-response and the
// pictures give that very figure for the table; psd-response's header and
// line give its own table's as vrs and its picture read it.  A profile
// whose integral is known in closed form (1/f^2 from 50 to 100 Hz, then
// flat to 200 Hz: 10 + 10 G^2, sqrt(20) = 4.47214 G) and an estimate from
// a record (rows from 0 Hz, where the Welch sum differs from the rows' GRMS).
TEST(RandomTables, EveryCommandAndPictureGivesATableTheSameGrms) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "profile.txt", "50 0.4\n100 0.1\n200 0.1\n");
  std::vector<double> x = white_noise(40000, 1.0, 31);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += 2.0 * std::sin(2 * std::numbers::pi * 97.3 * static_cast<double>(i) / 2000.0);
  }
  e2e::write_file(dir / "h.txt", history_lines(x, 2000.0));
  const tool_result psd = run_tool({"psd", "h.txt", "-o", "p.txt", "--df", "4", "--plot", "p.svg"}, here);
  ASSERT_EQ(psd.status, 0) << psd.err;
  const std::string psd_header = header_of(dir / "p.txt");
  const std::string estimate = word_after(psd_header, "GRMS = ");
  // The Welch sum under its own name, in the header and the line.
  double total = 0.0;
  for (const auto& [f, p] : two_columns(e2e::read_file(dir / "p.txt"))) total += 4.0 * p;
  EXPECT_NEAR(number_after(psd_header, "Welch sum = "), std::sqrt(total), 1e-5 * std::sqrt(total));
  EXPECT_EQ(word_after(psd.out, "(Welch sum "), word_after(psd_header, "Welch sum = "));
  EXPECT_EQ(word_after(psd.out, "; GRMS "), estimate);
  EXPECT_GT(std::fabs(std::stod(estimate) / std::sqrt(total) - 1), 1e-5) << "the two would not tell apart";
  EXPECT_NEAR(std::stod(estimate), log_log_grms(e2e::read_file(dir / "p.txt")), 1e-5 * std::stod(estimate));
  EXPECT_NE(e2e::read_file(dir / "p.svg").find("p: " + estimate + " GRMS"), std::string::npos);

  const struct {
    const char* table;
    std::string grms;
    const char* name;  // in the legend
  } tables[] = {{"profile.txt", "4.47214", "profile"}, {"p.txt", estimate, "p"}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    const tool_result vrs = run_tool({"vrs", t.table, "-o", "v.txt", "--plot", "v.svg"}, here);
    ASSERT_EQ(vrs.status, 0) << vrs.err;
    EXPECT_EQ(word_after(vrs.out, "input GRMS "), t.grms);
    EXPECT_EQ(word_after(header_of(dir / "v.txt"), "input GRMS = "), t.grms);
    const tool_result response =
        run_tool({"psd-response", t.table, "-o", "r.txt", "--fn", "100", "--plot", "r.svg"}, here);
    ASSERT_EQ(response.status, 0) << response.err;
    EXPECT_EQ(word_after(response.out, "input GRMS "), t.grms);
    const std::string header = header_of(dir / "r.txt");
    EXPECT_EQ(word_after(header, "input GRMS = "), t.grms);
    const tool_result plot = run_tool({"plot", "psd", t.table, "-o", "t.svg"}, here);
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string legend = std::string(t.name) + ": " + t.grms + " GRMS";
    EXPECT_NE(e2e::read_file(dir / "t.svg").find(legend), std::string::npos) << legend;
    EXPECT_NE(e2e::read_file(dir / "r.svg").find(legend), std::string::npos) << legend;
    // The response table's own GRMS: in its header and line, as vrs reads
    // it and as the picture shows it; the response's integral beside it.
    const std::string rows = word_after(header, "   GRMS = ");
    EXPECT_NEAR(std::stod(rows), log_log_grms(e2e::read_file(dir / "r.txt")), 1e-5 * std::stod(rows));
    EXPECT_EQ(word_after(response.out, "the table's GRMS "), rows);
    EXPECT_EQ(word_after(response.out, "response GRMS "), word_after(header, "response GRMS = "));
    EXPECT_NE(e2e::read_file(dir / "r.svg").find("r: " + rows + " GRMS"), std::string::npos);
    ASSERT_EQ(run_tool({"vrs", "r.txt", "-o", "rv.txt"}, here).status, 0);
    EXPECT_EQ(word_after(header_of(dir / "rv.txt"), "input GRMS = "), rows);
  }
}

}  // namespace
}  // namespace tools_test
