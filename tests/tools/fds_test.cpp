// The fatigue damage spectrum against references written here: the engine
// against a one-system reference run sample by sample (to the bit, in any
// pieces), a sine at resonance against its closed form, the history of a
// stationary Gaussian process against the PSD's Dirlik damage, and the
// command line's refusals; the table read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "wav_writer.h"
#include "tools/analysis/fds_engine.h"
#include "tools/files/fds_table.h"
#include "tools/files/tool_error.h"

namespace tools_test {
namespace {

using namespace ondrel::tools;

// A step of a system's run, as turning_points takes it: the state and input
// at its start, the input at its end, y' and y'' (with the input's rise) at
// both ends.
struct run_step {
  double z, v, x0, x1, s0, s1, g0, g1;
};

// Every step of the system m over x from rest, in order.
std::vector<run_step> steps_of(const sdof_model& m, const std::vector<double>& x) {
  std::vector<run_step> steps;
  double z = 0, v = 0, xx = 0, s = 0, p = 0;
  for (const double x1 : x) {
    double z1, v1;
    m.step(z, v, xx, x1, z1, v1);
    const double s1 = m.slope_of(z1, v1, x1), p1 = m.curvature(z1, v1, x1), t = m.c2d * (x1 - xx);
    steps.push_back({z, v, xx, x1, s, s1, p + t, p1 + t});
    z = z1, v = v1, xx = x1, s = s1, p = p1;
  }
  return steps;
}

TEST(FdsEngine, MatchesOneSystemReferenceInAnyPieces) {
  const double rate = 2000.0;
  std::mt19937_64 engine(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(30000);
  for (double& v : x) v = normal(engine);
  const std::vector<double> fns = natural_frequencies(5.0, fds_engine::highest_fn(rate), 3);
  const std::vector<double> slopes{3.0, 8.0, 6.5};
  // Every instruction set's copy of the lanes' steps and the roots'
  // passes this processor runs, each against the same reference.
  for (const turning_copy& copy : turning_copies())
  for (const srs_kind kind : {srs_kind::pseudo_velocity, srs_kind::acceleration, srs_kind::velocity}) {
    SCOPED_TRACE(copy.name);
    fds_engine e(fns, 0.05, rate, kind, unit_system::si, slopes, 2);
    e.use_copy(copy.name);
    // Pieces of uneven sizes, past the block and within it.
    std::size_t at = 0, piece = 1;
    while (at < x.size()) {
      const std::size_t n = std::min(piece, x.size() - at);
      e.feed(x.data() + at, n);
      at += n;
      piece = piece * 3 + 7;
    }
    const auto points = e.finish();
    ASSERT_EQ(points.size(), fns.size());
    for (std::size_t i = 0; i < fns.size(); ++i) {
      const sdof_model m(fns[i], 0.05, rate, kind, unit_system::si);
      const fds_engine::point want = fds_reference(m, slopes, x);
      EXPECT_EQ(points[i].cycles, want.cycles) << fns[i];
      for (std::size_t k = 0; k < slopes.size(); ++k) {
        EXPECT_EQ(points[i].log10_damage(k), want.log10_damage(k)) << fns[i] << " b " << slopes[k];
      }
    }
  }
}

// The model is linear: a history times 2^e has the damage times 2^(e b).
// Far below and far above a G the engine runs the history divided by a
// power of two, so that its systems keep every digit: samples of a few
// bits times 2^-1060 (subnormal doubles, yet exact) and times 2^900, fed in
// pieces that first hold only zeros, then small values, then values a
// thousand times larger, give the unit history's
// damage at every natural frequency, up to the highest the rate allows, to
// the rounding of the logarithms they are kept in.
TEST(FdsEngine, HistoriesOfAnySizeGiveTheScaledDamage) {
  const double rate = 2000.0;
  std::vector<double> unit(6000, 0.0);
  std::mt19937 random(4);
  std::uniform_int_distribution<int> whole(-1000, 1000);
  for (std::size_t i = 500; i < unit.size(); ++i) unit[i] = std::ldexp(whole(random), i < 3000 ? -10 : 0);
  const std::vector<double> fns = natural_frequencies(0.5, fds_engine::highest_fn(rate), 2);
  const std::vector<double> slopes{2.0, 8.0};
  const auto damage = [&](int exponent) {
    fds_engine e(fns, 0.05, rate, srs_kind::pseudo_velocity, unit_system::si, slopes, 2);
    std::vector<double> x(unit.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::ldexp(unit[i], exponent);
    for (std::size_t at = 0; at < x.size(); at += 700) e.feed(x.data() + at, std::min<std::size_t>(700, x.size() - at));
    return e.finish();
  };
  const auto want = damage(0);
  for (const int exponent : {-1060, 900}) {
    const auto got = damage(exponent);
    for (std::size_t i = 0; i < fns.size(); ++i) {
      EXPECT_EQ(got[i].cycles, want[i].cycles) << exponent << ", " << fns[i] << " Hz";
      for (std::size_t k = 0; k < slopes.size(); ++k) {
        const double shift = slopes[k] * exponent * std::log10(2.0);
        // The logarithms' own rounding: a few units of the last bit of
        // the shift, some 2,550 decades for b = 8 at 2^-1060.
        EXPECT_NEAR(got[i].log10_damage(k) - shift, want[i].log10_damage(k), 1e-15 * std::fabs(shift) + 1e-13)
            << exponent << ", " << fns[i] << " Hz, b = " << slopes[k];
      }
    }
  }
}

// The turning points between samples against a fine Runge-Kutta run of the
// same model: the continuous response's extremes, found on a grid 64 times
// finer and refined by a parabola through the three around each.
TEST(FdsEngine, TurningPointsAreTheContinuousResponses) {
  const double rate = 1000.0, fn = 120.0, zeta = 0.03, w = 2 * std::numbers::pi * fn;
  std::mt19937_64 engine(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(400);
  for (double& v : x) v = normal(engine);
  // The reference: z at 64 points a step, pseudo-acceleration y = w^2 z.
  const int sub = 64;
  std::vector<double> y{0.0};
  double z = 0, v = 0, prev = 0;
  for (const double xi : x) {
    for (int j = 0; j < sub; ++j) {
      runge_kutta_step(z, v, 1.0 / rate / sub, w, zeta, prev, xi, double(j) / sub, 1.0 / sub);
      y.push_back(w * w * z);
    }
    prev = xi;
  }
  std::vector<double> extremes;
  for (std::size_t i = 1; i + 1 < y.size(); ++i) {
    if ((y[i] > y[i - 1] && y[i] >= y[i + 1]) || (y[i] < y[i - 1] && y[i] <= y[i + 1])) {
      const double a = y[i - 1], b = y[i], c = y[i + 1];
      extremes.push_back(b - (a - c) * (a - c) / (8 * (a - 2 * b + c)));
    }
  }
  // Ours: every turning point in order, by the engine's rule.
  sdof_model m(fn, zeta, rate, srs_kind::pseudo_acceleration, unit_system::si);
  m.prepare_turning_points();
  std::vector<double> ours;
  for (const run_step& st : steps_of(m, x)) {
    double values[2];
    const int k = m.turning_points(st.z, st.v, st.x0, st.x1, st.s0, st.s1, st.g0, st.g1, values);
    for (int j = 0; j < k; ++j) ours.push_back(values[j] * m.scale);
  }
  ASSERT_EQ(ours.size(), extremes.size());
  double largest = 0;
  for (const double e : extremes) largest = std::max(largest, std::fabs(e));
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], extremes[i], 1e-6 * largest) << i;
}

// The turning points' solver (series summed in four chains, Newton started
// from the quintic through the step's ends) against the SRS engine's own
// (sdof_model::interval_extremes: single Horner chains, Newton from the
// chord): every step's largest and smallest response, the ends and the
// turning points between, agree to the rounding, for natural frequencies
// up to the highest a sample rate allows and kinds with and without the
// relative velocity in y.
TEST(FdsEngine, TurningPointsAgreeWithTheSrsSolver) {
  const double rate = 20000.0;
  std::mt19937_64 engine(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(3000);
  for (double& v : x) v = normal(engine);
  for (const srs_kind kind : {srs_kind::pseudo_velocity, srs_kind::acceleration, srs_kind::velocity}) {
    for (const double fn : {7.0, 95.0, 800.0, 2000.0, 3183.0}) {
      sdof_model m(fn, 0.05, rate, kind, unit_system::si);
      m.prepare_turning_points();
      std::vector<double> ours_high, ours_low, theirs_high, theirs_low;
      double largest = 0;
      int turned = 0;
      for (const run_step& st : steps_of(m, x)) {
        double z1, v1, values[2];
        m.step(st.z, st.v, st.x0, st.x1, z1, v1);
        const int k = m.turning_points(st.z, st.v, st.x0, st.x1, st.s0, st.s1, st.g0, st.g1, values);
        turned += k;
        const double y0 = m.response(st.z, st.v), y1 = m.response(z1, v1);
        double high = std::max(y0, y1), low = std::min(y0, y1);
        for (int j = 0; j < k; ++j) high = std::max(high, values[j]), low = std::min(low, values[j]);
        double h2, l2;
        m.interval_extremes(st.z, st.v, st.x0, st.x1, h2, l2);
        ours_high.push_back(high);
        ours_low.push_back(low);
        theirs_high.push_back(h2);
        theirs_low.push_back(l2);
        largest = std::max({largest, std::fabs(high), std::fabs(low)});
      }
      EXPECT_GT(turned, static_cast<int>(x.size() * fn / rate)) << fn;
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(ours_high[i], theirs_high[i], 1e-13 * largest) << fn << " Hz, step " << i;
        ASSERT_NEAR(ours_low[i], theirs_low[i], 1e-13 * largest) << fn << " Hz, step " << i;
      }
    }
  }
}

// The turning solver's vector copies against its portable one, lane by
// lane to the bit, on the steps a noise record flags (roots of every kind:
// y' monotonic, y' with an extreme inside turning once or twice, none), in
// batches of every size from 1 (a vector of one root and seven copies of
// it) to past the widest vector, and against the single step's solution.
TEST(FdsEngine, TurningSolverCopiesGiveThePortableBits) {
  const double rate = 20000.0;
  const std::vector<double> x = noise(4000, 1.0, 3);
  std::size_t compared = 0;
  for (const double fn : {3.0, 150.0, 1200.0, 3183.0}) {
    sdof_model m(fn, 0.05, rate, srs_kind::pseudo_velocity, unit_system::si);
    m.prepare_turning_points();
    std::vector<run_step> steps;
    for (const run_step& st : steps_of(m, x)) {
      if ((st.s0 >= 0) != (st.s1 >= 0) || st.g0 * st.g1 < 0) steps.push_back(st);
    }
    ASSERT_GT(steps.size(), 40u) << fn;
    std::vector<turning_solver> solvers(turning_copies().size());
    for (std::size_t c = 0; c < solvers.size(); ++c) solvers[c].use_copy(turning_copies()[c].name);
    for (std::size_t at = 0, batch = 1; at < steps.size(); at += batch, batch = batch % 19 + 1) {
      const std::size_t n = std::min(batch, steps.size() - at);
      for (turning_solver& solver : solvers) {
        solver.begin(m);
        for (std::size_t i = at; i < at + n; ++i) {
          const run_step& st = steps[i];
          solver.add(st.z, st.v, st.x0, st.x1, st.s0, st.s1, st.g0, st.g1);
        }
        solver.solve();
      }
      const turning_solver& portable = solvers.back();
      for (std::size_t i = 0; i < n; ++i) {
        const run_step& st = steps[at + i];
        double alone[2];
        const int k = m.turning_points(st.z, st.v, st.x0, st.x1, st.s0, st.s1, st.g0, st.g1, alone);
        ASSERT_EQ(portable.count(i), k) << fn << " Hz, step " << at + i;
        for (int j = 0; j < k; ++j) ASSERT_EQ(portable.values(i)[j], alone[j]);
        for (std::size_t c = 0; c + 1 < solvers.size(); ++c) {
          ASSERT_EQ(solvers[c].count(i), k) << turning_copies()[c].name << ", " << fn << " Hz";
          for (int j = 0; j < k; ++j) {
            ASSERT_EQ(solvers[c].values(i)[j], portable.values(i)[j]) << turning_copies()[c].name << ", " << fn << " Hz";
          }
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000u);
  // A system whose tables were never built would be solved on zeros.
  turning_solver unprepared;
  EXPECT_THROW(unprepared.begin(sdof_model(100.0, 0.05, rate, srs_kind::pseudo_velocity, unit_system::si)),
               std::logic_error);
}

double damage_column(const std::string& text, std::size_t row, std::size_t column) {
  return table_rows(text).at(row).at(column);
}

// A sine of A G at the natural frequency: the steady response's amplitude is
// A g / (2 zeta w) m/s in pseudo-velocity, each cycle's damage its b-th
// power; the build-up from rest is the exact envelope's closed sum, and the
// free vibration after the record is not counted.
TEST(FdsCli, SineAtResonanceMatchesItsClosedForm) {
  const double rate = 20000.0, fn = 100.0, zeta = 0.05, a = 2.0, b = 8.0;
  const int cycles = 4000;
  std::vector<double> x(static_cast<std::size_t>(cycles * rate / fn));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = a * std::sin(2 * std::numbers::pi * fn * (i + 1) / rate);
  e2e::temp_folder dir;
  e2e::write_file(dir / "sine.txt", history_lines(x, rate));
  const tool_result r = run_tool({"fds", (dir / "sine.txt").string(), "-o", (dir / "fds.txt").string(), "--from",
                                  "100", "--to", "100", "--zeta", "0.05", "--b", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const double got = damage_column(e2e::read_file(dir / "fds.txt"), 0, 1);
  const double w = 2 * std::numbers::pi * fn, amplitude = a * 9.80665 / (2 * zeta * w);
  // Cycle k's amplitude grows as 1 - exp(-zeta w t_k) towards the steady one.
  double sum = 0;
  for (int k = 1; k <= cycles; ++k) sum += std::pow(1 - std::exp(-zeta * 2 * std::numbers::pi * (k - 0.25)), b);
  const double want = sum * std::pow(amplitude, b);
  EXPECT_NEAR(got / want, 1.0, 1e-3);
}

// A stationary Gaussian history from a flat PSD (NumPy: a complex normal row
// for each frequency of the band, the inverse transform; a float WAV), 240 s
// at 16384 Hz, 8 samples a cycle at the band's top so that straight lines
// between samples are close to the band-limited history (their attenuation,
// sinc^2(f / fs), costs b = 8 some 2 % at the highest system here): the
// FDS of the history by rainflow against the PSD's by Dirlik within 10 % at
// every natural frequency of the band, and the narrow-band formula above
// Dirlik's.  Above the history's too at b = 4; at b = 8 a record's damage
// scatters by some 8 % (the largest cycles rule it), more than the 1 to 6 %
// by which the narrow-band formula exceeds Dirlik's here.
TEST(FdsCli, GaussianHistoryAgreesWithDirlikOfItsPsd) {
  if (!have_scipy()) GTEST_SKIP() << "no numpy";
  e2e::temp_folder dir;
  const std::string history = (dir / "h.wav").string();
  const tool_result py = run_python(R"(
import sys, numpy as np
from scipy.io import wavfile
fs, T, f1, f2, p = 16384, 240, 100.0, 800.0, 0.02
n = int(fs * T)
rng = np.random.default_rng(3)
f = np.fft.rfftfreq(n, 1 / fs)
band = (f >= f1) & (f <= f2)
c = np.zeros(len(f), complex)
# E|X_k|^2 = P df n^2 / 2 for a one-sided density P.
s = np.sqrt(p * (fs / n) / 2) * n
c[band] = s * (rng.standard_normal(band.sum()) + 1j * rng.standard_normal(band.sum())) / np.sqrt(2)
x = np.fft.irfft(c, n)
wavfile.write(sys.argv[1], fs, x.astype(np.float32))
)", {history});
  ASSERT_EQ(py.status, 0) << py.err;
  e2e::write_file(dir / "psd.txt", "100 0.02\n800 0.02\n");
  const std::vector<std::string> common{"--from", "150", "--to", "500", "--per-octave", "3", "--b", "4,8"};
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.end(), common.begin(), common.end());
    return a;
  };
  const tool_result hr = run_tool(args({"fds", history, "-o", (dir / "h.fds").string()}));
  ASSERT_EQ(hr.status, 0) << hr.err;
  const tool_result d = run_tool(args({"fds", (dir / "psd.txt").string(), "--duration", "240", "-o",
                                       (dir / "d.fds").string()}));
  ASSERT_EQ(d.status, 0) << d.err;
  ASSERT_EQ(run_tool(args({"fds", (dir / "psd.txt").string(), "--duration", "240", "--method", "narrow-band",
                           "-o", (dir / "n.fds").string()})).status, 0);
  const auto h = table_rows(e2e::read_file(dir / "h.fds"));
  const auto dk = table_rows(e2e::read_file(dir / "d.fds"));
  const auto nb = table_rows(e2e::read_file(dir / "n.fds"));
  ASSERT_EQ(h.size(), dk.size());
  ASSERT_GE(h.size(), 6u);
  for (std::size_t i = 0; i < h.size(); ++i) {
    for (std::size_t k = 1; k <= 2; ++k) {
      EXPECT_NEAR(h[i][k] / dk[i][k], 1.0, 0.10) << h[i][0] << " Hz, column " << k;
      EXPECT_GT(nb[i][k], dk[i][k]);
    }
    EXPECT_GT(nb[i][1], h[i][1]) << h[i][0] << " Hz";
  }
  EXPECT_NE(e2e::read_file(dir / "d.fds").find("method dirlik, kind pseudo-velocity (m/s), Q = 10"),
            std::string::npos);
}

// The PSD damages of a broad profile (20 to 2000 Hz, as examples/
// random_profile.txt) against SciPy, with nothing shared with the code: the
// pseudo-velocity PSD (g / wn)^2 P / ((1 - r^2)^2 + (2 zeta r)^2), its
// moments by adaptive quadrature in ln f (cut at the rows and around fn),
// the narrow-band formula and Dirlik's density of ranges integrated over
// the range.  The natural frequencies take in the profile's low edge
// (below it, at it, and the octave above, where the response is a peak cut
// off at 20 Hz with a tail to 2000 Hz: an irregularity factor of 0.28 to
// 0.54 there against 0.92 at mid band), the middle and the top.  Between
// 20 and 40 Hz Dirlik's damage is ABOVE the narrow-band one (by 21 % at
// 25 Hz, b = 8): a property of Dirlik's empirical fit for these moments,
// not of the code (a rainflow count of long Gaussian histories of this
// response lies below the narrow-band figure there, README).
TEST(FdsCli, PsdDamagesOfABroadProfileMatchSciPy) {
  if (!have_scipy()) GTEST_SKIP() << "no scipy";
  e2e::temp_folder dir;
  e2e::write_file(dir / "psd.txt", "20 0.01\n80 0.04\n350 0.04\n2000 0.007\n");
  const std::vector<double> fns{10.0, 14.142135623730951, 17.817974362806787, 20.0, 22.449240966187460,
                                25.198420997897465, 31.748021039363990, 40.0, 80.0, 320.0,
                                1810.1933598375617};
  std::vector<std::string> fn_args;
  for (const double f : fns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", f);
    fn_args.push_back(text);
  }
  const tool_result py = run_python(R"(
import sys, math
from scipy import integrate
F, P = [20.0, 80.0, 350.0, 2000.0], [0.01, 0.04, 0.04, 0.007]
zeta, T, g0 = 0.05, 3600.0, 9.80665
def psd(f):
    i = max(0, min(len(F) - 2, sum(1 for x in F if x <= f) - 1))
    return P[i] * (f / F[i]) ** (math.log(P[i + 1] / P[i]) / math.log(F[i + 1] / F[i]))
def response(f, fn):
    r = f / fn
    return (g0 / (2 * math.pi * fn)) ** 2 * psd(f) / ((1 - r * r) ** 2 + (2 * zeta * r) ** 2)
for fn in map(float, sys.argv[1:]):
    cuts = sorted(set(F + [fn * c for c in (0.9, 0.95, 1.0, 1.05, 1.1) if F[0] < fn * c < F[-1]]))
    m = {}
    for k in (0, 1, 2, 4):
        m[k] = sum(integrate.quad(lambda u: math.exp(u) ** (k + 1) * response(math.exp(u), fn), math.log(a),
                                  math.log(b), epsabs=0, epsrel=1e-12, limit=400)[0]
                   for a, b in zip(cuts[:-1], cuts[1:]))
    m0, m1, m2, m4 = m[0], m[1], m[2], m[4]
    xm = m1 / m0 * math.sqrt(m2 / m4)
    g = m2 / math.sqrt(m0 * m4)
    d1 = 2 * (xm - g * g) / (1 + g * g)
    r = (g - xm - d1 * d1) / (1 - g - d1 + d1 * d1)
    d2 = (1 - g - d1 + d1 * d1) / (1 - r)
    d3 = 1 - d1 - d2
    q = 1.25 * (g - d3 - d2 * r) / d1
    s0 = math.sqrt(m0)
    def p(s):  # Dirlik's density of the range s
        z = s / (2 * s0)
        return (d1 / q * math.exp(-z / q) + d2 * z / r ** 2 * math.exp(-z * z / (2 * r * r)) +
                d3 * z * math.exp(-z * z / 2)) / (2 * s0)
    row = [fn]
    for b in (4.0, 8.0):
        nb = math.sqrt(m2 / m0) * T * math.sqrt(2 * m0) ** b * math.gamma(1 + b / 2)
        edges = [s0 * e for e in (0, 1, 2, 4, 8, 16, 32, 64, 128, 400)]
        e = sum(integrate.quad(lambda s: (s / 2) ** b * p(s), a, c, epsabs=0, epsrel=1e-12, limit=400)[0]
                for a, c in zip(edges[:-1], edges[1:]))
        row += [nb, math.sqrt(m4 / m2) * T * e]
    print(" ".join("%.17g" % v for v in row))
)", fn_args);
  ASSERT_EQ(py.status, 0) << py.err;
  const auto want = table_rows(py.out);
  ASSERT_EQ(want.size(), fns.size());

  const std::vector<std::string> common{"--duration", "3600", "--q", "10", "--b", "4,8", "--from", "10",
                                        "--to", "2000", "--per-octave", "6", "--quiet"};
  auto fds = [&](const std::string& method) {
    std::vector<std::string> a{"fds", (dir / "psd.txt").string(), "--method", method, "-o",
                               (dir / (method + ".fds")).string()};
    a.insert(a.end(), common.begin(), common.end());
    const tool_result r = run_tool(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return table_rows(e2e::read_file(dir / (method + ".fds")));
  };
  const auto nb = fds("narrow-band"), dk = fds("dirlik");
  ASSERT_EQ(nb.size(), dk.size());
  std::size_t found = 0;
  for (const auto& w : want) {
    for (std::size_t i = 0; i < nb.size(); ++i) {
      if (std::fabs(nb[i][0] / w[0] - 1.0) > 1e-12) continue;
      ++found;
      EXPECT_NEAR(nb[i][1] / w[1], 1.0, 1e-6) << w[0] << " Hz, narrow-band, b = 4";
      EXPECT_NEAR(dk[i][1] / w[2], 1.0, 1e-6) << w[0] << " Hz, dirlik, b = 4";
      EXPECT_NEAR(nb[i][2] / w[3], 1.0, 1e-6) << w[0] << " Hz, narrow-band, b = 8";
      EXPECT_NEAR(dk[i][2] / w[4], 1.0, 1e-6) << w[0] << " Hz, dirlik, b = 8";
    }
  }
  EXPECT_EQ(found, fns.size());
  // The reported crossing: at 25 Hz Dirlik's b = 8 damage is 1.21 times
  // the narrow-band one, at 80 Hz and 320 Hz below it.
  EXPECT_NEAR(want[5][4] / want[5][3], 1.2086, 1e-3);
  EXPECT_LT(want[8][4], want[8][3]);
  EXPECT_LT(want[9][4], want[9][3]);
}

TEST(FdsCli, RainflowWorkedExampleAndBins) {
  e2e::temp_folder dir;
  const std::vector<double> x{-2, 1, -3, 5, -1, 3, -4, 4, -2};
  e2e::write_file(dir / "h.txt", history_lines(x, 100.0));
  ASSERT_EQ(run_tool({"rainflow", (dir / "h.txt").string(), "-o", (dir / "c.txt").string()}).status, 0);
  std::map<double, double> counts;
  for (const auto& row : table_rows(e2e::read_file(dir / "c.txt"))) counts[row[0]] += row[2];
  const std::map<double, double> want{{3, 0.5}, {4, 1.5}, {6, 0.5}, {8, 1.0}, {9, 0.5}};
  EXPECT_EQ(counts, want);
  // Five bins: the width the least power of two that holds 9 in five bins, 2.
  ASSERT_EQ(run_tool({"rainflow", (dir / "h.txt").string(), "-o", (dir / "b.txt").string(), "--bins", "5"}).status, 0);
  const auto bins = table_rows(e2e::read_file(dir / "b.txt"));
  const std::vector<std::vector<double>> want_bins{{0, 2, 0}, {2, 4, 0.5}, {4, 6, 1.5}, {6, 8, 0.5}, {8, 10, 1.5}};
  EXPECT_EQ(bins, want_bins);
}

TEST(FdsCli, BadInputIsRefusedWithOneLineAndNothingWritten) {
  e2e::temp_folder dir;
  std::vector<double> x(2000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.1 * i);
  e2e::write_file(dir / "h.txt", history_lines(x, 1000.0));
  e2e::write_file(dir / "p.txt", "20 0.01\n2000 0.01\n");
  const std::string h = (dir / "h.txt").string(), p = (dir / "p.txt").string(), out = (dir / "out").string();
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"fds", h, "-o", out, "--b", "0"}, "ondrel-tools fds: --b takes slopes above 0"},
      {{"fds", h, "-o", out, "--b", "8,x"}, "ondrel-tools fds: --b takes slopes above 0"},
      {{"fds", h, "-o", out, "--c", "-1"}, "ondrel-tools fds: --c must be above 0"},
      {{"fds", h, "-o", out, "--to", "400"}, "ondrel-tools fds: --to 400 Hz is above the sample rate / 2 pi"},
      {{"fds", h, "-o", out, "--method", "dirlik"}, "ondrel-tools fds: --method is for a PSD"},
      {{"fds", p, "-o", out, "--duration", "0"}, "ondrel-tools fds: --duration must be above 0 s"},
      {{"fds", p, "-o", out, "--duration", "10", "--method", "rms"}, "ondrel-tools fds: --method is narrow-band or dirlik"},
      {{"fds", p, "-o", out, "--duration", "10", "--kind", "jerk"}, "ondrel-tools fds: --kind is"},
      {{"fds", p, "-o", out, "--duration", "1e300", "--b", "50", "--kind", "acceleration"}, "ondrel-tools fds: " + p + ": the damage at"},
      {{"rainflow", h, "-o", out, "--bins", "0"}, "ondrel-tools rainflow: --bins"},
      {{"rainflow", (dir / "none").string(), "-o", out}, "ondrel-tools rainflow: " + (dir / "none").string()},
  };
  for (const refusal& c : cases) {
    const tool_result r = run_tool(c.args);
    expect_refusal(r, c.message);
    EXPECT_FALSE(e2e::fs::exists(out)) << c.message;
  }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// An hour at 20 kHz (a 16-bit WAV of white noise, written in pieces) through
// rainflow --bins: it holds only its stack and bins, far below the 549 MiB
// the record's doubles would take (fds streams through the same reader and
// keeps per system the same stack: FdsEngine above holds it to its
// reference in pieces of any size), and rainflow's count is the test's own
// counting of the same samples (reversals by hand, cycles as the stack
// closes them, the residue's halves).
TEST(FdsCli, AnHourAt20kHzInBoundedMemory) {
  const std::uint64_t samples = 72000000;
  e2e::temp_folder dir;
  const path wav = dir / "hour.wav";
  std::uint64_t state = 12345;
  std::vector<double> reversals;  // the test's own stack of open reversals
  double cycles = 0.0, last = 0.0;
  int direction = 0;
  bool first = true;
  const auto push = [&](double r) {
    reversals.push_back(r);
    while (reversals.size() >= 4) {
      const std::size_t n = reversals.size();
      const double x = std::fabs(reversals[n - 2] - reversals[n - 3]);
      if (x > std::fabs(reversals[n - 3] - reversals[n - 4]) || x > std::fabs(reversals[n - 1] - reversals[n - 2])) break;
      cycles += 1.0;
      reversals.erase(reversals.end() - 3, reversals.end() - 1);
    }
  };
  {
    std::ofstream out(wav, std::ios::binary);
    const std::string header = wav_header(wav_kind::pcm16, 20000, 1, samples * 2);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<char> bytes(std::size_t{1} << 21);
    for (std::uint64_t at = 0; at < samples; at += bytes.size() / 2) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() / 2, samples - at));
      for (std::size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto s = static_cast<std::int16_t>(static_cast<std::int64_t>((state >> 33) % 20001) - 10000);
        bytes[2 * i] = static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
        const double v = s / 32768.0;
        if (first) {
          last = v;
          first = false;
        } else if (v != last) {
          const int d = v > last ? 1 : -1;
          if (direction == 0 || d != direction) push(last);
          direction = d;
          last = v;
        }
      }
      out.write(bytes.data(), static_cast<std::streamsize>(2 * n));
    }
  }
  push(last);
  cycles += 0.5 * static_cast<double>(reversals.size() - 1);

  const tool_result r = run_tool({"rainflow", wav.string(), "-o", (dir / "bins.txt").string(), "--bins", "64"});
  ASSERT_EQ(r.status, 0) << r.err;
  double counted = 0.0;
  for (const auto& row : table_rows(e2e::read_file(dir / "bins.txt"))) counted += row[2];
  EXPECT_EQ(counted, cycles);
  std::printf("rainflow --bins of an hour at 20 kHz: %.0f cycles, peak resident size %.1f MiB\n", cycles,
              static_cast<double>(r.peak_kib) / 1024.0);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(r.peak_kib, 64 * 1024) << "the whole record would be 549 MiB of doubles";
#endif
}

}  // namespace
}  // namespace tools_test


namespace tools_test {
namespace {

// The table fds writes reads back to the same numbers, and a reader refuses
// what is not one.
TEST(FdsTable, ReadsBackWhatFdsWritesAndRefusesOthers) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "p.txt", "20 0.01\n80 0.04\n350 0.04\n2000 0.005\n");
  const tool_result r = run_tool({"fds", (dir / "p.txt").string(), "--duration", "3600", "-o",
                                  (dir / "f.txt").string(), "--b", "4,8.5", "--q", "25", "--c", "7",
                                  "--kind", "acceleration", "--per-octave", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = e2e::read_file(dir / "f.txt");
  const ondrel::tools::fds_table t = ondrel::tools::parse_fds_table(text, "f.txt");
  EXPECT_EQ(t.method, "dirlik");
  EXPECT_EQ(t.kind, ondrel::tools::srs_kind::acceleration);
  EXPECT_EQ(t.unit, "G");
  EXPECT_EQ(t.q, 25.0);
  EXPECT_EQ(t.zeta, 0.02);
  EXPECT_EQ(t.duration, 3600.0);
  EXPECT_EQ(t.c, 7.0);
  EXPECT_EQ(t.slopes, (std::vector<double>{4.0, 8.5}));
  const auto rows = table_rows(text);
  ASSERT_EQ(t.frequency.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(t.frequency[i], rows[i][0]);
    EXPECT_EQ(t.damage[i], (std::vector<double>{rows[i][1], rows[i][2]}));
  }
  EXPECT_EQ(ondrel::tools::fds_text(t), text);
  const std::string head = text.substr(0, text.find('\n') + 1);
  for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
           {"10 1\n", "x:1: not the first line of an fds table"},
           {head, "x: no rows"},
           {head + "10 1\n", "x:2: expected 3 columns"},
           {head + "10 1 -2\n", "x:2: '-2' is not a finite number at or above 0"},
           {head + "10 1 2\n10 1 2\n", "x:3: natural frequency 10 Hz does not increase"},
       }) {
    std::string said;
    try {
      ondrel::tools::parse_fds_table(bad, "x");
    } catch (const ondrel::tools::tool_error& e) {
      said = e.what();
    }
    EXPECT_EQ(said.rfind(message, 0), 0u) << said;
  }
}

}  // namespace
}  // namespace tools_test
