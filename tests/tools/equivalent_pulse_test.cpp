// `equivalent-pulse`: a pulse's own spectrum gives that pulse back; on a
// measured shock the pulse found envelopes every row and its largest margin
// is that of the best duration of a brute-force scan written here; the
// unit pulse's spectrum against four times its steps; refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <random>

#include "tool_runner.h"
#include "tools/analysis/equivalent_pulse.h"
#include "tools/analysis/recursive_srs.h"

namespace tools_test {
namespace {

using namespace ondrel::tools;
constexpr double pi = std::numbers::pi;

// Finds the first occurrence of `key` and parses the number that follows it; when the key is
// absent it gives NaN, so any EXPECT_NEAR against the result fails rather than passing on a
// default 0.
double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The pulse of 1 G sampled here over `steps` steps.
std::vector<double> unit_samples(pulse_kind kind, std::size_t steps) {
  // Holds steps + 1 samples so both ends of the pulse are present: sample 0 is u = 0 and sample
  // `steps` is u = 1. The sines set that last sample to exactly 0 instead of sin(pi)'s rounding.
  // The terminal-peak ramp ends on its full 1 G.
  std::vector<double> x(steps + 1);
  for (std::size_t n = 0; n <= steps; ++n) {
    const double u = static_cast<double>(n) / static_cast<double>(steps);
    switch (kind) {
      case pulse_kind::half_sine: x[n] = n == steps ? 0.0 : std::sin(pi * u); break;
      case pulse_kind::haversine: x[n] = (1.0 - std::cos(2.0 * pi * u)) / 2.0; break;
      case pulse_kind::terminal_peak: x[n] = u; break;
      case pulse_kind::full_sine: x[n] = n == steps ? 0.0 : std::sin(2.0 * pi * u); break;
      // Any other kind fails the test and leaves its samples at 0.
      default: ADD_FAILURE();
    }
  }
  return x;
}

// The rate steps / duration makes the steps + 1 samples span exactly `duration`; for example, 440
// steps over 0.011 s is 40 kHz. Returns the maximax for each natural frequency, in the order of
// `fns`.
std::vector<double> maximax_of(pulse_kind kind, double duration, std::size_t steps, const std::vector<double>& fns,
                               double zeta) {
  const std::vector<double> x = unit_samples(kind, steps);
  recursive_srs engine(fns, zeta, static_cast<double>(steps) / duration, srs_kind::acceleration, unit_system::si, 2);
  engine.feed(x.data(), x.size());
  std::vector<double> out;
  for (const srs_point& p : engine.finish()) out.push_back(p.maximax());
  return out;
}

// The tool's own sampling of each unit pulse, from `pulse_steps_for` at the highest natural
// frequency, must give every maximax within a relative 1e-4 of a run at four times as many steps.
// This is checked at a short (0.5 ms) and a long (11 ms) duration, with the same damping ratio for
// both runs.
TEST(EquivalentPulse, UnitSpectrumWithin1e4OfFourTimesTheSteps) {
  const std::vector<double> fns = natural_frequencies(10.0, 10000.0, 3);
  for (pulse_kind kind : {pulse_kind::half_sine, pulse_kind::haversine, pulse_kind::terminal_peak,
                          pulse_kind::full_sine}) {
    SCOPED_TRACE(pulse_kind_name(kind));
    spectrum_of_pulse s;
    s.kind = kind;
    s.threads = 2;
    for (double duration : {0.0005, 0.011}) {
      const std::vector<double> used = unit_pulse_spectrum(s, duration, fns);
      const std::vector<double> fine =
          maximax_of(kind, duration, 4 * pulse_steps_for(kind, duration, fns.back()), fns, s.damping_ratio);
      for (std::size_t i = 0; i < fns.size(); ++i)
        EXPECT_LT(std::fabs(used[i] / fine[i] - 1.0), 1e-4) << fns[i] << " Hz, D " << duration;
    }
  }
}

// The summary's amplitude and duration, the output table's numeric rows, and the summary text for
// failure messages.
struct run_result {
  double amplitude, duration;
  std::vector<std::vector<double>> rows;
  std::string out;
};

// Runs `equivalent-pulse` on a spectrum file and checks the rules every result must keep. Each
// row's pulse column (2) is at or above its level (1). Column 3 is the margin in dB; for example,
// 2 against 1 gives 6.0206. The smallest margin is 0 within 1e-6, so the pulse touches the
// spectrum somewhere.
run_result equivalent(const e2e::temp_folder& dir, const std::string& srs, const std::vector<std::string>& extra) {
  const std::string out = (dir / "eq.txt").string();
  std::vector<std::string> args = {"equivalent-pulse", srs, "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  const tool_result r = run_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  run_result res;
  res.out = r.out;
  res.rows = table_rows(e2e::read_file(out));
  // `at` marks the text " G over "; the duration is read just after it.
  const std::size_t at = r.out.find(" G over ");
  res.duration = number_after(r.out, " G over ");
  // The amplitude: the number before " G over ".
  const std::size_t start = r.out.rfind(' ', at - 1);
  res.amplitude = std::strtod(r.out.c_str() + start + 1, nullptr);
  // Every row on or above the level, the least margin 0, the margin the
  // ratio of the columns.
  double least = 1e300;
  for (const std::vector<double>& row : res.rows) {
    EXPECT_GE(row[2], row[1]) << row[0];
    EXPECT_NEAR(row[3], 20.0 * std::log10(row[2] / row[1]), 1e-5);
    least = std::min(least, row[3]);
  }
  EXPECT_LE(least, 1e-6);
  return res;
}

// Builds a pulse with the `pulse` tool at 20 kHz and takes its spectrum with `srs`. Fitting that
// spectrum with the same kind must give back the amplitude and duration within 1 %. The spectra
// used are acceleration, pseudo-velocity and displacement.
TEST(EquivalentPulse, APulsesOwnSpectrumGivesThatPulse) {
  e2e::temp_folder dir;
  const struct {
    const char* kind;
    const char* amplitude;
    const char* duration;
    const char* spectrum;  // srs --kind
    const char* from;      // the band's lowest natural frequency: the
                           // sawtooth's longest durations searched (4/F1)
                           // are sampled at 200 a period of F2
  } cases[] = {{"half-sine", "10", "0.011", "acceleration", "20"},
               {"haversine", "30", "0.006", "acceleration", "20"},
               {"terminal-peak", "50", "0.018", "acceleration", "50"},
               {"full-sine", "5", "0.02", "acceleration", "20"},
               {"half-sine", "100", "0.0005", "pseudo-velocity", "20"},
               {"haversine", "2", "0.05", "displacement", "20"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.spectrum);
    const std::string p = (dir / "p.txt").string(), s = (dir / "s.txt").string();
    ASSERT_EQ(run_tool({"pulse", c.kind, "--amplitude", c.amplitude, "--duration", c.duration, "--rate", "20000", "-o",
                        p, "--quiet"})
                  .status,
              0);
    // The displacement spectrum is written in imperial units, so the fit is also exercised on a
    // table that is not SI.
    ASSERT_EQ(run_tool({"srs", p, "-o", s, "--from", c.from, "--to", "5000", "--kind", c.spectrum, "--units",
                        std::string(c.spectrum) == "displacement" ? "imperial" : "si", "--quiet"})
                  .status,
              0);
    const run_result r = equivalent(dir, s, {"--kind", c.kind});
    EXPECT_NEAR(r.amplitude / std::strtod(c.amplitude, nullptr), 1.0, 0.01) << r.out;
    EXPECT_NEAR(r.duration / std::strtod(c.duration, nullptr), 1.0, 0.01) << r.out;
  }
}

TEST(EquivalentPulse, MeasuredShockEnvelopedWithTheSmallestMargin) {
  // A shock of decaying sines, 0.1 s at 50 kHz.
  const double rate = 50000.0;
  // 5000 samples at 50 kHz make the 0.1 s record.
  std::vector<double> x(5000, 0.0);
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> phase(0.0, 2.0 * pi), level(20.0, 80.0);
  for (double f : {150.0, 420.0, 900.0, 2100.0, 4300.0}) {
    // The decay rate grows with the tone's frequency: at 150 Hz it is 2π·150·0.03 ≈ 28.3 per
    // second. Seed 7 fixes each tone's level (20 to 80) and phase.
    const double a = level(engine), ph = phase(engine), decay = 2.0 * pi * f * 0.03;
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double t = static_cast<double>(n) / rate;
      x[n] += a * std::exp(-decay * t) * std::sin(2.0 * pi * f * t + ph);
    }
  }
  e2e::temp_folder dir;
  const std::string h = (dir / "h.txt").string(), s = (dir / "s.txt").string();
  e2e::write_file(h, history_lines(x, rate));
  ASSERT_EQ(run_tool({"srs", h, "-o", s, "--from", "50", "--to", "5000", "--quiet"}).status, 0);
  const std::vector<std::vector<double>> table = table_rows(e2e::read_file(s));
  const run_result r = equivalent(dir, s, {});
  // The fit reports one row for every spectrum row.
  ASSERT_EQ(r.rows.size(), table.size());
  double found = 0.0;
  for (const std::vector<double>& row : r.rows) found = std::max(found, row[3]);

  // The scan: 48 durations an octave over the command's range, each
  // spectrum computed here, its largest margin for the amplitude that puts
  // it on the levels.
  std::vector<double> fns, levels;
  // Column 0 is the natural frequency and column 5 the maximax, following the spectrum header's
  // column order.
  for (const std::vector<double>& row : table) {
    fns.push_back(row[0]);
    levels.push_back(row[5]);
  }
  double best = 1e300, best_duration = 0.0;
  // From 0.05 / 5000 = 1e-5 s to 4 / 50 = 0.08 s, stepping by 2^(1/48), which is about 13 octaves
  // or some 620 durations. Scaling the amplitude shifts every margin by the same number of dB. So
  // once the amplitude puts the lowest margin at 0, the largest margin is high − low, and this is
  // what the scan minimises.
  for (double d = 0.05 / fns.back(); d <= 4.0 / fns.front(); d *= std::exp2(1.0 / 48.0)) {
    const std::vector<double> unit =
        maximax_of(pulse_kind::half_sine, d, pulse_steps_for(pulse_kind::half_sine, d, fns.back()), fns, 0.05);
    double high = -1e300, low = 1e300;
    for (std::size_t i = 0; i < fns.size(); ++i) {
      high = std::max(high, 20.0 * std::log10(unit[i] / levels[i]));
      low = std::min(low, 20.0 * std::log10(unit[i] / levels[i]));
    }
    if (high - low < best) {
      best = high - low;
      best_duration = d;
    }
  }
  // The command may beat the scan but must not be more than 0.2 dB worse than the scan's best
  // duration.
  EXPECT_LE(found, best + 0.2) << "scan's best " << best << " dB at " << best_duration << " s; " << r.out;
  std::printf("equivalent half-sine: largest margin %.4f dB, the scan's best %.4f dB at %.6g s\n", found, best,
              best_duration);
  // And the search did not report a duration worse than it found: the
  // summary's margin is the table's.
  EXPECT_NEAR(number_after(r.out, "largest margin "), found, 1e-3 * std::max(1.0, found));
}

// Every refusal must exit with status 2, write exactly one line to stderr and leave no output
// file.
TEST(EquivalentPulse, RefusesBadInputWithOneLineAndNoOutput) {
  e2e::temp_folder dir;
  const std::string out = (dir / "eq.txt").string();
  // This header states the damping (Q = 10) that the tool takes from the table; `no_q`'s header
  // has none.
  const std::string header = "# natural_frequency_hz primary_positive primary_negative residual_positive "
                             "residual_negative maximax   kind acceleration, unit G, 5 % damping (Q = 10), method recursive\n";
  const auto table = [&](const std::string& name, const std::string& text) {
    e2e::write_file(dir / name, text);
    return (dir / name).string();
  };
  const std::string good = table("good.txt", header + "100 1 1 1 1 1\n200 2 2 2 2 2\n400 3 3 3 3 3\n");
  // The 200 Hz row has a zero level, which the tool must refuse.
  const std::string zero = table("zero.txt", header + "100 1 1 1 1 1\n200 0 0 0 0 0\n");
  const std::string one = table("one.txt", header + "100 1 1 1 1 1\n");
  const std::string no_q = table("noq.txt", "# natural_frequency_hz a b c d e\n100 1 1 1 1 1\n200 2 2 2 2 2\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"one row", {one}},
      {"one row in the band", {good, "--from", "150", "--to", "300"}},
      {"a zero level", {zero}},
      {"a kind it does not fit", {good, "--kind", "trapezoid"}},
      {"--to below --from", {good, "--from", "300", "--to", "200"}},
      {"no damping anywhere", {no_q}},
      {"--q beside the header's", {good, "--q", "20"}},
      {"no such file", {(dir / "none.txt").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"equivalent-pulse", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(e2e::fs::exists(out)) << r.err;
  }
  // The table without damping is taken with --q.
  EXPECT_EQ(run_tool({"equivalent-pulse", no_q, "-o", out, "--q", "10", "--quiet"}).status, 0);
}

}  // namespace
}  // namespace tools_test
