// Requirements: profiles from breakpoints, the GRMS of a band, octave
// bands, envelopes.  References written here apart from the program: the
// power-law levels of a slope, fine quadrature in ln f of the tables, the
// band series from G = 10^(3/10) and the preferred numbers, and an
// exhaustive search over the family of simplified envelopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/envelope.h"
#include "tools/analysis/random_vibration.h"

namespace tools_test {
namespace {

using rows_type = std::vector<std::vector<double>>;

std::string table_text(const std::vector<double>& f, const std::vector<double>& p) {
  std::string out;
  char line[80];
  for (std::size_t i = 0; i < f.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", f[i], p[i]);
    out += line;
  }
  return out;
}

// The table's density at f: a straight log-log line between rows where
// both densities and f1 are above 0, a straight line otherwise, 0 outside.
double density_at(const std::vector<double>& f, const std::vector<double>& p, double x) {
  if (x < f.front() || x > f.back()) return 0.0;
  std::size_t i = 0;
  while (i + 2 < f.size() && x > f[i + 1]) ++i;
  if (f[i] > 0 && p[i] > 0 && p[i + 1] > 0) {
    return std::exp(std::log(p[i]) + (std::log(p[i + 1]) - std::log(p[i])) * (std::log(x) - std::log(f[i])) /
                                         (std::log(f[i + 1]) - std::log(f[i])));
  }
  return p[i] + (p[i + 1] - p[i]) * (x - f[i]) / (f[i + 1] - f[i]);
}

// The integral of the table over [a, b] by Simpson's rule in ln f on each
// piece between rows (in f on a piece from 0 Hz), 400 intervals a piece.
double quadrature(const std::vector<double>& f, const std::vector<double>& p, double a, double b) {
  std::vector<double> cuts{std::max(a, f.front())};
  for (double x : f) {
    if (x > cuts.front() && x < std::min(b, f.back())) cuts.push_back(x);
  }
  cuts.push_back(std::min(b, f.back()));
  double sum = 0.0;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    const double lo = cuts[c], hi = cuts[c + 1];
    if (!(hi > lo)) continue;
    const int n = 400;
    const bool in_log = lo > 0;
    const double u0 = in_log ? std::log(lo) : lo, u1 = in_log ? std::log(hi) : hi, h = (u1 - u0) / n;
    double s = 0.0;
    for (int k = 0; k <= n; ++k) {
      const double u = u0 + h * k;
      const double x = in_log ? std::exp(u) : u;
      const double g = density_at(f, p, std::min(std::max(x, lo), hi)) * (in_log ? x : 1.0);
      s += g * (k == 0 || k == n ? 1 : k % 2 ? 4 : 2);
    }
    sum += s * h / 3;
  }
  return sum;
}

// The GRMS the program prints for a band.
double grms_of(const path& table, const std::vector<std::string>& band = {}) {
  std::vector<std::string> args{"grms", table.string()};
  args.insert(args.end(), band.begin(), band.end());
  const tool_result r = run_tool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return std::strtod(r.out.c_str(), nullptr);
}

// Bad input: status 2, one line on standard error, and no output file.
void expect_refused(const std::vector<std::string>& args, const path& output, const std::string& part) {
  const tool_result r = run_tool(args);
  EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  EXPECT_FALSE(e2e::fs::exists(output)) << r.err;
}

TEST(Profile, TheRequirementsLevelsAndGrms) {
  e2e::temp_folder dir;
  const path out = dir / "p.txt";
  const tool_result r =
      run_tool({"profile", "20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz, -3 dB/oct to 2000 Hz", "-o", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const rows_type rows = table_rows(e2e::read_file(out));
  ASSERT_EQ(rows.size(), 4u);
  std::vector<double> f, p;
  for (const auto& row : rows) {
    f.push_back(row[0]);
    p.push_back(row[1]);
  }
  EXPECT_EQ(f, (std::vector<double>{20, 80, 350, 2000}));
  // Within 0.1 dB of the levels the requirement is published with.
  EXPECT_NEAR(10 * std::log10(p[0] / 0.01), 0.0, 0.1);
  EXPECT_NEAR(10 * std::log10(p[3] / 0.007), 0.0, 0.1);
  // +3 dB an octave is a ratio 10^0.3 for each doubling.
  EXPECT_NEAR(p[0], 0.04 * std::pow(10.0, -0.3 * 2), 1e-15);
  EXPECT_NEAR(p[3], 0.04 * std::pow(10.0, -0.3 * std::log2(2000.0 / 350)), 1e-15);
  EXPECT_EQ(p[1], 0.04);
  EXPECT_EQ(p[2], 0.04);
  const double grms = std::sqrt(quadrature(f, p, 0, 1e9));
  EXPECT_NEAR(grms, 6.06, 0.005);
  EXPECT_NE(r.out.find("GRMS 6.06437 G"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("20 Hz 0.0100475 G^2/Hz"), std::string::npos) << r.out;
  EXPECT_NEAR(grms_of(out), grms, 1e-9 * grms);

  // Scaled to a GRMS, shifted by dB; an SRS requirement in G (20 log10).
  ASSERT_EQ(run_tool({"profile", "20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz, -3 dB/oct to 2000 Hz", "--grms", "10", "-o",
                      (dir / "g.txt").string()}).status, 0);
  EXPECT_NEAR(grms_of(dir / "g.txt"), 10.0, 1e-12);
  const rows_type scaled = table_rows(e2e::read_file(dir / "g.txt"));
  EXPECT_NEAR(scaled[0][1] / p[0], 100.0 / (grms * grms), 1e-9);
  ASSERT_EQ(run_tool({"profile", "20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz, -3 dB/oct to 2000 Hz", "--db", "-6", "-o",
                      (dir / "d.txt").string()}).status, 0);
  const rows_type shifted = table_rows(e2e::read_file(dir / "d.txt"));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(shifted[i][1], p[i] * std::pow(10.0, -0.6), 1e-15);
  const tool_result s = run_tool({"profile", "100 Hz +6 dB/octave; 1000-10000 Hz 500 G", "-o", (dir / "s.txt").string()});
  ASSERT_EQ(s.status, 0) << s.err;
  const rows_type srs = table_rows(e2e::read_file(dir / "s.txt"));
  ASSERT_EQ(srs.size(), 3u);
  EXPECT_NEAR(srs[0][1], 500 * std::pow(10.0, -6 * std::log2(10.0) / 20), 1e-12);
  EXPECT_NE(e2e::read_file(dir / "s.txt").find("natural_frequency_hz srs_g"), std::string::npos);
  // An SRS shifts by 20 log10: +6 dB is twice the G.
  ASSERT_EQ(run_tool({"profile", "100 Hz +6 dB/octave; 1000-10000 Hz 500 G", "--db", "6", "-o", (dir / "s6.txt").string()}).status, 0);
  const rows_type srs6 = table_rows(e2e::read_file(dir / "s6.txt"));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(srs6[i][1], srs[i][1] * std::pow(10.0, 0.3), 1e-12 * srs6[i][1]);
  // Breakpoints from standard input, the table to standard output, the
  // summary then on standard error.
  const tool_result piped = run_shell("printf '20 Hz 0.01 G^2/Hz\\n# a comment\\n80 Hz 0.04 G^2/Hz\\n' | \"$tool\" profile - -o -",
                                      {dir.path(), {}});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(table_rows(piped.out), (rows_type{{20, 0.01}, {80, 0.04}}));
  EXPECT_EQ(piped.err.rfind("profile: 2 rows (PSD) to -; GRMS ", 0), 0u) << piped.err;
}

TEST(Profile, LevelsFollowTheSlopesBothWaysAndRowsMayBeGivenAsTheyAre) {
  e2e::temp_folder dir;
  struct written {
    const char* text;
    std::vector<double> f, p;
  };
  const double r3 = std::pow(10.0, 0.3);
  const written cases[] = {
      // Slopes into a given level from both sides, a plain table, a comment.
      {"10 Hz, +3 dB/oct, 40 Hz 0.1 G^2/Hz -6 dB/oct to 160 Hz", {10, 40, 160}, {0.1 / (r3 * r3), 0.1, 0.1 / std::pow(10.0, 1.2)}},
      {"20 Hz 0.01 g2/hz\n100 Hz 0.05 G^2/Hz  # a line with no slope\n2000hz 0.05g^2/hz", {20, 100, 2000}, {0.01, 0.05, 0.05}},
      {"5 Hz 1e-3 G^2/Hz, 0 dB/oct to 50 Hz", {5, 50}, {1e-3, 1e-3}},
      // An unsigned slope after a breakpoint's level, and one standing in a
      // level's place,
      // and an item starting where the one before ended (the same breakpoint).
      {"5 Hz 1e-3 G^2/Hz 6 dB/oct to 10 Hz; 10 Hz 0 dB/oct, 20 Hz", {5, 10, 20}, {1e-3, 1e-3 * std::pow(10.0, 0.6), 1e-3 * std::pow(10.0, 0.6)}},
      {"5 Hz -3 dB/oct to 10 Hz, 10-20 Hz 5e-4 G^2/Hz", {5, 10, 20}, {5e-4 * std::pow(10.0, 0.3), 5e-4, 5e-4}},
  };
  for (const written& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(run_tool({"profile", c.text, "-o", (dir / "p.txt").string()}).status, 0);
    const rows_type rows = table_rows(e2e::read_file(dir / "p.txt"));
    ASSERT_EQ(rows.size(), c.f.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][0], c.f[i]);
      EXPECT_NEAR(rows[i][1], c.p[i], 1e-13 * c.p[i]);
    }
  }
}

TEST(Profile, RefusesWhatItCannotReadWithOneLine) {
  e2e::temp_folder dir;
  const path out = dir / "p.txt";
  const std::pair<const char*, const char*> faults[] = {
      {"", "empty"},
      {"20 Hz +3 dB/oct", "runs to no frequency"},
      {"+3 dB/oct to 80 Hz, 80 Hz 0.04 G^2/Hz", "needs a frequency to start from"},
      {"20 Hz, 80 Hz 0.04 G^2/Hz", "follows from no given level"},
      {"20 Hz 0.01 G^2/Hz +3 dB/oct, 80 Hz 0.04 G^2/Hz", "differ"},
      {"20 Hz 0.01 G^2/Hz, 80 Hz 1 G", "not both"},
      {"80 Hz 0.04 G^2/Hz, 20 Hz 0.01 G^2/Hz", "must increase"},
      {"20 Hz 0.04 G^2/Hz, 80 Hz 0.01 G^2/Hz, 80 Hz 0.02 G^2/Hz", "given twice"},
      {"20 Hz 0.04", "needs its unit"},
      {"20 Hz 0.04 G^2/Hz, 30 Hz +3 dB/m", "not 'dB/m'"},
      {"20 Hz 0 G^2/Hz, 30 Hz 1 G^2/Hz", "above 0"},
      {"0 Hz 1 G^2/Hz, 30 Hz 1 G^2/Hz", "above 0 Hz"},
      {"20 Hz 0.04 G^2/Hz x, 30 Hz", "not 'x'"},
      {"350-80 Hz 0.04 G^2/Hz", "lower frequency to the higher"},
      {"20 Hz 1 G^2/Hz +3 dB/oct -3 dB/oct to 40 Hz", "after the end"},
      {"20 Hz 1 G^2/Hz", "one breakpoint"},
      {"20 Hz 1 G^2/Hz, +3 dB/oct, -3 dB/oct to 80 Hz", "a slope after a slope"},
      {"20 Hz 1e999 G^2/Hz, 30 Hz", "not a number"},
  };
  for (const auto& [text, part] : faults) {
    SCOPED_TRACE(text);
    expect_refused({"profile", text, "-o", out.string()}, out, part);
  }
  expect_refused({"profile", "20 Hz 1 G, 30 Hz 2 G", "--grms", "3", "-o", out.string()}, out, "not an SRS");
  expect_refused({"profile", "20 Hz 1 G^2/Hz, 30 Hz", "--grms", "3", "--db", "1", "-o", out.string()}, out, "not both");
}

// Random tables (rising, falling, flat, b = -1 exactly, from 0 Hz, with a
// zero density) and random bands: grms against fine quadrature.
TEST(Grms, BandsAgreeWithQuadratureOfTheTable) {
  e2e::temp_folder dir;
  std::mt19937_64 engine(27);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<std::vector<double>, std::vector<double>>> tables{
      {{20, 80, 350, 2000}, {0.01, 0.04, 0.04, 0.007}},
      {{10, 100, 1000}, {1.0, 0.1, 0.1}},  // b = -1: P f constant
      {{0, 5, 50, 100, 1000}, {0.001, 0.01, 0, 0.02, 0.02}},
  };
  for (int t = 0; t < 4; ++t) {
    std::vector<double> f{5 + 20 * unit(engine)}, p{std::pow(10.0, -3 + 3 * unit(engine))};
    for (int i = 0; i < 6; ++i) {
      f.push_back(f.back() * (1.05 + 3 * unit(engine)));
      p.push_back(std::pow(10.0, -4 + 4 * unit(engine)));
    }
    tables.emplace_back(f, p);
  }
  for (const auto& [f, p] : tables) {
    e2e::write_file(dir / "t.txt", table_text(f, p));
    const double whole = std::sqrt(quadrature(f, p, 0, 1e300));
    EXPECT_NEAR(grms_of(dir / "t.txt"), whole, 1e-7 * whole);
    for (int b = 0; b < 6; ++b) {
      // Bands inside, across rows, on a row, and reaching beyond the ends.
      double lo = f.front() + (f.back() - f.front()) * unit(engine) * (b == 5 ? 0 : 1);
      double hi = lo + (f.back() - lo) * unit(engine);
      if (b == 0) lo = f[1], hi = f[2];
      if (b == 1) lo = f.front() / 2, hi = f.back() * 2;
      char a[40], c[40];
      std::snprintf(a, sizeof a, "%.17g", lo);
      std::snprintf(c, sizeof c, "%.17g", hi);
      const double expected = std::sqrt(quadrature(f, p, std::strtod(a, nullptr), std::strtod(c, nullptr)));
      EXPECT_NEAR(grms_of(dir / "t.txt", {"--from", a, "--to", c}), expected, 1e-7 * whole) << a << " to " << c;
    }
  }
  // Refusals: no table, a band backwards.
  const tool_result r = run_tool({"grms", (dir / "t.txt").string(), "--from", "100", "--to", "50"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(run_tool({"grms", (dir / "none.txt").string()}).status, 2);
  const tool_result outside = run_tool({"grms", (dir / "t.txt").string(), "--from", "1e6", "--to", "2e6"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_NE(outside.err.find("outside the table's rows"), std::string::npos) << outside.err;
}

// The base-10 series: centres and edges from G = 10^(3/10), the nominal
// names of the one-third-octave and octave bands as standards list them.
TEST(Bands, CentresEdgesAndNamesFollowTheStandardSeries) {
  e2e::temp_folder dir;
  const std::vector<double> f{1, 100000}, p{0.01, 0.01};
  e2e::write_file(dir / "flat.txt", table_text(f, p));
  const double g = std::pow(10.0, 0.3);
  const double thirds[] = {1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.3, 8, 10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80, 100,
                           125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000,
                           5000, 6300, 8000, 10000, 12500, 16000, 20000, 25000, 31500, 40000, 50000, 63000, 80000};
  const double octaves[] = {2, 4, 8, 16, 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 31500, 63000};
  for (const int n : {1, 3, 6, 12}) {
    SCOPED_TRACE(n);
    const path out = dir / (std::to_string(n) + "-bands.txt");
    const tool_result r = run_tool({"bands", (dir / "flat.txt").string(), "--octave", std::to_string(n), "-o", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const rows_type rows = table_rows(e2e::read_file(out));
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double centre = rows[i][0], lower = rows[i][2], upper = rows[i][3];
      // x: the band's index from 1000 Hz, in halves for even n.
      const double x = std::round(std::log(centre / 1000) / std::log(g) * n * (n % 2 ? 1 : 2));
      const double exact = 1000 * std::pow(g, n % 2 ? x / n : x / (2.0 * n));
      EXPECT_NEAR(centre, exact, 1e-13 * exact);
      if (n % 2 == 0) {
        EXPECT_NE(static_cast<long>(x) % 2, 0) << "the even series lie half a band off 1000 Hz";
      }
      EXPECT_NEAR(lower, exact * std::pow(g, -1.0 / (2 * n)), 1e-13 * exact);
      EXPECT_NEAR(upper, exact * std::pow(g, 1.0 / (2 * n)), 1e-13 * exact);
      EXPECT_GE(lower, f.front());
      EXPECT_LE(upper, f.back());
      if (i > 0) {
        EXPECT_EQ(lower, rows[i - 1][3]) << "bands meet to the bit";
      }
      // A flat density: the band's PSD is the level, its GRMS sqrt(P width).
      EXPECT_NEAR(rows[i][4], 0.01, 1e-12);
      EXPECT_NEAR(rows[i][5], std::sqrt(0.01 * (upper - lower)), 1e-12 * rows[i][5]);
    }
    if (n == 3 || n == 1) {
      const double* names = n == 3 ? thirds : octaves;
      const std::size_t count = n == 3 ? std::size(thirds) : std::size(octaves);
      ASSERT_EQ(rows.size(), count);
      for (std::size_t i = 0; i < count; ++i) EXPECT_DOUBLE_EQ(rows[i][1], names[i]) << rows[i][0];
    }
    // The first band is the first whose lower edge reaches 1 Hz, the last
    // the last below 100 kHz.
    EXPECT_LT(rows.front()[2] / std::pow(g, 1.0 / n), 1.0);
    EXPECT_GT(rows.back()[3] * std::pow(g, 1.0 / n), 100000.0);
  }
}

TEST(Bands, LevelsAreTheExactIntegralsOverEachBand) {
  e2e::temp_folder dir;
  const std::vector<double> f{0, 3, 20, 80, 350, 2000, 2100}, p{0.0, 0.002, 0.01, 0.04, 0.04, 0.007, 0};
  e2e::write_file(dir / "t.txt", table_text(f, p));
  for (const int n : {1, 3, 6, 12}) {
    const path out = dir / "b.txt";
    ASSERT_EQ(run_tool({"bands", (dir / "t.txt").string(), "--octave", std::to_string(n), "-o", out.string()}).status, 0);
    for (const auto& row : table_rows(e2e::read_file(out))) {
      const double ms = quadrature(f, p, row[2], row[3]);
      EXPECT_NEAR(row[5], std::sqrt(ms), 1e-7 * std::sqrt(ms)) << row[0];
      EXPECT_NEAR(row[4], ms / (row[3] - row[2]), 1e-7 * ms / (row[3] - row[2])) << row[0];
    }
  }
  // psd --octave writes the bands of the very table psd writes.
  const std::vector<double> x = noise(40000, 2.0, 5);
  e2e::write_file(dir / "h.txt", history_lines(x, 4000));
  ASSERT_EQ(run_tool({"psd", (dir / "h.txt").string(), "--df", "2", "-o", (dir / "psd.txt").string()}).status, 0);
  ASSERT_EQ(run_tool({"bands", (dir / "psd.txt").string(), "--octave", "6", "-o", (dir / "b1.txt").string()}).status, 0);
  const tool_result r = run_tool({"psd", (dir / "h.txt").string(), "--df", "2", "--octave", "6", "-o", (dir / "b2.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(table_rows(e2e::read_file(dir / "b1.txt")), table_rows(e2e::read_file(dir / "b2.txt")));
  EXPECT_GT(table_rows(e2e::read_file(dir / "b2.txt")).size(), 40u);
  // Refusals.
  const path none = dir / "none.txt";
  expect_refused({"bands", (dir / "t.txt").string(), "--octave", "4", "-o", none.string()}, none, "1, 3, 6 or 12");
  e2e::write_file(dir / "narrow.txt", "100 1\n105 1\n");
  expect_refused({"bands", (dir / "narrow.txt").string(), "--octave", "1", "-o", none.string()}, none, "no 1/1 octave band");
  expect_refused({"psd", (dir / "h.txt").string(), "--octave", "3", "--window", "1", "-o", none.string()}, none, "--octave");
}

// Envelopes: three PSDs whose lines cross between rows.
struct psd_case {
  std::vector<double> f, p;
};
const psd_case inputs[] = {
    {{20, 50, 200, 1000}, {0.01, 0.05, 0.05, 0.002}},
    {{20, 100, 400, 1000}, {0.03, 0.02, 0.08, 0.01}},
    {{20, 70, 1000}, {0.005, 0.1, 0.003}},
};

TEST(Envelope, MaximaxLiesOnTheLargestInputEverywhere) {
  e2e::temp_folder dir;
  std::vector<std::string> args{"envelope"};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    const path in = dir / ("in" + std::to_string(i) + ".txt");
    e2e::write_file(in, table_text(inputs[i].f, inputs[i].p));
    args.push_back(in.string());
  }
  args.insert(args.end(), {"-o", (dir / "env.txt").string()});
  const tool_result r = run_tool(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> ef, ep;
  for (const auto& row : table_rows(e2e::read_file(dir / "env.txt"))) {
    ef.push_back(row[0]);
    ep.push_back(row[1]);
  }
  for (double x = 20; x <= 1000; x *= 1.003) {
    double top = 0;
    for (const psd_case& c : inputs) top = std::max(top, density_at(c.f, c.p, x));
    EXPECT_NEAR(density_at(ef, ep, x), top, 1e-12 * top) << x << " Hz";
  }
  EXPECT_NE(r.out.find("envelope " ), std::string::npos) << r.out;

  // The power average: the mean at every row.
  args.back() = (dir / "avg.txt").string();
  args.push_back("--average");
  ASSERT_EQ(run_tool(args).status, 0);
  for (const auto& row : table_rows(e2e::read_file(dir / "avg.txt"))) {
    double sum = 0;
    for (const psd_case& c : inputs) sum += density_at(c.f, c.p, row[0]);
    EXPECT_NEAR(row[1], sum / 3, 1e-12 * sum);
  }
}

// Every member of the family the program searches (corners at envelope
// rows, levels the envelope's raised by 0..lift in steps), tried one by
// one: the least mean square among those on or above the envelope.
double exhaustive_least(const std::vector<double>& f, const std::vector<double>& p, int segments, double step,
                        double lift) {
  const std::size_t m = f.size();
  const int levels = static_cast<int>(std::floor(lift / step + 1e-9)) + 1;
  double best = HUGE_VAL;
  std::vector<std::size_t> corners;
  std::function<void(std::size_t)> choose = [&](std::size_t next) {
    if (corners.size() >= 1 && corners.back() == m - 1) {
      // All level choices of these corners.
      const std::size_t c = corners.size();
      std::vector<int> k(c, 0);
      for (;;) {
        std::vector<double> cf, cp;
        for (std::size_t i = 0; i < c; ++i) {
          cf.push_back(f[corners[i]]);
          cp.push_back(p[corners[i]] * std::pow(10.0, k[i] * step / 10));
        }
        bool above = true;
        for (std::size_t r = 0; r < m && above; ++r) above = density_at(cf, cp, f[r]) >= p[r] * (1 - 1e-12);
        if (above) {
          double ms = 0;
          for (std::size_t i = 0; i + 1 < c; ++i) {
            const double b = std::log(cp[i + 1] / cp[i]) / std::log(cf[i + 1] / cf[i]);
            ms += std::fabs(b + 1) < 1e-12 ? cp[i] * cf[i] * std::log(cf[i + 1] / cf[i])
                                           : (cp[i + 1] * cf[i + 1] - cp[i] * cf[i]) / (b + 1);
          }
          best = std::min(best, ms);
        }
        std::size_t d = 0;
        while (d < c && ++k[d] == levels) k[d++] = 0;
        if (d == c) break;
      }
      return;
    }
    if (static_cast<int>(corners.size()) > segments) return;
    for (std::size_t j = next; j < m; ++j) {
      corners.push_back(j);
      choose(j + 1);
      corners.pop_back();
    }
  };
  corners.push_back(0);
  choose(1);
  return best;
}

TEST(Envelope, SegmentsLieAboveEveryInputWithTheLeastGrmsOfTheFamily) {
  e2e::temp_folder dir;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    names.push_back((dir / ("in" + std::to_string(i) + ".txt")).string());
    e2e::write_file(names.back(), table_text(inputs[i].f, inputs[i].p));
  }
  std::vector<std::string> args{"envelope"};
  args.insert(args.end(), names.begin(), names.end());
  args.insert(args.end(), {"-o", (dir / "env.txt").string()});
  ASSERT_EQ(run_tool(args).status, 0);
  std::vector<double> ef, ep;
  for (const auto& row : table_rows(e2e::read_file(dir / "env.txt"))) {
    ef.push_back(row[0]);
    ep.push_back(row[1]);
  }
  for (const int segments : {1, 2, 3}) {
    SCOPED_TRACE(segments);
    std::vector<std::string> a = args;
    a[a.size() - 1] = (dir / "s.txt").string();
    a.insert(a.end(), {"--segments", std::to_string(segments), "--step", "1", "--lift", "8"});
    const tool_result r = run_tool(a);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> sf, sp;
    for (const auto& row : table_rows(e2e::read_file(dir / "s.txt"))) {
      sf.push_back(row[0]);
      sp.push_back(row[1]);
    }
    ASSERT_LE(sf.size(), static_cast<std::size_t>(segments) + 1);
    EXPECT_EQ(sf.front(), ef.front());
    EXPECT_EQ(sf.back(), ef.back());
    // On or above every input at every row of each (and of the envelope).
    for (const psd_case& c : inputs) {
      for (std::size_t i = 0; i < c.f.size(); ++i) EXPECT_GE(density_at(sf, sp, c.f[i]), c.p[i] * (1 - 1e-12));
    }
    for (std::size_t i = 0; i < ef.size(); ++i) EXPECT_GE(density_at(sf, sp, ef[i]), ep[i] * (1 - 1e-12));
    const double least = exhaustive_least(ef, ep, segments, 1, 8);
    ASSERT_TRUE(std::isfinite(least));
    const double ours = quadrature(sf, sp, 0, 1e9);
    EXPECT_NEAR(ours, least, 1e-6 * least);
  }
}

// Inputs over different ranges, and SRSs: the envelope lies on or above
// each input wherever the input is, and on the largest at the rows.
TEST(Envelope, SpectraOverDifferentRangesAndSrs) {
  e2e::temp_folder dir;
  const psd_case a{{20, 60, 1000}, {0.02, 0.2, 0.01}}, b{{50, 300, 2000}, {0.5, 0.03, 0.3}};
  e2e::write_file(dir / "a.txt", table_text(a.f, a.p));
  e2e::write_file(dir / "b.txt", "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g\n"
                                 "50 0.4 0.5 0.5\n300 0.03 0.01 0.03\n2000 0.3 0.2 0.3\n");
  e2e::write_file(dir / "bp.txt", table_text(b.f, b.p));
  for (const bool srs : {false, true}) {
    SCOPED_TRACE(srs ? "srs" : "psd");
    std::vector<std::string> args{"envelope", (dir / "a.txt").string(), (dir / (srs ? "b.txt" : "bp.txt")).string(),
                                  "-o", (dir / "e.txt").string()};
    if (srs) args.push_back("--srs");
    const tool_result r = run_tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> ef, ep;
    for (const auto& row : table_rows(e2e::read_file(dir / "e.txt"))) {
      ef.push_back(row[0]);
      ep.push_back(row[1]);
    }
    EXPECT_EQ(ef.front(), 20);
    EXPECT_EQ(ef.back(), 2000);
    for (const psd_case* c : {&a, &b}) {
      for (double x = c->f.front(); x <= c->f.back(); x *= 1.01) {
        EXPECT_GE(density_at(ef, ep, x), density_at(c->f, c->p, x) * (1 - 1e-12)) << x;
      }
    }
    for (std::size_t i = 0; i < ef.size(); ++i) {
      double top = 0;
      for (const psd_case* c : {&a, &b}) {
        if (ef[i] >= c->f.front() && ef[i] <= c->f.back()) top = std::max(top, density_at(c->f, c->p, ef[i]));
      }
      EXPECT_NEAR(ep[i], top, 1e-12 * top) << ef[i];
    }
    EXPECT_EQ(e2e::read_file(dir / "e.txt").find(srs ? "# natural_frequency_hz srs_g" : "# frequency_hz psd_g2_per_hz"), 0u);
  }
}

// Corners at fewer rows (--corners): a smaller family, so never a smaller
// GRMS than with every row, and still on or above every input.
TEST(Envelope, FewerCornerRowsNeverBeatEveryRow) {
  e2e::temp_folder dir;
  std::vector<std::string> args{"envelope"};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    args.push_back((dir / ("in" + std::to_string(i) + ".txt")).string());
    e2e::write_file(args.back(), table_text(inputs[i].f, inputs[i].p));
  }
  args.insert(args.end(), {"-o", "", "--segments", "3", "--step", "0.5"});
  const auto simplified = [&](const std::vector<std::string>& more, std::vector<double>& f, std::vector<double>& p) {
    std::vector<std::string> a = args;
    a[a.size() - 5] = (dir / "s.txt").string();
    a.insert(a.end(), more.begin(), more.end());
    const tool_result r = run_tool(a);
    EXPECT_EQ(r.status, 0) << r.err;
    f.clear();
    p.clear();
    for (const auto& row : table_rows(e2e::read_file(dir / "s.txt"))) {
      f.push_back(row[0]);
      p.push_back(row[1]);
    }
    for (const psd_case& c : inputs) {
      for (double x = 20; x <= 1000; x *= 1.01) EXPECT_GE(density_at(f, p, x), density_at(c.f, c.p, x) * (1 - 1e-12)) << x;
    }
    return quadrature(f, p, 0, 1e9);
  };
  // The envelope's rows, and the rows nearest to K points an octave from 20 Hz.
  std::vector<std::string> plain(args.begin(), args.end() - 5);
  plain.push_back((dir / "e.txt").string());
  ASSERT_EQ(run_tool(plain).status, 0);
  std::vector<double> rows;
  for (const auto& row : table_rows(e2e::read_file(dir / "e.txt"))) rows.push_back(row[0]);
  std::vector<double> f, p;
  const double every = simplified({}, f, p);
  for (const int k : {1, 2, 4}) {
    const double fewer = simplified({"--corners", std::to_string(k)}, f, p);
    EXPECT_GE(fewer, every * (1 - 1e-12)) << k;
    std::vector<double> allowed{20, 1000};
    for (double target = 20 * std::exp2(1.0 / k); target < 1000; target *= std::exp2(1.0 / k)) {
      double nearest = rows[0];
      for (const double r : rows) {
        if (std::fabs(std::log(r / target)) < std::fabs(std::log(nearest / target))) nearest = r;
      }
      allowed.push_back(nearest);
    }
    for (const double x : f) EXPECT_NE(std::find(allowed.begin(), allowed.end(), x), allowed.end()) << x << " Hz, K = " << k;
  }
}

TEST(Envelope, RefusesWithOneLine) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "a.txt", table_text(inputs[0].f, inputs[0].p));
  e2e::write_file(dir / "b.txt", table_text(inputs[1].f, inputs[1].p));
  e2e::write_file(dir / "zero.txt", "10 0.1\n20 0\n30 0.1\n");
  e2e::write_file(dir / "far.txt", "2000 0.1\n3000 0.1\n");
  const path out = dir / "o.txt";
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
  expect_refused({"envelope", a, "-o", out.string()}, out, "two input files");
  expect_refused({"envelope", a, (dir / "zero.txt").string(), "-o", out.string()}, out, "a level of 0");
  expect_refused({"envelope", a, b, "--srs", "--segments", "2", "-o", out.string()}, out, "not an SRS");
  expect_refused({"envelope", a, (dir / "far.txt").string(), "--average", "-o", out.string()}, out, "share no range");
  expect_refused({"envelope", a, b, "--segments", "1", "--lift", "0", "-o", out.string()}, out, "more segments");
  expect_refused({"envelope", a, b, "-o", a}, e2e::fs::path(dir / "none"), "each needs a file");
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// ln of the integral of a power-law table over [a, c], by the logarithms
// alone (densities far beyond a double's range), written here apart from
// the program: on each piece P = p1 (f/f1)^b integrates to
// p1 f1^-b (c^(b+1) - a^(b+1)) / (b + 1).
double log_band_integral(const std::vector<double>& f, const std::vector<double>& log_p, double a, double c) {
  double top = -HUGE_VAL;
  std::vector<double> terms;
  for (std::size_t i = 0; i + 1 < f.size(); ++i) {
    const double lo = std::max(a, f[i]), hi = std::min(c, f[i + 1]);
    if (!(hi > lo)) continue;
    const double b = (log_p[i + 1] - log_p[i]) / (std::log(f[i + 1]) - std::log(f[i]));
    const double e = b + 1, la = std::log(lo), lc = std::log(hi);
    // ln |c^e - a^e| / |e| from the larger end.
    const double big = e > 0 ? e * lc : e * la;
    const double t = log_p[i] - b * std::log(f[i]) + big + std::log(-std::expm1(-std::fabs(e) * (lc - la))) - std::log(std::fabs(e));
    terms.push_back(t);
    top = std::max(top, t);
  }
  double sum = 0;
  for (const double t : terms) sum += std::exp(t - top);
  return top + std::log(sum);
}

TEST(Grms, BandsOfDensitiesBeyondADoubleByTheLogarithms) {
  const std::vector<double> f{0.001, 1, 1000, 1e6};
  const std::vector<double> p{1e-300, 1e300, 1e200, 1e250};
  std::vector<double> log_p;
  for (const double v : p) log_p.push_back(std::log(v));
  const ondrel::tools::psd_profile profile(f, p);
  const auto log_of = [](const ondrel::tools::wide_value& v) {
    return std::log(v.scaled) + static_cast<double>(v.exponent) * std::log(2.0);
  };
  const std::pair<double, double> bands[] = {{0.001, 1e6}, {0.5, 2}, {3, 700}, {2000, 5e5}, {0.01, 0.02}, {1, 1000}};
  for (const auto& [a, c] : bands) {
    EXPECT_NEAR(log_of(profile.mean_square_wide(a, c)), log_band_integral(f, log_p, a, c), 1e-9) << a << " to " << c;
  }
  // The whole band is the whole table's integral, bit for bit.
  const ondrel::tools::wide_value whole = profile.mean_square_wide(), band = profile.mean_square_wide(0.001, 1e6);
  EXPECT_EQ(whole.scaled, band.scaled);
  EXPECT_EQ(whole.exponent, band.exponent);
}

}  // namespace
}  // namespace tools_test
