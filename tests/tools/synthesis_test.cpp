// `synth psd` against independent references: NumPy's Philox bit generator
// for the noise's words, Gauss-Hermite quadrature (NumPy) for the cubic
// transform's kurtosis and correlation, SciPy's quad for the profile's
// integrals, a direct convolution for the overlap-save filter, and SciPy's
// Welch estimate for the histories the command writes; then its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/random_synthesis.h"
#include "tools/analysis/random_vibration.h"

namespace tools_test {
namespace {

using ondrel::tools::expected_psd;
using ondrel::tools::hermite_coefficient;
using ondrel::tools::hermite_correlation;
using ondrel::tools::hermite_gaussian_correlation;
using ondrel::tools::hermite_kurtosis;
using ondrel::tools::philox4x64;
using ondrel::tools::plan_synthesis;
using ondrel::tools::profile_integral;
using ondrel::tools::psd_profile;
using ondrel::tools::random_history;
using ondrel::tools::standard_normals;
using ondrel::tools::synthesis_plan;

// The profile of the README: 20 Hz 0.01, 80 to 350 Hz 0.04, down to
// 2000 Hz 0.007 G^2/Hz (about 6.06 GRMS).
const std::string profile_rows = "# frequency_hz level_g2_per_hz\n20 0.01\n80 0.04\n350 0.04\n2000 0.007\n";

psd_profile profile_of_rows() { return psd_profile({20, 80, 350, 2000}, {0.01, 0.04, 0.04, 0.007}); }

// The numbers on standard output, one or more a line.
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST(SynthNoise, PhiloxWordsAreNumpys) {
  if (!have_scipy()) GTEST_SKIP() << "no numpy";
  // NumPy's Philox (4x64, 10 rounds) draws the block of counter + 1 first.
  const std::uint64_t keys[][2] = {{0, 0}, {7, 5}, {0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu}, {12345, 0}};
  const std::uint64_t counters[][4] = {
      {0, 0, 0, 0}, {41, 0, 0, 0}, {0xFFFFFFFFFFFFFFFEu, 3, 9, 1}, {0x243F6A8885A308D3u, 1, 2, 3}};
  std::vector<std::string> args;
  for (const auto& k : keys) {
    for (const auto& c : counters) {
      args.push_back(std::to_string(k[0]) + "," + std::to_string(k[1]) + "," + std::to_string(c[0]) + "," +
                     std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]));
    }
  }
  const tool_result py = run_python(R"(
import sys
from numpy.random import Philox
for a in sys.argv[1:]:
    k0, k1, c0, c1, c2, c3 = (int(x) for x in a.split(','))
    g = Philox(key=k0 | (k1 << 64), counter=c0 | (c1 << 64) | (c2 << 128) | (c3 << 192))
    print(' '.join(str(int(w)) for w in g.random_raw(4)))
)", args);
  ASSERT_EQ(py.status, 0) << py.err;
  std::istringstream expected(py.out);
  for (const auto& k : keys) {
    for (const auto& c : counters) {
      // The counter after c, carried across its words as NumPy does.
      std::array<std::uint64_t, 4> next = {c[0], c[1], c[2], c[3]};
      for (auto& w : next) {
        if (++w != 0) break;
      }
      const auto ours = philox4x64(next, {k[0], k[1]});
      for (std::uint64_t w : ours) {
        std::uint64_t theirs = 0;
        ASSERT_TRUE(expected >> theirs);
        EXPECT_EQ(w, theirs) << "key " << k[0] << "," << k[1] << " counter " << c[0];
      }
    }
  }
}

TEST(SynthNoise, NormalsAreStandardAndSeedsIndependent) {
  constexpr std::size_t n = 1 << 20;
  std::vector<double> a(n), b(n), part(1000);
  standard_normals(1, 0, a.data(), n);
  standard_normals(2, 0, b.data(), n);
  // Any deviate is reached by its number: a stretch from an odd start is
  // the same as in the whole stream.
  standard_normals(1, 12345, part.data(), part.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), a.begin() + 12345));

  double mean = 0, m2 = 0, m4 = 0, cross = 0, lag1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mean += a[i];
    m2 += a[i] * a[i];
    m4 += a[i] * a[i] * a[i] * a[i];
    cross += a[i] * b[i];
    if (i > 0) lag1 += a[i] * a[i - 1];
  }
  const double nd = static_cast<double>(n);
  // Each within 5 standard errors (mean 1/sqrt n, variance sqrt(2/n),
  // kurtosis sqrt(96/n), correlations 1/sqrt n).
  EXPECT_NEAR(mean / nd, 0.0, 5 / std::sqrt(nd));
  EXPECT_NEAR(m2 / nd, 1.0, 5 * std::sqrt(2 / nd));
  EXPECT_NEAR(m4 / nd, 3.0, 5 * std::sqrt(96 / nd));
  EXPECT_NEAR(cross / nd, 0.0, 5 / std::sqrt(nd));
  EXPECT_NEAR(lag1 / nd, 0.0, 5 / std::sqrt(nd));

  // The distribution: Kolmogorov-Smirnov against the normal, by SciPy.
  if (!have_scipy()) GTEST_SKIP() << "no scipy";
  e2e::temp_folder dir;
  std::ostringstream text;
  text.precision(17);
  for (std::size_t i = 0; i < 200000; ++i) text << a[i] << '\n';
  e2e::write_file(dir / "x.txt", text.str());
  const tool_result py = run_python(R"(
import sys, numpy as np
from scipy.stats import kstest
print(kstest(np.loadtxt(sys.argv[1]), 'norm').pvalue)
)", {(dir / "x.txt").string()});
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_GT(std::stod(py.out), 1e-4);
}

TEST(SynthHermite, KurtosisAndCorrelationAgainstQuadrature) {
  if (!have_scipy()) GTEST_SKIP() << "no numpy";
  const double cs[] = {0.0, 0.01, 0.0524858, 0.0945116, 0.2, 0.33};
  const double rhos[] = {-0.9, -0.3, 0.0, 0.25, 0.7, 0.99};
  std::vector<std::string> args;
  for (double c : cs) args.push_back(std::to_string(c));
  // Gauss-Hermite quadrature in one and two variables: the kurtosis of
  // g(x) = x + c (x^3 - 3x), and E[g(x1) g(x2)] / E[g^2] for a normal pair
  // of correlation rho (x2 = rho x1 + sqrt(1 - rho^2) z).
  const tool_result py = run_python(R"(
import sys, numpy as np
x, w = np.polynomial.hermite_e.hermegauss(80); w = w / w.sum()
rhos = [-0.9, -0.3, 0.0, 0.25, 0.7, 0.99]
for a in sys.argv[1:]:
    c = float(a); g = lambda t: t + c * (t**3 - 3 * t)
    m2 = (w * g(x)**2).sum(); out = [(w * g(x)**4).sum() / m2**2]
    X1, Z = np.meshgrid(x, x, indexing='ij'); W = np.outer(w, w)
    for r in rhos:
        out.append((W * g(X1) * g(r * X1 + np.sqrt(1 - r * r) * Z)).sum() / m2)
    print(' '.join(repr(v) for v in out))
)", args);
  ASSERT_EQ(py.status, 0) << py.err;
  const std::vector<double> v = numbers_in(py.out);
  ASSERT_EQ(v.size(), std::size(cs) * (1 + std::size(rhos)));
  std::size_t at = 0;
  double last = 0.0;
  for (double c : cs) {
    const double c_used = std::stod(std::to_string(c));
    EXPECT_NEAR(hermite_kurtosis(c_used), v[at], 1e-10 * v[at]) << "c = " << c;
    ++at;
    for (double rho : rhos) {
      EXPECT_NEAR(hermite_correlation(rho, c_used), v[at], 1e-10) << "c = " << c << ", rho = " << rho;
      // And back: the Gaussian correlation that gives it.
      EXPECT_NEAR(hermite_gaussian_correlation(hermite_correlation(rho, c_used), c_used), rho, 1e-13);
      ++at;
    }
    EXPECT_GT(hermite_kurtosis(c_used), last - 1e-12) << "the kurtosis grows with c";
    last = hermite_kurtosis(c_used);
  }
  // The coefficient of a kurtosis, over --kurtosis's range, and monotone
  // (the transform's slope 1 + c (3x^2 - 3) > 0 for c < 1/3).
  for (double k = 3.0; k <= 8.0; k += 0.25) {
    const double c = hermite_coefficient(k);
    EXPECT_NEAR(hermite_kurtosis(c), k, 1e-12 * k);
    EXPECT_LT(c, 1.0 / 3.0);
  }
}

TEST(SynthPlan, ProfileIntegralsAndTheFilterAgainstScipy) {
  if (!have_scipy()) GTEST_SKIP() << "no scipy";
  const psd_profile profile = profile_of_rows();
  // Intervals across rows, inside one segment, beyond the ends.
  const double intervals[][2] = {{0, 5000}, {10, 30}, {79.5, 80.5}, {100, 101}, {340, 1999}, {1999.9, 2100}, {2001, 3000}};
  std::vector<std::string> args;
  for (const auto& i : intervals) args.push_back(std::to_string(i[0]) + "," + std::to_string(i[1]));
  const tool_result py = run_python(R"(
import sys, numpy as np
from scipy.integrate import quad
F = np.array([20., 80, 350, 2000]); P = np.array([.01, .04, .04, .007])
def p(f):
    if f < F[0] or f > F[-1]: return 0.0
    return float(np.exp(np.interp(np.log(f), np.log(F), np.log(P))))
for a in sys.argv[1:]:
    lo, hi = (float(x) for x in a.split(','))
    print(repr(quad(p, lo, hi, points=[x for x in F if lo < x < hi], epsabs=0, epsrel=1e-12, limit=200)[0]))
)", args);
  ASSERT_EQ(py.status, 0) << py.err;
  const std::vector<double> expected = numbers_in(py.out);
  ASSERT_EQ(expected.size(), std::size(intervals));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(profile_integral(profile, intervals[i][0], intervals[i][1]), expected[i], 1e-10 * expected[0] + 1e-11 * expected[i])
        << intervals[i][0] << " to " << intervals[i][1] << " Hz";
  }
  EXPECT_NEAR(profile_integral(profile, 0, 1e9), profile.mean_square(), 1e-13 * profile.mean_square());

  // The Gaussian plan: 64 bins below 20 Hz at 10 kHz, 32768 taps of unit
  // energy; its expected PSD, |H|^2 by SciPy's FFT of the taps, is the
  // profile's mean over each bin at every grid frequency.
  const synthesis_plan plan = plan_synthesis(profile, 10000.0, 3.0);
  ASSERT_EQ(plan.filter.size(), 32768u);
  double energy = 0.0;
  for (double h : plan.filter) energy += h * h;
  EXPECT_NEAR(energy, 1.0, 1e-12);
  EXPECT_NEAR(plan.model_grms, std::sqrt(profile.mean_square()), 1e-12);
  e2e::temp_folder dir;
  std::ostringstream taps;
  taps.precision(17);
  for (double h : plan.filter) taps << h << '\n';
  e2e::write_file(dir / "h.txt", taps.str());
  std::ostringstream ms;
  ms.precision(17);
  ms << profile.mean_square();
  const tool_result fir = run_python(R"(
import sys, numpy as np
from scipy.integrate import quad
h = np.loadtxt(sys.argv[1]); L = h.size; fs = 1e4; ms = float(sys.argv[2]); df = fs / L
F = np.array([20., 80, 350, 2000]); P = np.array([.01, .04, .04, .007])
def p(f):
    if f < F[0] or f > F[-1]: return 0.0
    return float(np.exp(np.interp(np.log(f), np.log(F), np.log(P))))
G = 2 * ms * np.abs(np.fft.rfft(h)) ** 2 / fs
worst = 0.0
for k in list(range(30, 60)) + list(range(60, 7000, 97)) + list(range(6500, 6580)):
    a, b = (k - .5) * df, (k + .5) * df
    mean = quad(p, a, b, points=[x for x in F if a < x < b], epsabs=0, epsrel=1e-13)[0] / df
    worst = max(worst, abs(G[k] - mean) / 0.04)
print(worst, G[:28].max(), G[6580:].max())
)", {(dir / "h.txt").string(), ms.str()});
  ASSERT_EQ(fir.status, 0) << fir.err;
  const std::vector<double> r = numbers_in(fir.out);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_LT(r[0], 1e-10) << "the filter's PSD at its grid frequencies against the bin means";
  EXPECT_LT(r[1], 1e-20) << "nothing below the bin of 20 Hz";
  EXPECT_LT(r[2], 1e-20) << "nothing above the bin of 2000 Hz";
}

// The overlap-save output against the direct sum y[n] = sum_m h[m] e[n-m],
// e the deviates (deviate q + L is the noise at sample q), across block
// boundaries; and the samples do not depend on how they are asked for.
TEST(SynthPlan, OverlapSaveIsTheDirectConvolution) {
  const psd_profile profile({200, 400, 1500}, {0.5, 2, 0.1});
  for (double kurtosis : {3.0, 6.0}) {
    SCOPED_TRACE("kurtosis " + std::to_string(kurtosis));
    const synthesis_plan plan = plan_synthesis(profile, 8000.0, kurtosis);
    const std::size_t taps = plan.filter.size();
    ASSERT_EQ(taps, 4096u);
    const std::size_t n = 3 * taps + 100;
    std::vector<double> whole(n), pieces(n);
    random_history(plan, 99).next(whole.data(), n);
    random_history in_pieces(plan, 99);
    for (std::size_t done = 0, step = 1; done < n; done += step, step = step * 3 + 1) {
      in_pieces.next(pieces.data() + done, std::min(step, n - done));
    }
    EXPECT_EQ(whole, pieces);

    std::vector<double> noise(n + taps);
    standard_normals(99, 0, noise.data(), noise.size());
    const double c = plan.hermite, s = plan.model_grms / std::sqrt(1 + 6 * c * c);
    double largest = 0.0;
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, taps - 1, taps, taps + 1, 2 * taps + 7, n - 1}) {
      long double x = 0.0L;
      for (std::size_t m = 0; m < taps; ++m) x += static_cast<long double>(plan.filter[m]) * noise[at + taps - m];
      const double xd = static_cast<double>(x);
      const double y = s * (xd + c * (xd * xd * xd - 3 * xd));
      largest = std::max(largest, std::abs(whole[at] - y));
    }
    EXPECT_LT(largest, 1e-12 * plan.model_grms);
  }
}

// The kurtosis plan: the expected PSD, computed from the filter and the
// transform, is the profile's inside the rows, and the mean square outside
// them is what the transform's cubic part spreads there.
TEST(SynthPlan, KurtosisKeepsThePsdInsideTheRows) {
  const psd_profile profile = profile_of_rows();
  for (double kurtosis : {4.0, 5.0, 8.0}) {
    SCOPED_TRACE("kurtosis " + std::to_string(kurtosis));
    const synthesis_plan plan = plan_synthesis(profile, 10000.0, kurtosis);
    EXPECT_LT(plan.largest_deviation_db, 0.05);
    EXPECT_GT(plan.frequencies_checked, 6000u);
    EXPECT_GT(plan.outside_fraction, 0.0);
    EXPECT_LT(plan.outside_fraction, 0.02);
    EXPECT_NEAR(plan.model_grms * plan.model_grms * (1 - plan.outside_fraction), profile.mean_square(),
                1e-9 * profile.mean_square());
    // The expected PSD's integral is the model's mean square.
    const std::vector<double> psd = expected_psd(plan, 2 * plan.filter.size());
    const double df = 10000.0 / static_cast<double>(2 * plan.filter.size());
    double sum = 0.0;
    for (std::size_t k = 0; k < psd.size(); ++k) sum += psd[k] * df * (k == 0 || k + 1 == psd.size() ? 0.5 : 1.0);
    EXPECT_NEAR(sum, plan.model_grms * plan.model_grms, 1e-9 * sum);
  }
}

// What `synth psd` writes, measured by SciPy: Welch at df = 5 Hz (hann,
// half overlap, the mean taken out once), GRMS, kurtosis and mean.
struct measured {
  double worst_in_band_db, worst_out_of_band_db, grms, kurtosis, mean, largest_lag_correlation;
};

const char* measure_script = R"(
import sys, numpy as np
from scipy.io import wavfile
from scipy.signal import welch
from scipy.stats import kurtosis
F = np.array([20., 80, 350, 2000]); P = np.array([.01, .04, .04, .007])
taps = int(sys.argv[1])
for name in sys.argv[2:]:
  rate, x = wavfile.read(name); x = x.astype(np.float64); fs = float(rate)
  f, p = welch(x - x.mean(), fs, window='hann', nperseg=int(fs / 5), noverlap=int(fs / 10), detrend=False)
  inside = (f >= 25) & (f <= 1900)
  level = np.exp(np.interp(np.log(f[inside]), np.log(F), np.log(P)))
  worst_in = np.max(np.abs(10 * np.log10(p[inside] / level)))
  below, above = f < 15, f > 2500
  worst_out = max(np.max(10 * np.log10(p[below] / P[0])), np.max(10 * np.log10(p[above] / P[-1])))
  # The history's correlation at lags beyond the filter: a block played
  # twice would show as a correlation near 1 at its period.
  n = x.size; y = x - x.mean()
  r = np.fft.irfft(np.abs(np.fft.rfft(y, 2 * n)) ** 2)[:n] / np.arange(n, 0, -1)
  lags = r[taps:n // 2] / r[0]
  print(worst_in, worst_out, np.sqrt(np.mean(x * x)), kurtosis(x, fisher=False), x.mean(), np.max(np.abs(lags)))
)";

// The figures of each WAV file, by one run of Python.
std::vector<measured> measure(const std::vector<path>& wavs, std::size_t taps) {
  std::vector<std::string> args = {std::to_string(taps)};
  for (const path& w : wavs) args.push_back(w.string());
  const tool_result py = run_python(measure_script, args);
  EXPECT_EQ(py.status, 0) << py.err;
  const std::vector<double> v = numbers_in(py.out);
  std::vector<measured> m(wavs.size(), {NAN, NAN, NAN, NAN, NAN, NAN});
  if (v.size() != 6 * wavs.size()) return m;
  for (std::size_t i = 0; i < wavs.size(); ++i) {
    m[i] = {v[6 * i], v[6 * i + 1], v[6 * i + 2], v[6 * i + 3], v[6 * i + 4], v[6 * i + 5]};
  }
  return m;
}

// A number after `key` in `text`.
double after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST(SynthPsd, GaussianHistoryMeetsTheProfile) {
  if (!have_scipy()) GTEST_SKIP() << "no scipy";
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", profile_rows);
  const double grms = std::sqrt(profile_of_rows().mean_square());
  // 60 s at 10 kHz (0.6 M samples); two seeds.
  const char* seeds[] = {"1", "18446744073709551615"};
  std::vector<path> files;
  std::vector<std::string> said;
  for (const char* seed : seeds) {
    files.push_back(dir / (std::string("h") + seed + ".wav"));
    const tool_result r = run_tool({"synth", "psd", (dir / "profile.txt").string(), "-o", files.back().string(),
                                    "--duration", "60", "--rate", "10000", "--seed", seed});
    ASSERT_EQ(r.status, 0) << r.err;
    said.push_back(r.out);
  }
  const std::vector<measured> all = measure(files, 32768);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(std::string("seed ") + seeds[i]);
    const measured& m = all[i];
    const std::string& out = said[i];
    EXPECT_LT(m.worst_in_band_db, 1.5);
    EXPECT_LT(m.worst_out_of_band_db, -30.0);
    EXPECT_NEAR(m.grms, grms, 0.01 * grms);
    EXPECT_NEAR(m.kurtosis, 3.0, 0.15);
    EXPECT_LT(std::abs(m.mean), 0.01 * grms);
    // 0.6 M samples of some 4000 Hz of band: the correlation's noise is
    // some 0.003.
    EXPECT_LT(m.largest_lag_correlation, 0.03);
    // The summary's figures are the file's.
    EXPECT_NEAR(after(out, "G profile (20 to 2000 Hz), "), m.grms, 1e-5 * m.grms) << out;
    EXPECT_NEAR(after(out, "; GRMS "), grms, 1e-5 * grms) << out;
    EXPECT_NEAR(after(out, "; kurtosis "), m.kurtosis, 1e-3) << out;
    EXPECT_NE(out.find("600000 samples (60 s at 10000 Hz) to "), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("; seed ") + seeds[i] + "\n"), std::string::npos) << out;
  }
}

TEST(SynthPsd, KurtosisKeepsThePsd) {
  if (!have_scipy()) GTEST_SKIP() << "no scipy";
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", profile_rows);
  const double grms = std::sqrt(profile_of_rows().mean_square());
  const tool_result r = run_tool({"synth", "psd", (dir / "profile.txt").string(), "-o", (dir / "h.wav").string(),
                                  "--duration", "60", "--rate", "10000", "--seed", "7", "--kurtosis", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const measured m = measure({dir / "h.wav"}, 32768).front();
  EXPECT_LT(m.worst_in_band_db, 2.0);
  EXPECT_NEAR(m.kurtosis, 5.0, 0.3);
  EXPECT_NEAR(m.grms, grms, 0.02 * grms);
  EXPECT_LT(std::abs(m.mean), 0.01 * grms);
  EXPECT_NE(r.out.find("(5 asked)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("% of the mean square outside the rows"), std::string::npos) << r.out;
}

TEST(SynthPsd, SeedsRepeatTextAndWavAgree) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", "100 0.1\n1000 0.1\n");
  const auto run = [&](const std::string& out, const std::string& seed) {
    const tool_result r = run_tool({"synth", "psd", (dir / "profile.txt").string(), "-o", (dir / out).string(),
                                    "--duration", "0.5", "--rate", "4000", "--seed", seed, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return e2e::read_file(dir / out);
  };
  const std::string a = run("a.wav", "5"), b = run("b.wav", "5"), c = run("c.wav", "6");
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 58u + 4 * 2000);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.substr(0, 4), "RIFF");
  // The text rows of the same seed are the WAV's samples before their
  // rounding to floats, at i / fs.
  const std::vector<std::vector<double>> rows = table_rows(run("a.txt", "5"));
  ASSERT_EQ(rows.size(), 2000u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    float f;
    std::memcpy(&f, a.data() + 58 + 4 * i, 4);
    ASSERT_EQ(rows[i][0], static_cast<double>(i) / 4000.0);
    ASSERT_EQ(static_cast<float>(rows[i][1]), f) << "sample " << i;
  }
  // Read back by the companion itself.
  const tool_result psd = run_tool({"psd", (dir / "a.wav").string(), "-o", (dir / "p.txt").string(), "--df", "100"});
  EXPECT_EQ(psd.status, 0) << psd.err;
}

// Levels far from 1 keep their scale: the design works on the profile's
// shape, the level is the history's scale.
TEST(SynthPsd, ExtremeLevelsKeepTheirScale) {
  for (const char* level : {"1e-300", "1e+300"}) {
    SCOPED_TRACE(level);
    e2e::temp_folder dir;
    e2e::write_file(dir / "profile.txt", std::string("100 ") + level + "\n1000 " + level + "\n");
    const tool_result r = run_tool({"synth", "psd", (dir / "profile.txt").string(), "-o", (dir / "h.txt").string(),
                                    "--duration", "2", "--rate", "4000", "--seed", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    const double grms = std::sqrt(std::stod(level) * 900.0);
    EXPECT_NEAR(after(r.out, "; GRMS "), grms, 1e-5 * grms) << r.out;
    // 2 s of 900 Hz: the RMS scatters by some 2 %.
    EXPECT_NEAR(after(r.out, " Hz), "), grms, 0.1 * grms) << r.out;
    const std::vector<std::vector<double>> rows = table_rows(e2e::read_file(dir / "h.txt"));
    ASSERT_EQ(rows.size(), 8000u);
    double sum = 0.0;
    for (const auto& row : rows) sum += (row[1] / grms) * (row[1] / grms);
    EXPECT_NEAR(std::sqrt(sum / 8000.0), 1.0, 0.1);
  }
}

// An hour at 20 kHz is not run here (the benchmark times it); ten minutes
// to a WAV file through a link to /dev/null, and one minute, take the same
// memory: it does not grow with the duration.
TEST(SynthPsd, MemoryStaysBounded) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", profile_rows);
  e2e::fs::create_symlink("/dev/null", dir / "out.wav");
  long peak[2] = {};
  const char* durations[] = {"60", "600"};
  for (int i = 0; i < 2; ++i) {
    const tool_result r = run_tool({"synth", "psd", (dir / "profile.txt").string(), "-o", (dir / "out.wav").string(),
                                    "--duration", durations[i], "--rate", "20000", "--seed", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    peak[i] = r.peak_kib;
  }
  EXPECT_LT(peak[1], 128 * 1024);
  EXPECT_LT(peak[1], peak[0] + 4 * 1024) << "one minute " << peak[0] << " KiB, ten " << peak[1] << " KiB";
}

TEST(SynthPsd, BadInputIsRefusedAndLeavesNothing) {
  struct bad {
    const char* what;
    std::string profile;
    std::vector<std::string> options;
    std::string message;  // the start of standard error, IN the profile's name
  };
  const std::vector<std::string> ok = {"--duration", "1", "--rate", "10000"};
  const bad cases[] = {
      {"one row", "100 0.1\n", ok, "ondrel-tools synth: IN:1: one row only"},
      {"frequencies not increasing", "100 0.1\n100 0.2\n", ok, "ondrel-tools synth: IN:2: frequency 100 Hz does not increase"},
      {"a level of 0", "100 0.1\n200 0\n", ok, "ondrel-tools synth: IN:2: level 0 G^2/Hz: a profile's levels must be above 0"},
      {"a negative level", "100 0.1\n200 -1\n", ok, "ondrel-tools synth: IN:2: PSD -1 G^2/Hz is negative"},
      {"a row at 0 Hz", "0 0.1\n200 0.1\n", ok, "ondrel-tools synth: IN:1: frequency 0 Hz: a profile's rows start above 0 Hz"},
      {"a rate below twice the highest frequency", "100 0.1\n5000 0.1\n", ok,
       "ondrel-tools synth: IN: a rate of 10000 Hz cannot hold the profile's highest frequency, 5000 Hz"},
      {"a duration shorter than the lowest frequency's period", "0.5 0.1\n100 0.1\n", ok,
       "ondrel-tools synth: IN: --duration 1 s is shorter than a period of the profile's lowest frequency, 0.5 Hz"},
      {"kurtosis below 3", "100 0.1\n200 0.1\n", {"--duration", "1", "--rate", "1000", "--kurtosis", "2.9"},
       "ondrel-tools synth: --kurtosis must be from 3 to 8, not 2.9"},
      {"kurtosis above 8", "100 0.1\n200 0.1\n", {"--duration", "1", "--rate", "1000", "--kurtosis", "8.5"},
       "ondrel-tools synth: --kurtosis must be from 3 to 8, not 8.5"},
      {"no rate", "100 0.1\n200 0.1\n", {"--duration", "1"}, "ondrel-tools synth: no --rate given"},
      {"a seed that is not a whole number", "100 0.1\n200 0.1\n", {"--duration", "1", "--rate", "1000", "--seed", "-1"},
       "ondrel-tools synth: --seed is a whole number from 0 to 18446744073709551615, not '-1'"},
      {"a WAV file at a rate of a fraction of a Hz", "100 0.1\n200 0.1\n", {"--duration", "1", "--rate", "1000.5", "WAV"},
       "ondrel-tools synth: OUT: a WAV file's rate is a whole number of Hz"},
      {"a WAV file of a history too small for its floats", "100 1e-300\n200 1e-300\n",
       {"--duration", "1", "--rate", "1000", "WAV"},
       "ondrel-tools synth: OUT: a WAV file's 32-bit floats cannot hold a history of 1e-149 GRMS"},
      {"a rate too high for the lowest frequency", "1 0.1\n200 0.1\n", {"--duration", "1", "--rate", "100000"},
       "ondrel-tools synth: IN: at 100000 Hz the profile's lowest frequency or narrowest segment needs a filter"},
  };
  for (const bad& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    const std::string in = (dir / "in.txt").string();
    e2e::write_file(in, c.profile);
    const bool wav = std::find(c.options.begin(), c.options.end(), "WAV") != c.options.end();
    const std::string out = (dir / (wav ? "out.wav" : "out.txt")).string();
    e2e::write_file(out, "kept\n");
    std::vector<std::string> args = {"synth", "psd", in, "-o", out};
    for (const std::string& o : c.options) {
      if (o != "WAV") args.push_back(o);
    }
    const tool_result r = run_tool(args);
    std::string expected = c.message;
    if (const auto at = expected.find("IN"); at != std::string::npos) expected.replace(at, 2, in);
    if (const auto at = expected.find("OUT"); at != std::string::npos) expected.replace(at, 3, out);
    expect_refusal(r, expected);
    EXPECT_EQ(e2e::read_file(out), "kept\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : e2e::fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file left";
  }
}

}  // namespace
}  // namespace tools_test
