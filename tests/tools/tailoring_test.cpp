// Test tailoring against the fatigue damage spectrum that `fds` computes of
// the test PSD (the command of its own, run here), the Basquin factor of a
// flat environment, the profile's envelope checked on every row, the
// extremes against `ers` of the profile, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "tools/analysis/tailoring.h"

namespace tools_test {
namespace {

// The damage columns of an fds table (its rows after the '#' lines).
std::vector<std::vector<double>> rows_of(const path& file) { return table_rows(e2e::read_file(file)); }

// Of a service PSD over 10 h, by each method and two slopes: the test PSD
// over 1 h has the service's damage within 1 % at every natural frequency
// (fds of it, run apart), its profile on or above.
TEST(Tailor, TestPsdHasTheLifeDamageAndItsProfileLiesAbove) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "life.txt", psd_rows({10, 40, 150, 300, 1000, 2000}, {0.001, 0.03, 0.03, 0.2, 0.2, 0.005}));
  const std::vector<std::string> grid{"--from", "20", "--to", "1280", "--per-octave", "6"};
  auto with = [&](std::vector<std::string> a) {
    a.insert(a.end(), grid.begin(), grid.end());
    return a;
  };
  for (const std::string method : {"narrow-band", "dirlik"}) {
    for (const std::string b : {"4", "8"}) {
      SCOPED_TRACE(method + ", b = " + b);
      ASSERT_EQ(run_tool(with({"fds", "life.txt", "--duration", "36000", "--method", method, "--b", b, "-o",
                               "life_fds.txt", "--quiet"}),
                         here)
                    .status,
                0);
      const tool_result t = run_tool({"tailor", "life_fds.txt", "--duration", "3600", "-o", "test.txt",
                                      "--segments", "6", "--quiet"},
                                     here);
      ASSERT_EQ(t.status, 0) << t.err;
      for (const std::string table : {"test.txt", "test_profile.txt"}) {
        ASSERT_EQ(run_tool(with({"fds", table, "--duration", "3600", "--method", method, "--b", b, "-o",
                                 "check.txt", "--quiet"}),
                           here)
                      .status,
                  0);
        const auto life = rows_of(dir / "life_fds.txt");
        const auto check = rows_of(dir / "check.txt");
        ASSERT_EQ(life.size(), check.size());
        ASSERT_EQ(life.size(), 37u);
        for (std::size_t i = 0; i < life.size(); ++i) {
          const double ratio = check[i][1] / life[i][1];
          if (table == "test.txt") {
            EXPECT_NEAR(ratio, 1.0, 0.01) << life[i][0] << " Hz";
          } else {
            EXPECT_GE(ratio, 1.0 - 1e-9) << life[i][0] << " Hz";
          }
        }
      }
      const auto profile = rows_of(dir / "test_profile.txt");
      EXPECT_LE(profile.size(), 7u);
    }
  }
}

// A flat environment over exactly the band of the natural frequencies: 10 h
// compressed into 1 h raises it by (10)^(2/b), at every row.
TEST(Tailor, CompressionRaisesAFlatEnvironmentByTheBasquinFactor) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "life.txt", "20 0.04\n1280 0.04\n");
  for (const double b : {3.0, 5.0, 8.0, 12.0}) {
    for (const std::string method : {"narrow-band", "dirlik"}) {
      SCOPED_TRACE(method + ", b = " + std::to_string(b));
      char text[32];
      std::snprintf(text, sizeof text, "%g", b);
      ASSERT_EQ(run_tool({"fds", "life.txt", "--duration", "36000", "--method", method, "--b", text, "--from", "20",
                          "--to", "1280", "-o", "life_fds.txt", "--quiet"},
                         here)
                    .status,
                0);
      ASSERT_EQ(run_tool({"tailor", "life_fds.txt", "--duration", "3600", "-o", "test.txt", "--quiet"}, here).status, 0);
      const auto rows = rows_of(dir / "test.txt");
      ASSERT_EQ(rows.size(), 37u);
      const double expected = 0.04 * std::pow(10.0, 2.0 / b);
      for (const auto& r : rows) EXPECT_NEAR(r[1], expected, 1e-5 * expected) << r[0] << " Hz";
    }
  }
}

// A table counted by rainflow (of a history) is matched by the formula
// --method names: the fds of the test PSD by that formula gives the table.
TEST(Tailor, ARainflowTableIsMatchedByTheFormulaAsked) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "h.txt", history_lines(noise(20000, 2.0, 11), 4000.0));
  ASSERT_EQ(run_tool({"fds", "h.txt", "--from", "20", "--to", "320", "--per-octave", "3", "-o", "life.txt", "--quiet"},
                     here)
                .status,
            0);
  EXPECT_NE(e2e::read_file(dir / "life.txt").find("method rainflow"), std::string::npos);
  for (const std::string method : {"narrow-band", "dirlik"}) {
    SCOPED_TRACE(method);
    const tool_result t =
        run_tool({"tailor", "life.txt", "--duration", "2", "--method", method, "-o", "test.txt", "--quiet"}, here);
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(e2e::read_file(dir / "test.txt").find("rainflow, matched by " + method), std::string::npos);
    ASSERT_EQ(run_tool({"fds", "test.txt", "--duration", "2", "--method", method, "--from", "20", "--to", "320",
                        "--per-octave", "3", "-o", "check.txt", "--quiet"},
                       here)
                  .status,
              0);
    const auto life = rows_of(dir / "life.txt"), check = rows_of(dir / "check.txt");
    ASSERT_EQ(life.size(), 13u);
    ASSERT_EQ(check.size(), life.size());
    for (std::size_t i = 0; i < life.size(); ++i) EXPECT_NEAR(check[i][1] / life[i][1], 1.0, 0.01) << life[i][0];
  }
}

// Every row of random PSDs lies on or below the profile (log-log between
// its breakpoints), the profile has at most N segments, its ends at the
// rows' ends; with as many segments as rows it is the rows themselves.
TEST(Tailor, ProfileLiesOnOrAboveEveryRowWithinItsSegments) {
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<double> log_p(-4.0, 0.0);
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 5 + static_cast<std::size_t>(trial) % 40;
    std::vector<double> f(n), p(n);
    for (std::size_t i = 0; i < n; ++i) {
      f[i] = 10.0 * std::pow(2.0, static_cast<double>(i) / 6.0);
      p[i] = std::pow(10.0, log_p(engine));
    }
    for (const std::size_t segments : {std::size_t{1}, std::size_t{3}, std::size_t{8}, n - 1}) {
      const ondrel::tools::breakpoint_profile prof = ondrel::tools::envelope_profile(f, p, segments);
      ASSERT_LE(prof.frequency.size(), segments + 1);
      ASSERT_EQ(prof.frequency.front(), f.front());
      ASSERT_EQ(prof.frequency.back(), f.back());
      std::size_t s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        while (s + 2 < prof.frequency.size() && prof.frequency[s + 1] <= f[i]) ++s;
        const double t = std::log(f[i] / prof.frequency[s]) / std::log(prof.frequency[s + 1] / prof.frequency[s]);
        const double at = std::exp(std::log(prof.density[s]) + t * std::log(prof.density[s + 1] / prof.density[s]));
        EXPECT_GE(at, p[i] * (1 - 1e-12)) << "trial " << trial << ", row " << i;
      }
      if (segments == n - 1) {
        EXPECT_EQ(prof.density, p);
      }
    }
  }
}

// With --ers: the profile's extremes over 1 h against the service's over
// 10 h, the largest ratio said in dB as ers of the profile gives it;
// beyond the margin status 1 with the outputs written, within it 0.
TEST(Tailor, ExtremesBeyondTheMarginGiveStatusOneAndSayWhere) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "life.txt", psd_rows({20, 80, 350, 1280}, {0.01, 0.04, 0.04, 0.01}));
  ASSERT_EQ(run_tool({"fds", "life.txt", "--duration", "36000", "--from", "20", "--to", "1280", "-o", "life_fds.txt",
                      "--quiet"},
                     here)
                .status,
            0);
  ASSERT_EQ(run_tool({"ers", "life.txt", "--duration", "36000", "--from", "20", "--to", "1280", "-o", "life_ers.txt",
                      "--quiet"},
                     here)
                .status,
            0);
  const tool_result over = run_tool({"tailor", "life_fds.txt", "--duration", "3600", "-o", "test.txt", "--ers",
                                     "life_ers.txt", "--plot", "fds.png", "--plot-ers", "ers.png"},
                                    here);
  EXPECT_EQ(over.status, 1) << over.err;
  EXPECT_TRUE(e2e::fs::exists(dir / "test.txt"));
  EXPECT_TRUE(e2e::fs::exists(dir / "test_profile.txt"));
  // The largest ratio, from ers of the profile.
  ASSERT_EQ(run_tool({"ers", "test_profile.txt", "--duration", "3600", "--from", "20", "--to", "1280", "-o",
                      "test_ers.txt", "--quiet"},
                     here)
                .status,
            0);
  const auto life = rows_of(dir / "life_ers.txt"), test = rows_of(dir / "test_ers.txt");
  ASSERT_EQ(life.size(), test.size());
  double worst = -1e9, at = 0;
  for (std::size_t i = 0; i < life.size(); ++i) {
    const double db = 20 * std::log10(test[i][1] / life[i][1]);
    if (db > worst) worst = db, at = life[i][0];
  }
  ASSERT_GT(worst, 0.5);
  char expected[200];
  std::snprintf(expected, sizeof expected, "ondrel-tools tailor: the test's extreme response exceeds the service's by %.3g dB at %.7g Hz",
                worst, at);
  EXPECT_EQ(over.err.rfind(expected, 0), 0u) << over.err;
  EXPECT_EQ(std::count(over.err.begin(), over.err.end(), '\n'), 1);
  char margin[32];
  std::snprintf(margin, sizeof margin, "%.3f", worst + 0.01);
  const tool_result within = run_tool({"tailor", "life_fds.txt", "--duration", "3600", "-o", "test2.txt", "--ers",
                                       "life_ers.txt", "--ers-margin", margin, "--quiet"},
                                      here);
  EXPECT_EQ(within.status, 0) << within.err;
  EXPECT_EQ(within.err, "");
}

// The FDS tables of life.txt over 10 hours: two.txt with b = 4 and 8,
// one.txt with the default b alone.
void write_life_fds(const tool_options& here) {
  ASSERT_EQ(run_tool({"fds", "life.txt", "--duration", "36000", "--b", "4,8", "--from", "20", "--to", "1280", "-o",
                      "two.txt", "--quiet"},
                     here)
                .status,
            0);
  ASSERT_EQ(run_tool({"fds", "life.txt", "--duration", "36000", "--from", "20", "--to", "1280", "-o", "one.txt",
                      "--quiet"},
                     here)
                .status,
            0);
}

// The pictures name what they draw: plot fds a curve for each b of each
// table, plot ers the damping, the tailoring's the service, the test and
// the limit with its margin.
TEST(Tailor, PicturesCarryTheirLegends) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "life.txt", psd_rows({20, 80, 350, 1280}, {0.01, 0.04, 0.04, 0.01}));
  write_life_fds(here);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run_tool({"ers", "life.txt", "--duration", "36000", "-o", "ers.txt", "--plot", "ers.svg", "--quiet"}, here)
                .status,
            0);
  const tool_result p = run_tool({"plot", "fds", "two.txt", "one.txt", "-o", "fds.svg"}, here);
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string fds = e2e::read_file(dir / "fds.svg");
  for (const char* text : {"two: b = 4, dirlik, 36000 s", "two: b = 8, dirlik, 36000 s",
                           "one: b = 8, dirlik, 36000 s", "damage (pseudo-velocity"}) {
    EXPECT_NE(fds.find(text), std::string::npos) << text;
  }
  EXPECT_NE(e2e::read_file(dir / "ers.svg").find("ers, 5 % damping (Q = 10)"), std::string::npos);
  const tool_result t = run_tool({"tailor", "one.txt", "--duration", "3600", "-o", "test.txt", "--ers", "ers.txt",
                                  "--ers-margin", "20", "--plot", "cmp.svg", "--plot-ers", "cmp_ers.svg", "--quiet"},
                                 here);
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string cmp = e2e::read_file(dir / "cmp.svg"), cmp_ers = e2e::read_file(dir / "cmp_ers.svg");
  for (const char* text : {"one (service)", "test PSD over 3600 s", "profile over 3600 s", "damage (b = 8"}) {
    EXPECT_NE(cmp.find(text), std::string::npos) << text;
  }
  for (const char* text : {"ers (service)", "the limit, service + 20 dB", "profile over 3600 s"}) {
    EXPECT_NE(cmp_ers.find(text), std::string::npos) << text;
  }
  const tool_result bad = run_tool({"plot", "fds", "life.txt", "-o", "bad.png"}, here);
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(e2e::fs::exists(dir / "bad.png"));
}

TEST(Tailor, BadInputIsRefusedWithOneLineAndNothingWritten) {
  e2e::temp_folder dir;
  const tool_options here{dir.path(), {}};
  e2e::write_file(dir / "life.txt", "20 0.04\n1280 0.04\n");
  write_life_fds(here);
  if (HasFatalFailure()) return;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"tailor", "one.txt", "-o", "out.txt"}, "ondrel-tools tailor: no test duration given (--duration T)"},
      {{"tailor", "one.txt", "-o", "out.txt", "--duration", "-1"}, "ondrel-tools tailor: --duration must be above 0 s"},
      {{"tailor", "two.txt", "-o", "out.txt", "--duration", "3600"},
       "ondrel-tools tailor: the table has 2 slopes: say which with --b"},
      {{"tailor", "two.txt", "-o", "out.txt", "--duration", "3600", "--b", "5"},
       "ondrel-tools tailor: the table has no column for b = 5"},
      {{"tailor", "one.txt", "-o", "out.txt", "--duration", "3600", "--method", "narrow-band"},
       "ondrel-tools tailor: the table is by the dirlik formula"},
      {{"tailor", "life.txt", "-o", "out.txt", "--duration", "3600"}, "ondrel-tools tailor: life.txt:1: not the first line of an fds table"},
      {{"tailor", "one.txt", "-o", "out.txt", "--duration", "3600", "--ers-margin", "3"},
       "ondrel-tools tailor: --ers-margin goes with --ers"},
      {{"tailor", "one.txt", "-o", "out.txt", "--duration", "3600", "--ers", "one.txt"},
       "ondrel-tools tailor: one.txt:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const tool_result r = run_tool(c.args, here);
    expect_refusal(r, c.message);
    EXPECT_FALSE(e2e::fs::exists(dir / "out.txt"));
    EXPECT_FALSE(e2e::fs::exists(dir / "out_profile.txt"));
  }
}

}  // namespace
}  // namespace tools_test
