// ondrel-tools check (and plot psd|srs --requirement): measured spectra built
// here to sit 0.1 dB inside and outside each limit, PSDs and SRSs, with and
// without --allow, judged by the program; the requirement's levels, the GRMS
// and the shares of the band against closed forms written here; and the
// refusals: status 2, one line, nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/tolerance.h"

namespace tools_test {
namespace {

struct row {
  double f, v;
};

// The profile every PSD case is judged against: +3 dB/octave from 20 Hz to
// 80 Hz, 0.04 G^2/Hz to 350 Hz, then down to 0.007 at 2000 Hz.
const std::vector<row> profile = {{20, 0.01}, {80, 0.04}, {350, 0.04}, {2000, 0.007}};
// The SRS requirement: 5 G at 10 Hz rising to 50 G at 60 Hz, flat to 2000.
const std::vector<row> shock = {{10, 5}, {60, 50}, {2000, 50}};

// The straight log-log line through `rows` at f: v1 (f / f1)^b, in closed form.
double line_at(const std::vector<row>& rows, double f) {
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    if (f >= rows[k].f && f <= rows[k + 1].f) {
      const double b = std::log(rows[k + 1].v / rows[k].v) / std::log(rows[k + 1].f / rows[k].f);
      return rows[k].v * std::pow(f / rows[k].f, b);
    }
  }
  return std::nan("");
}

// The integral of the line over its rows, each power law's in closed form.
double line_integral(const std::vector<row>& rows) {
  double sum = 0.0;
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    const double f1 = rows[k].f, f2 = rows[k + 1].f, v1 = rows[k].v;
    const double b = std::log(rows[k + 1].v / v1) / std::log(f2 / f1);
    sum += std::fabs(b + 1.0) < 1e-12 ? v1 * f1 * std::log(f2 / f1)
                                      : v1 * f1 / (b + 1.0) * (std::pow(f2 / f1, b + 1.0) - 1.0);
  }
  return sum;
}

std::string table_of(const std::vector<row>& rows, const std::string& header = "") {
  std::ostringstream out;
  out.precision(17);
  if (!header.empty()) out << header << '\n';
  for (const row& r : rows) out << r.f << ' ' << r.v << '\n';
  return out.str();
}

// A measured PSD at every 1 Hz from 10 to 2100: the profile (its end levels
// beyond its range) shifted by deviation(f) dB.
template <typename Deviation>
std::string measured_psd(Deviation deviation) {
  std::vector<row> rows;
  for (int i = 10; i <= 2100; ++i) {
    const double f = i;
    const double level = line_at(profile, std::min(2000.0, std::max(20.0, f)));
    rows.push_back({f, level * std::pow(10.0, deviation(f) / 10.0)});
  }
  return table_of(rows, "# frequency_hz psd_g2_per_hz");
}

// A measured SRS as srs writes it, at 1/6 octave from 10 Hz to 1810 Hz (its
// next row would be at 2032: it covers the requirement to 2000 Hz), the
// maximax the requirement shifted by deviation(f) dB (20 log10), the other
// peaks below it.
template <typename Deviation>
std::string measured_srs(Deviation deviation, int rows = 46) {
  std::ostringstream out;
  out.precision(17);
  out << "# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
         "maximax   kind acceleration, unit G, 5 % damping (Q = 10), method recursive\n";
  for (int i = 0; i < rows; ++i) {
    const double f = 10.0 * std::exp2(i / 6.0);
    const double m = line_at(shock, f) * std::pow(10.0, deviation(f) / 20.0);
    out << f << ' ' << m << ' ' << 0.9 * m << ' ' << 0.5 * m << ' ' << 0.4 * m << ' ' << m << '\n';
  }
  return out.str();
}

// A table's row at frequency f: its fields as words.
std::vector<std::string> row_at(const std::string& table, double f) {
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (!words.empty() && std::fabs(std::stod(words[0]) - f) <= 1e-9 * f) return words;
  }
  return {};
}

// The sum of the table's band_percent column.
double band_percent_sum(const std::string& table) {
  std::istringstream in(table);
  std::string line;
  double sum = 0.0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string w;
    for (int i = 0; i < 5; ++i) fields >> w;
    sum += std::stod(w);
  }
  return sum;
}

double number_after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The narrow band the PSD cases shift (495 to 505 Hz: 11 rows), and the
// share of the band it stands for: from halfway in log f to its neighbours,
// over the 20 to 2000 Hz band.
bool in_narrow_band(double f) { return f >= 495 && f <= 505; }
const double narrow_percent =
    100.0 * std::log(std::sqrt(505.0 * 506.0) / std::sqrt(494.0 * 495.0)) / std::log(2000.0 / 20.0);
// One SRS row (the 31st, 320 Hz) is shifted; its share: 1/6 octave of the
// 10 to 2000 Hz band.
const double shifted_fn = 320.0;
bool at_shifted_row(double f) { return std::fabs(f - shifted_fn) < 1e-6; }
const double one_row_percent = 100.0 * std::log(std::exp2(1.0 / 6.0)) / std::log(2000.0 / 10.0);

struct verdict_case {
  const char* what;
  bool srs;
  double deviation;  // dB at the shifted rows (PSD: the narrow band, or all rows with `everywhere`)
  bool everywhere;
  std::vector<std::string> options;
  int status;           // 0 PASS, 1 FAIL
  const char* verdict;  // of a shifted row in the table
};

TEST(Check, VerdictsJustInsideAndJustOutsideEachLimit) {
  const std::string allow_psd_below = std::to_string(0.98 * narrow_percent);
  const std::string allow_psd_above = std::to_string(1.02 * narrow_percent);
  const std::string allow_srs_below = std::to_string(0.98 * one_row_percent);
  const std::string allow_srs_above = std::to_string(1.02 * one_row_percent);
  const std::vector<std::string> psd_limits = {"--tolerance", "+3,-3", "--abort", "+6,-6"};
  const std::vector<std::string> srs_limits = {"--tolerance", "+6,-3", "--abort", "+9,-6"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const verdict_case cases[] = {
      // PSD, tolerance +3,-3 and abort +6,-6 dB on the level.
      {"psd +2.9 dB", false, 2.9, false, psd_limits, 0, "within"},
      {"psd +3.1 dB", false, 3.1, false, psd_limits, 1, "outside_tolerance"},
      {"psd -2.9 dB", false, -2.9, false, psd_limits, 0, "within"},
      {"psd -3.1 dB", false, -3.1, false, psd_limits, 1, "outside_tolerance"},
      {"psd +3.1 dB, no abort limits", false, 3.1, false, {"--tolerance", "3"}, 1, "outside_tolerance"},
      {"psd +5.9 dB allowed", false, 5.9, false, with(psd_limits, {"--allow", "5"}), 0, "outside_tolerance"},
      {"psd +6.1 dB allowed", false, 6.1, false, with(psd_limits, {"--allow", "5"}), 1, "outside_abort"},
      {"psd -5.9 dB allowed", false, -5.9, false, with(psd_limits, {"--allow", "5"}), 0, "outside_tolerance"},
      {"psd -6.1 dB allowed", false, -6.1, false, with(psd_limits, {"--allow", "5"}), 1, "outside_abort"},
      {"psd +4 dB, allowance just below its share", false, 4.0, false,
       with(psd_limits, {"--allow", allow_psd_below}), 1, "outside_tolerance"},
      {"psd +4 dB, allowance just above its share", false, 4.0, false,
       with(psd_limits, {"--allow", allow_psd_above}), 0, "outside_tolerance"},
      // The GRMS against its tolerance (+-1.5 dB by default): every row
      // within the level's tolerance.
      {"psd +1.4 dB everywhere", false, 1.4, true, psd_limits, 0, "within"},
      {"psd +1.6 dB everywhere", false, 1.6, true, psd_limits, 1, "within"},
      {"psd -1.4 dB everywhere", false, -1.4, true, psd_limits, 0, "within"},
      {"psd -1.6 dB everywhere", false, -1.6, true, psd_limits, 1, "within"},
      {"psd +1.6 dB everywhere, GRMS tolerance 2", false, 1.6, true,
       with(psd_limits, {"--grms-tolerance", "+2,-2"}), 0, "within"},
      {"psd +2.1 dB everywhere, GRMS tolerance +2.2,-1", false, 2.1, true,
       with(psd_limits, {"--grms-tolerance", "+2.2,-1"}), 0, "within"},
      {"psd -1.1 dB everywhere, GRMS tolerance +2.2,-1", false, -1.1, true,
       with(psd_limits, {"--grms-tolerance", "+2.2,-1"}), 1, "within"},
      // SRS, tolerance +6,-3 and abort +9,-6 dB on the maximax.
      {"srs +5.9 dB", true, 5.9, false, srs_limits, 0, "within"},
      {"srs +6.1 dB", true, 6.1, false, srs_limits, 1, "outside_tolerance"},
      {"srs -2.9 dB", true, -2.9, false, srs_limits, 0, "within"},
      {"srs -3.1 dB", true, -3.1, false, srs_limits, 1, "outside_tolerance"},
      {"srs +8.9 dB allowed", true, 8.9, false, with(srs_limits, {"--allow", "5"}), 0, "outside_tolerance"},
      {"srs +9.1 dB allowed", true, 9.1, false, with(srs_limits, {"--allow", "5"}), 1, "outside_abort"},
      {"srs -5.9 dB allowed", true, -5.9, false, with(srs_limits, {"--allow", "5"}), 0, "outside_tolerance"},
      {"srs -6.1 dB allowed", true, -6.1, false, with(srs_limits, {"--allow", "5"}), 1, "outside_abort"},
      {"srs +7 dB, allowance just below its share", true, 7.0, false,
       with(srs_limits, {"--allow", allow_srs_below}), 1, "outside_tolerance"},
      {"srs +7 dB, allowance just above its share", true, 7.0, false,
       with(srs_limits, {"--allow", allow_srs_above}), 0, "outside_tolerance"},
      {"srs +2.9 dB everywhere (no GRMS for an SRS)", true, 2.9, true, srs_limits, 0, "within"},
  };
  e2e::temp_folder dir;
  const std::string psd_req = (dir / "profile.txt").string(), srs_req = (dir / "shock.txt").string();
  e2e::write_file(psd_req, table_of(profile));
  e2e::write_file(srs_req, table_of(shock, "# natural_frequency_hz required_g"));
  const double profile_grms = std::sqrt(line_integral(profile));
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string measured = (dir / "measured.txt").string(), table = (dir / "verdicts.txt").string();
    const auto deviation = [&](double f) {
      return c.everywhere || (c.srs ? at_shifted_row(f) : in_narrow_band(f)) ? c.deviation : 0.0;
    };
    e2e::write_file(measured, c.srs ? measured_srs(deviation) : measured_psd(deviation));
    std::vector<std::string> args = {"check", measured, c.srs ? srs_req : psd_req, "-o", table};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind(c.status == 0 ? "check: PASS" : "check: FAIL", 0), 0u) << r.out;
    const std::string text = e2e::read_file(table);
    const std::vector<std::string> shifted = row_at(text, c.srs ? shifted_fn : 500.0);
    ASSERT_EQ(shifted.size(), 6u) << text.substr(0, 400);
    EXPECT_EQ(shifted[5], c.verdict);
    EXPECT_NEAR(std::stod(shifted[3]), c.deviation, 1e-5);
    // The requirement at the row, against its closed form.
    const double f = std::stod(shifted[0]);
    EXPECT_NEAR(std::stod(shifted[1]), line_at(c.srs ? shock : profile, f), 1e-6 * line_at(c.srs ? shock : profile, f));
    // The rows' shares make up the band.
    EXPECT_NEAR(band_percent_sum(text), 100.0, 1e-3);
    if (!c.srs) {
      // Both GRMS over 20 to 2000 Hz; shifted everywhere, the measured one
      // is the profile's times 10^(d/20), exactly (its rows lie on the
      // profile's power laws).
      EXPECT_NEAR(number_after(text, "G against "), profile_grms, 1e-5 * profile_grms);
      if (c.everywhere) {
        EXPECT_NEAR(number_after(text, "GRMS "), profile_grms * std::pow(10.0, c.deviation / 20.0), 1e-5 * profile_grms);
      }
    } else {
      EXPECT_EQ(text.find("GRMS"), std::string::npos);
    }
  }
}

// The profile of the published example: 6.06 GRMS, 0.01 G^2/Hz at 20 Hz and
// 0.007 at 2000 Hz, judged against itself.
TEST(Check, ProfileAgainstItselfPassesWithItsGrms) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "profile.txt", table_of(profile));
  e2e::write_file(dir / "m.txt", measured_psd([](double) { return 0.0; }));
  const tool_result r = run_tool({"check", (dir / "m.txt").string(), (dir / "profile.txt").string(),
                                  "--tolerance", "0.001"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NEAR(number_after(r.out, "; GRMS "), 6.06, 0.005) << r.out;
  EXPECT_NEAR(number_after(r.out, "G against "), 6.06, 0.005) << r.out;
  EXPECT_NE(r.out.find("check: PASS; 1981 rows in the requirement's 20 to 2000 Hz, 0 outside"), std::string::npos)
      << r.out;
}

// Log-log interpolation and the band's mean square against closed forms,
// at random frequencies and band ends.
TEST(Tolerance, RequirementAndBandMeanSquareMatchClosedForms) {
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> f, v;
  for (const row& r : profile) {
    f.push_back(r.f);
    v.push_back(r.v);
  }
  const ondrel::tools::log_log_line line(f, v);
  for (int i = 0; i < 200; ++i) {
    const double x = 20.0 * std::pow(100.0, unit(engine));
    EXPECT_NEAR(line.at(x), line_at(profile, x), 1e-13 * line_at(profile, x)) << x;
  }
  for (const row& r : profile) EXPECT_EQ(line.at(r.f), r.v);
  for (int i = 0; i < 50; ++i) {
    double a = 20.0 * std::pow(100.0, unit(engine)), b = 20.0 * std::pow(100.0, unit(engine));
    if (a > b) std::swap(a, b);
    if (b / a < 1.0001) continue;
    // The same profile cut at a and b, in closed form.
    std::vector<row> cut = {{a, line_at(profile, a)}};
    for (const row& r : profile) {
      if (r.f > a && r.f < b) cut.push_back(r);
    }
    cut.push_back({b, line_at(profile, b)});
    const double expected = line_integral(cut);
    EXPECT_NEAR(ondrel::tools::band_mean_square(f, v, a, b), expected, 1e-12 * expected) << a << " " << b;
  }
}

// The judgement's parts on small tables: the worst row is the one furthest
// past (or nearest to) its own side's limit; an SRS may stop one grid row
// short of the band's end, not two, and a PSD not one; the rows' shares are
// their log-frequency cells.
TEST(Tolerance, WorstRowCoverageAndShares) {
  using namespace ondrel::tools;
  const log_log_line flat({10.0, 1000.0}, {1.0, 1.0});
  tolerance_limits limits;
  limits.tolerance = {6.0, -3.0};
  // +5 dB is 1 dB inside its limit, -2.9 dB only 0.1: the latter is worse.
  const std::vector<double> f = {10.0, 100.0, 1000.0};
  const tolerance_check c = check_tolerance(spectrum_quantity::srs, f,
                                            {std::pow(10.0, 5.0 / 20), std::pow(10.0, -2.9 / 20), 1.0}, flat, limits);
  EXPECT_TRUE(c.pass);
  EXPECT_EQ(c.worst, 1u);
  EXPECT_NEAR(c.rows[1].deviation_db, -2.9, 1e-12);
  // Cells: 10 to sqrt(10 x 100), then to sqrt(100 x 1000), then to 1000.
  EXPECT_NEAR(c.rows[0].band_share, 0.25, 1e-15);
  EXPECT_NEAR(c.rows[1].band_share, 0.5, 1e-15);
  EXPECT_NEAR(c.rows[2].band_share, 0.25, 1e-15);

  // A grid of 1/6 octave from 10 Hz: its last row before 1000 Hz is at
  // 10 x 2^(39/6) = 905 Hz, the next would be at 1016.
  std::vector<double> grid, ones;
  for (int i = 0; i <= 39; ++i) {
    grid.push_back(10.0 * std::exp2(i / 6.0));
    ones.push_back(1.0);
  }
  EXPECT_NO_THROW(check_tolerance(spectrum_quantity::srs, grid, ones, flat, limits));
  const std::vector<double> short_grid(grid.begin(), grid.end() - 1), short_ones(ones.begin(), ones.end() - 1);
  EXPECT_THROW(check_tolerance(spectrum_quantity::srs, short_grid, short_ones, flat, limits), std::domain_error);
  EXPECT_THROW(check_tolerance(spectrum_quantity::psd, grid, ones, flat, limits), std::domain_error);
  // Starting one row late is the same at the lower end.
  const std::vector<double> late(grid.begin() + 1, grid.end()), late_ones(ones.begin() + 1, ones.end());
  std::vector<double> late_grid = late;
  late_grid.push_back(10.0 * std::exp2(40 / 6.0));
  std::vector<double> late_values = late_ones;
  late_values.push_back(1.0);
  EXPECT_NO_THROW(check_tolerance(spectrum_quantity::srs, late_grid, late_values, flat, limits));
  // Outside the tolerance: a fifth of the band allowed holds one of the
  // three rows above (a quarter), a quarter does.
  const std::vector<double> high = {std::pow(10.0, 6.1 / 20), 1.0, 1.0};
  limits.allowed_percent = 20.0;
  EXPECT_FALSE(check_tolerance(spectrum_quantity::srs, f, high, flat, limits).pass);
  limits.allowed_percent = 25.5;
  EXPECT_TRUE(check_tolerance(spectrum_quantity::srs, f, high, flat, limits).pass);
  limits.abort = db_band{6.05, -6.0};
  EXPECT_FALSE(check_tolerance(spectrum_quantity::srs, f, high, flat, limits).pass);
}

// Each refusal: status 2, one line on standard error, nothing on standard
// output, no table and no picture left.
TEST(Check, RefusalsLeaveNothing) {
  e2e::temp_folder dir;
  const std::string p = (dir / "profile.txt").string(), s = (dir / "shock.txt").string();
  e2e::write_file(p, table_of(profile));
  e2e::write_file(s, table_of(shock, "# natural_frequency_hz required_g"));
  const std::string good = (dir / "good.txt").string();
  e2e::write_file(good, measured_psd([](double) { return 0.0; }));
  const std::string srs = (dir / "srs.txt").string();
  e2e::write_file(srs, measured_srs([](double) { return 0.0; }));
  const auto file = [&](const std::string& name, const std::string& text) {
    e2e::write_file(dir / name, text);
    return (dir / name).string();
  };
  const std::string zero_inside = file("zero.txt", measured_psd([](double f) { return f == 700 ? -400.0 : 0.0; }));
  {
    // A level of 1e-40 of the profile's is no zero: that file is made to
    // hold a true 0 at 700 Hz.
    std::string t = e2e::read_file(zero_inside);
    const std::size_t at = t.find("\n700 ");
    t.replace(at + 5, t.find('\n', at + 1) - at - 5, "0");
    e2e::write_file(zero_inside, t);
  }
  const std::string short_psd = file("short.txt", table_of({{10, 0.01}, {30, 0.01}, {1000, 0.01}}));
  const std::string short_srs = file("short_srs.txt", measured_srs([](double) { return 0.0; }, 40));
  const std::string three_columns = file("three.txt", "1 2 3\n4 5 6\n");
  const std::string zero_requirement = file("zero_req.txt", "20 0.01\n80 0\n2000 0.01\n");
  const std::string one_row = file("one_row.txt", "20 0.01\n");
  const std::string other_unit = file(
      "other_unit.txt",
      "# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
      "maximax   kind acceleration, unit m/s^2, 5 % damping (Q = 10), method recursive\n"
      "10 1 1 1 1 1\n2000 1 1 1 1 1\n");
  const std::vector<std::string> tol = {"--tolerance", "3"};
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no tolerance", {good, p}, "no tolerance given"},
      {"one file", {good, "--tolerance", "3"}, "give the measured table"},
      {"three files", {good, p, p, "--tolerance", "3"}, "two files"},
      {"lower limit without its sign", {good, p, "--tolerance", "+3,3"}, "--tolerance '+3,3': the lower"},
      {"upper limit below 0", {good, p, "--tolerance", "-1,-3"}, "--tolerance '-1,-3': the upper"},
      {"not a band", {good, p, "--tolerance", "3,x"}, "--tolerance '3,x'"},
      {"abort inside the tolerance", {good, p, "--tolerance", "3", "--abort", "+6,-2"}, "--abort +6,-2 dB must enclose"},
      {"allowance above 100", {good, p, "--tolerance", "3", "--allow", "101"}, "--allow is a per cent"},
      {"GRMS tolerance of an SRS", {srs, s, "--tolerance", "3", "--grms-tolerance", "2"}, "--grms-tolerance is for a PSD"},
      {"a zero level inside the band", {zero_inside, p, "--tolerance", "3"}, "the measured value at 700 Hz is 0"},
      {"measured short of the band", {short_psd, p, "--tolerance", "3"}, "the measured rows run from 10 to 1000 Hz"},
      {"SRS short of the band", {short_srs, s, "--tolerance", "3"}, "the measured rows run from 10 to"},
      {"three columns", {three_columns, p, "--tolerance", "3"}, "expected 2 columns (a PSD"},
      {"a requirement level of 0", {good, zero_requirement, "--tolerance", "3"}, "a requirement's level is above 0"},
      {"a requirement of one row", {good, one_row, "--tolerance", "3"}, "one row only"},
      {"an SRS requirement of another unit", {srs, other_unit, "--tolerance", "3"}, "an SRS of acceleration in m/s^2"},
      {"standard input twice", {"-", "-", "--tolerance", "3"}, "- (standard input) given twice"},
      {"a missing file", {(dir / "none.txt").string(), p, "--tolerance", "3"}, ""},
  };
  const std::string table = (dir / "t.txt").string(), picture = (dir / "p.svg").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", table, "--plot", picture});
    e2e::fs::remove(table);
    e2e::fs::remove(picture);
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ondrel-tools check: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::fs::exists(table));
    EXPECT_FALSE(e2e::fs::exists(picture));
  }
}

// The picture: the bands, the requirement, the measured curve and the rows
// outside marked, named in the SVG's legend; plot draws the same from the
// files.
TEST(Check, PictureShowsBandsAndMarksRowsOutside) {
  e2e::temp_folder dir;
  const std::string p = (dir / "profile.txt").string(), m = (dir / "m.txt").string();
  e2e::write_file(p, table_of(profile));
  e2e::write_file(m, measured_psd([](double f) { return f == 500 ? 6.5 : in_narrow_band(f) ? 4.0 : 0.0; }));
  const tool_result r = run_tool({"check", m, p, "--tolerance", "3", "--abort", "6", "--plot", (dir / "c.svg").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const tool_result plotted = run_tool({"plot", "psd", m, "--requirement", p, "--tolerance", "3", "--abort", "6",
                                        "-o", (dir / "p.svg").string()});
  EXPECT_EQ(plotted.status, 0) << plotted.err;
  for (const char* name : {"c.svg", "p.svg"}) {
    SCOPED_TRACE(name);
    const std::string svg = e2e::read_file(dir / name);
    for (const char* text : {"abort limits +6,-6 dB", "tolerance +3,-3 dB", "requirement: profile.txt",
                             "measured: m.txt", "10 of 1981 rows outside the tolerance, within the abort limits",
                             "1 of 1981 rows outside the abort limits"}) {
      EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(svg.find(": PASS"), std::string::npos);
    // The horizontal axis spans the requirement, its ends labelled.
    for (const char* label : {">20<", ">100<", ">2000<"}) EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_NE(e2e::read_file(dir / "c.svg").find("m.txt against profile.txt: FAIL"), std::string::npos);
  // An SRS: its maximax against the requirement, the one row 7 dB above
  // ringed, the bands +6,-3 without abort limits.
  e2e::write_file(dir / "shock.txt", table_of(shock));
  e2e::write_file(dir / "srs.txt", measured_srs([](double f) { return at_shifted_row(f) ? 7.0 : 0.0; }));
  const tool_result srs = run_tool({"plot", "srs", (dir / "srs.txt").string(), "--requirement",
                                    (dir / "shock.txt").string(), "--tolerance", "+6,-3", "-o", (dir / "s.svg").string()});
  EXPECT_EQ(srs.status, 0) << srs.err;
  const std::string svg = e2e::read_file(dir / "s.svg");
  for (const char* text : {"maximax acceleration (G)", "tolerance +6,-3 dB", "1 of 46 rows outside the tolerance<",
                           ">10<", ">2000<"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(svg.find("abort"), std::string::npos);
  // plot psd of an SRS against a requirement is refused.
  e2e::write_file(dir / "s.txt", measured_srs([](double) { return 0.0; }));
  const tool_result wrong = run_tool({"plot", "psd", (dir / "s.txt").string(), "--requirement", p, "--tolerance",
                                      "3", "-o", (dir / "w.svg").string()});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_FALSE(e2e::fs::exists(dir / "w.svg"));
}

}  // namespace
}  // namespace tools_test
