// `synth srs`: shocks made to meet SRS requirements, each checked by the
// program's own `srs --method recursive` run as a user would on the written
// history, the requirement interpolated here on log-log axes, the history's
// velocity and displacement integrated here by the trapezoid rule twice; the
// exact motion between samples against a fine grid; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/shock_synthesis.h"

namespace tools_test {
namespace {

// Checks `synth srs` end to end, with g converting G to m/s^2 in every integration here. Each
// requirement is given to the command, the written history is analysed again by `srs --method
// recursive` at 96 points an octave, and each response is compared in dB with the requirement that
// level_at interpolates. The history is read back from text or WAV and integrated twice by
// integrate, to check that it starts and ends at zero, comes to rest, and that the printed peaks
// agree. Later tests hold motion_of and wavelet_value against closed-form and fine-grid integrals,
// and check seeds, limits and refusals.
constexpr double g = 9.80665;

// A requirement's level at f: straight lines on log-log axes between rows.
double level_at(const std::vector<std::vector<double>>& rows, double f) {
  // Segments are walked in order, and the first whose upper frequency is at or above f gives the
  // level. The 1e-12 relative slack keeps a frequency printed from the last row inside the last
  // segment. Below the first row, the first segment is extended. A single row, or any f past the
  // end, gives the last row's level.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (f <= rows[i + 1][0] * (1 + 1e-12)) {
      // u is the fraction of the segment covered in log frequency. For example, rows 100 Hz 20 and
      // 1000 Hz 625.0253 at f = 316.23 give u = 0.5, so the level is 20 x sqrt(31.25), about
      // 111.8.
      const double u = std::log(f / rows[i][0]) / std::log(rows[i + 1][0] / rows[i][0]);
      return rows[i][1] * std::pow(rows[i + 1][1] / rows[i][1], u);
    }
  }
  return rows.back()[1];
}

double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  // A NaN for a missing key makes every later EXPECT_NEAR, GE or LE on it fail, so a figure absent
  // from the output is never passed over.
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// Velocity (m/s) and displacement (m) by the trapezoid rule twice.
struct integrated {
  double peak_velocity = 0, peak_displacement = 0, final_velocity = 0, final_displacement = 0;
};
// The samples are in G and are scaled by g, with the motion starting from rest. Velocity averages
// two accelerations and displacement averages two velocities. Peaks are taken only at samples, so
// they can fall below the motion between samples, which is why the printed peaks may be up to 1 %
// higher.
integrated integrate(const std::vector<double>& a, double rate) {
  integrated r;
  const double h = 1.0 / rate;
  double v = 0, d = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    const double v1 = v + h * (a[i] + a[i + 1]) / 2 * g;
    d += h * (v + v1) / 2;
    v = v1;
    r.peak_velocity = std::max(r.peak_velocity, std::fabs(v));
    r.peak_displacement = std::max(r.peak_displacement, std::fabs(d));
  }
  r.final_velocity = v;
  r.final_displacement = d;
  return r;
}

// An output name ending in ".wav" is read back as 32-bit floats, and any other name as text rows.
struct synth_case {
  const char* what;
  std::string requirement;  // the table's text
  double rate, q;
  const char* output;       // its name: text or WAV
};

// Rows "natural_frequency maximax" of an srs table as a requirement.
std::string requirement_of_srs(const std::string& srs_table) {
  // 17 digits carry the srs table's doubles into the requirement unrounded. Column 5 is the
  // maximax that the srs checks below also read.
  std::ostringstream out;
  out.precision(17);
  out << "# natural_frequency level\n";
  for (const auto& row : table_rows(srs_table)) out << row[0] << ' ' << row[5] << '\n';
  return out.str();
}

TEST(SynthSrs, MeetsRequirementsAndEndsAtRest) {
  e2e::temp_folder dir;
  // The 10 G 11 ms half-sine's own SRS, 10 Hz to 2 kHz.
  e2e::write_file(dir / "half_sine.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 600), 20000.0));
  const tool_result hs = run_tool({"srs", (dir / "half_sine.txt").string(), "-o", (dir / "hs_srs.txt").string(),
                                   "--from", "10", "--to", "2000", "--per-octave", "12", "--quiet"});
  ASSERT_EQ(hs.status, 0) << hs.err;
  // The pseudo-acceleration of a ground-motion record, 5 % damping, 0.2 to 25 Hz.
  const tool_result gm = run_tool({"srs", (examples() / "ground_motion_0.3g_100hz.txt").string(), "-o",
                                   (dir / "gm_srs.txt").string(), "--kind", "pseudo-acceleration", "--zeta", "0.05",
                                   "--from", "0.2", "--to", "25", "--per-octave", "12", "--quiet"});
  ASSERT_EQ(gm.status, 0) << gm.err;
  const synth_case cases[] = {
      {"pyroshock: 20 G at 100 Hz rising 9 dB/octave to 1 kHz, flat to 10 kHz",
       "# pyroshock, Q = 10\n100 20\n1000 625.0253\n10000 625.0253\n", 51200, 10, "pyro.wav"},
      {"a half-sine's SRS", requirement_of_srs(e2e::read_file(dir / "hs_srs.txt")), 20000, 10, "half_sine.txt"},
      {"a ground motion's pseudo-acceleration", requirement_of_srs(e2e::read_file(dir / "gm_srs.txt")), 200, 10,
       "ground.txt"},
  };
  for (const synth_case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::write_file(dir / "requirement.txt", c.requirement);
    const std::string out = (dir / c.output).string();
    // The elapsed time is only printed, never checked.
    const auto start = std::chrono::steady_clock::now();
    const tool_result r = run_tool({"synth", "srs", (dir / "requirement.txt").string(), "-o", out, "--rate",
                                    std::to_string(c.rate), "--q", std::to_string(c.q)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.err;
    std::printf("[ synth srs ] %s: %.2f s\n", c.what, seconds);

    const auto rows = table_rows(c.requirement);
    const double from = rows.front()[0], to = rows.back()[0];
    // std::to_string writes six decimals, so the top frequency is raised by 1e-7 relative to keep
    // the requirement's last row inside the analysed range after that rounding.
    const tool_result s = run_tool({"srs", out, "-o", (dir / "check.txt").string(), "--method", "recursive",
                                    "--q", std::to_string(c.q), "--from", std::to_string(from), "--to",
                                    std::to_string(to * 1.0000001), "--per-octave", "96", "--quiet"});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto srs = table_rows(e2e::read_file(dir / "check.txt"));
    // 96 an octave: the 1/12-octave natural frequencies and seven between each.
    ASSERT_GE(srs.size(), 96u);
    double low = 1e9, high = -1e9;
    for (const auto& row : srs) {
      // Only frequencies within the requirement's span are judged, each within -1.5 to +3 dB.
      if (row[0] < from || row[0] > to) continue;
      // The levels are amplitudes, so 20 log10 is used: a response twice the requirement is +6.02
      // dB.
      const double ratio_db = 20 * std::log10(row[5] / level_at(rows, row[0]));
      low = std::min(low, ratio_db);
      high = std::max(high, ratio_db);
      EXPECT_GE(ratio_db, -1.5) << row[0] << " Hz";
      EXPECT_LE(ratio_db, 3.0) << row[0] << " Hz";
    }
    std::printf("[ synth srs ] %s: SRS %.2f to %.2f dB of the requirement\n", c.what, low, high);

    // The history as written: a text's rows, or a WAV's 32-bit floats read
    // here byte by byte after its "data" chunk's size.
    std::vector<double> a;
    if (std::string(c.output).ends_with(".wav")) {
      const std::string bytes = e2e::read_file(out);
      const std::size_t data = bytes.find("data");
      ASSERT_NE(data, std::string::npos);
      // Samples begin 8 bytes past the first "data" bytes, after the 4-byte tag and its 4-byte
      // size. The loop stops when fewer than 4 bytes remain.
      for (std::size_t i = data + 8; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, bytes.data() + i, 4);
        a.push_back(f);
      }
    } else {
      // Column 0 is time and column 1 is acceleration.
      for (const auto& row : table_rows(e2e::read_file(out))) a.push_back(row[1]);
    }
    ASSERT_GT(a.size(), 10u);
    // The comparison is exact: the shock must begin and end on a written zero.
    EXPECT_EQ(a.front(), 0.0);
    EXPECT_EQ(a.back(), 0.0);
    const integrated m = integrate(a, c.rate);
    // The residual velocity must be within 0.1 % of the peak velocity, and the residual
    // displacement within 1 % of the peak displacement.
    EXPECT_LE(std::fabs(m.final_velocity), 1e-3 * m.peak_velocity);
    EXPECT_LE(std::fabs(m.final_displacement), 1e-2 * m.peak_displacement);
    // The printed peaks: the samples' largest acceleration, and the
    // velocity and displacement between samples, at least the samples' and
    // close to them.
    double peak_a = 0;
    for (double v : a) peak_a = std::max(peak_a, std::fabs(v));
    EXPECT_NEAR(number_after(r.out, "peak acceleration "), peak_a, 1e-4 * peak_a);
    // Displacement is printed in mm, so it is divided by 1000 to compare with integrate's metres.
    const double pv = number_after(r.out, "peak velocity "), pd = number_after(r.out, "peak displacement ") / 1000;
    // Each printed peak must be at least the sampled peak, less 1e-4 for print rounding, and at
    // most 1 % above it.
    EXPECT_GE(pv, m.peak_velocity * (1 - 1e-4));
    EXPECT_LE(pv, m.peak_velocity * 1.01);
    EXPECT_GE(pd, m.peak_displacement * (1 - 1e-4));
    EXPECT_LE(pd, m.peak_displacement * 1.01);
  }
}

// The motion between samples: the velocity and displacement of straight
// lines between samples, against a grid of 400 points a step integrated
// here in closed form per point.
TEST(SynthSrs, MotionPeaksAreThoseBetweenSamples) {
  // The samples are in G at 100 Hz. The largest magnitude is 6 at index 5, so peak_acceleration
  // must be exactly 6.
  std::vector<double> a = {0.0, 3.0, -2.0, 0.5, 4.0, -6.0, 1.0, 0.0};
  const double rate = 100.0, h = 1.0 / rate;
  const ondrel::tools::shock_motion m = ondrel::tools::motion_of(a, rate);
  double v = 0, d = 0, vmax = 0, dmax = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    // Within a step, acceleration is linear, a[i] + slope t. Velocity and displacement are
    // therefore its first and second integrals from the step's starting v and d. The grid of 400
    // points ends at k = 400, the step's end.
    const double slope = (a[i + 1] - a[i]) / h;
    for (int k = 1; k <= 400; ++k) {
      const double t = h * k / 400;
      vmax = std::max(vmax, std::fabs(v + a[i] * t + slope * t * t / 2));
      dmax = std::max(dmax, std::fabs(d + v * t + a[i] * t * t / 2 + slope * t * t * t / 6));
    }
    // v1 is held aside so that d is advanced with the start-of-step velocity, as its closed form
    // needs, before v moves on.
    const double v1 = v + a[i] * h + slope * h * h / 2;
    d = d + v * h + a[i] * h * h / 2 + slope * h * h * h / 6;
    v = v1;
  }
  EXPECT_EQ(m.peak_acceleration, 6.0);
  // The grid's values are in G units and are scaled by g. The upper slack of 1e-5 allows for a
  // peak falling between grid points.
  EXPECT_GE(m.peak_velocity, vmax * g * (1 - 1e-12));
  EXPECT_LE(m.peak_velocity, vmax * g * (1 + 1e-5));
  EXPECT_GE(m.peak_displacement, dmax * g * (1 - 1e-12));
  EXPECT_LE(m.peak_displacement, dmax * g * (1 + 1e-5));
  EXPECT_NEAR(m.final_velocity, v * g, 1e-12);
  EXPECT_NEAR(m.final_displacement, d * g, 1e-12);
}

// An odd count of half-cycles: the wavelet's own velocity and displacement
// come back to zero (a fine trapezoid sum of the continuous wavelet).
TEST(SynthSrs, WaveletsEndAtRest) {
  for (int n : {3, 7, 21, 41}) {
    ondrel::tools::wavelet w{37.0, n, 0.01, 2.5};
    // An odd n half-cycles of w.frequency span n / (2 w.frequency) seconds. For example, n = 3
    // gives 3 / 74, about 0.0405 s, and h is about 2.03e-7 s.
    const double length = n / (2 * w.frequency);
    const int steps = 200000;
    const double h = length / steps;
    double v = 0, d = 0, vmax = 0, dmax = 0;
    // The loop runs ten steps past the wavelet's length from w.delay, and the final v and d are
    // measured there.
    for (int i = 0; i < steps + 10; ++i) {
      const double t = w.delay + i * h;
      const double v1 = v + h * (ondrel::tools::wavelet_value(w, t) + ondrel::tools::wavelet_value(w, t + h)) / 2;
      d += h * (v + v1) / 2;
      v = v1;
      vmax = std::max(vmax, std::fabs(v));
      dmax = std::max(dmax, std::fabs(d));
    }
    // The remaining velocity and displacement must each be below 1e-8 of their peaks.
    EXPECT_LT(std::fabs(v), 1e-8 * vmax) << n;
    EXPECT_LT(std::fabs(d), 1e-8 * dmax) << n;
  }
}

TEST(SynthSrs, SeedChoosesTheShock) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "r.txt", "200 10\n2000 50\n");
  const auto run = [&](const char* seed, const char* name) {
    const tool_result r = run_tool({"synth", "srs", (dir / "r.txt").string(), "-o", (dir / name).string(), "--rate",
                                    "10000", "--seed", seed, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return e2e::read_file(dir / name);
  };
  // The same seed must give byte-identical files and another seed a different one. --quiet must
  // leave standard output empty.
  const std::string a = run("1", "a.txt"), b = run("1", "b.txt"), c = run("2", "c.txt");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(SynthSrs, LimitsMetOrRefusedSayingByHowMuch) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "r.txt", "200 5\n1000 20\n2000 20\n");
  const std::string out = (dir / "shock.txt").string();
  // An unconstrained run first gives the peaks as printed, and the limits below are set relative
  // to them.
  const tool_result free = run_tool({"synth", "srs", (dir / "r.txt").string(), "-o", out, "--rate", "10000"});
  ASSERT_EQ(free.status, 0) << free.err;
  const double d = number_after(free.out, "peak displacement "), v = number_after(free.out, "peak velocity ");
  ASSERT_GT(d, 0);
  // Room enough: met, and said.
  const tool_result roomy = run_tool({"synth", "srs", (dir / "r.txt").string(), "-o", out, "--rate", "10000",
                                      "--max-displacement", std::to_string(2 * d), "--max-velocity",
                                      std::to_string(2 * v)});
  ASSERT_EQ(roomy.status, 0) << roomy.err;
  // With limits at twice the free peaks, the shock is written and its printed displacement stays
  // within the limit.
  EXPECT_LE(number_after(roomy.out, "peak displacement "), 2 * d);
  // A tenth of the stroke: refused, one line, by how much, nothing written.
  std::filesystem::remove(out);
  const tool_result tight = run_tool({"synth", "srs", (dir / "r.txt").string(), "-o", out, "--rate", "10000",
                                      "--max-displacement", std::to_string(d / 10)});
  EXPECT_EQ(tight.status, 2);
  EXPECT_EQ(std::count(tight.err.begin(), tight.err.end(), '\n'), 1) << tight.err;
  EXPECT_NE(tight.err.find("cannot meet --max-displacement"), std::string::npos) << tight.err;
  EXPECT_NE(tight.err.find("% above it"), std::string::npos) << tight.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  const tool_result slow = run_tool({"synth", "srs", (dir / "r.txt").string(), "-o", out, "--rate", "10000",
                                     "--max-velocity", std::to_string(v / 10)});
  EXPECT_EQ(slow.status, 2);
  EXPECT_NE(slow.err.find("cannot meet --max-velocity"), std::string::npos) << slow.err;
}

TEST(SynthSrs, RefusesWithOneLineAndWritesNothing) {
  struct refusal {
    const char* what;
    const char* table;
    std::vector<std::string> options;
    // The expected message only has to appear somewhere in the line.
    const char* message;  // a part of the line
  };
  const refusal cases[] = {
      {"one row", "100 20\n", {"--rate", "10000"}, "one row only"},
      {"no rows", "# nothing\n", {"--rate", "10000"}, "no rows"},
      {"frequencies not increasing", "100 20\n1000 50\n900 50\n", {"--rate", "10000"}, "does not increase"},
      {"a repeated frequency", "100 20\n100 50\n", {"--rate", "10000"}, "does not increase"},
      {"a zero level", "100 20\n1000 0\n", {"--rate", "10000"}, "level 0 G is not above 0"},
      {"a negative level", "100 -20\n1000 50\n", {"--rate", "10000"}, "is not above 0"},
      {"a zero frequency", "0 20\n1000 50\n", {"--rate", "10000"}, "natural frequency 0 Hz is not above 0"},
      {"three columns", "100 20 3\n1000 50 3\n", {"--rate", "10000"}, "expected 2 columns"},
      {"a rate too low", "100 20\n10000 600\n", {"--rate", "20000"}, "it needs at least 40000 Hz"},
      {"a duration too short", "10 2\n1000 50\n", {"--rate", "10000", "--duration", "0.1"},
       "needs at least 0.3 s"},
      {"no rate", "100 20\n1000 50\n", {}, "no sample rate given"},
      {"a WAV at a fractional rate", "100 20\n1000 50\n", {"--rate", "10000.5", "-o", "shock.wav"},
       "a WAV file's rate is a whole number of Hz"},
  };
  e2e::temp_folder dir;
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::write_file(dir / "r.txt", c.table);
    std::vector<std::string> args = {"synth", "srs", (dir / "r.txt").string()};
    bool named = false;
    // An "-o" in options names the output in the folder, and ++i consumes that name. Otherwise
    // shock.txt is appended as the output.
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      if (c.options[i] == "-o") {
        args.push_back("-o");
        args.push_back((dir / c.options[++i]).string());
        named = true;
      } else {
        args.push_back(c.options[i]);
      }
    }
    if (!named) {
      args.push_back("-o");
      args.push_back((dir / "shock.txt").string());
    }
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Both possible outputs are checked, so no case leaves either a text or a WAV file.
    EXPECT_FALSE(std::filesystem::exists(dir / "shock.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "shock.wav"));
  }
}

}  // namespace
}  // namespace tools_test
