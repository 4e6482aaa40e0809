// The damping in both forms ("5 % damping (Q = 10)") as tables, legends and
// summaries write it and as the readers take it back from tables old and
// new; and the one line every command prints on success, its figures those
// of the table it wrote, or nothing with --quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "tools/analysis/srs.h"
#include "tools/files/damping_text.h"
#include "tools/files/map_table.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/srs_table.h"

namespace tools_test {
namespace {

using namespace ondrel::tools;

TEST(DampingText, PercentageAndQ) {
  const struct {
    double ratio;
    const char* both;
  } cases[] = {
      {0.05, "5 % damping (Q = 10)"},
      {1.0 / (2.0 * 10.0), "5 % damping (Q = 10)"},  // --q 10
      {0.02, "2 % damping (Q = 25)"},
      {0.005, "0.5 % damping (Q = 100)"},
      {0.025, "2.5 % damping (Q = 20)"},
      {0.07, "7 % damping (Q = 7.14286)"},  // 100 x 0.07 is 7.000000000000001 in doubles
      {0.001, "0.1 % damping (Q = 500)"},
      {0.999, "99.9 % damping (Q = 0.500501)"},
      {1.0 / (2.0 * 3.0), "16.6667 % damping (Q = 3)"},  // --q 3: 1/6 has no finite decimal
      {1.0 / (2.0 * 250.0), "0.2 % damping (Q = 250)"},
      {0.1234567, "12.3457 % damping (Q = 4.05)"},  // more than six digits: six
      {1e-7, "0.00001 % damping (Q = 5e+06)"},
      {1.5e-12, "1.5e-10 % damping (Q = 3.33333e+11)"},  // no run of zeros
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.both);
    EXPECT_EQ(damping_text(c.ratio), c.both);
  }
}

// Every damping ratio of up to six significant digits, as typed after
// --zeta, is written as a percentage that reads back to the same ratio (its
// text with "e-2" after it), with no trailing zero and no exponent.
TEST(DampingText, EveryShortRatioReadsBackFromItsPercentage) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digits(1, 999999), exponent(-11, -1);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string typed = std::to_string(digits(random)) + "e" + std::to_string(exponent(random));
    double ratio = 0.0;
    ASSERT_TRUE(parse_double(typed, ratio));
    if (!(ratio >= 1e-6 && ratio < 1.0)) continue;
    const std::string percent = damping_percent(ratio);
    double back = 0.0;
    ASSERT_TRUE(parse_double(percent + "e-2", back)) << typed << " -> " << percent;
    EXPECT_EQ(back, ratio) << typed << " -> " << percent;
    EXPECT_EQ(percent.find_first_of("eE"), std::string::npos) << typed << " -> " << percent;
    if (percent.find('.') != std::string::npos) {
      EXPECT_NE(percent.back(), '0') << typed << " -> " << percent;
    }
    ++checked;
  }
  EXPECT_GT(checked, 10000);
}

// Header lines as srs, vrs and psd-response write them now and as they wrote
// them before (Q alone): Q's text and both forms, through the readers of the
// three kinds of table that keep Q.
TEST(DampingText, TablesOldAndNewGiveTheirDamping) {
  const struct {
    const char* header;
    const char* q;
    const char* both;
  } lines[] = {
      {"# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
       "maximax   kind acceleration, unit G, 2 % damping (Q = 25), method fft",
       "25", "2 % damping (Q = 25)"},
      {"# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
       "maximax   kind acceleration, unit G, Q = 25, method fft",
       "25", "2 % damping (Q = 25)"},
      {"# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
       "maximax   kind velocity, unit m/s, 16.6667 % damping (Q = 3), method recursive",
       "3", "16.6667 % damping (Q = 3)"},  // the percentage as written, not worked out again
      {"# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
       "maximax   kind velocity, unit m/s, Q = 7.14286, method recursive",
       "7.14286", "7 % damping (Q = 7.14286)"},
      {"# Q = 10", "10", "5 % damping (Q = 10)"},
      {"# Q = ten, method fft", "ten", "Q = ten"},
      {"# subQ = 10, method fft", "", ""},
      {"# natural_frequency_hz", "", ""},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.header);
    const header_damping d = damping_in_header(l.header);
    EXPECT_EQ(d.q, l.q);
    EXPECT_EQ(d.text, l.both);
    const srs_table srs = parse_srs_table(std::string(l.header) + "\n10 1 2 3 4 4\n", "s");
    EXPECT_EQ(srs.q, l.q);
    EXPECT_EQ(srs.damping, l.both);
    const map_table map = parse_map_table(std::string(l.header) + "\n0 10 1 2 3 4 4\n", "m");
    EXPECT_EQ(map.q, l.q);
    EXPECT_EQ(map.damping, l.both);
  }

  // vrs tables, written and read back, and one written before.
  const std::vector<vrs_point> points{{10.0, 1.5, 1.4, 4.5}, {20.0, 2.5, std::nan(""), 7.5}};
  const std::string written = vrs_text(points, 0.025, 6.05818, "expected peak 3 x GRMS");
  EXPECT_EQ(written.substr(0, written.find('\n')),
            "# natural_frequency_hz response_grms_g miles_grms_g expected_peak_g   2.5 % damping (Q = 20), "
            "input GRMS = 6.05818 G, expected peak 3 x GRMS");
  const vrs_table now = parse_vrs_table(written, "v");
  EXPECT_EQ(now.q, "20");
  EXPECT_EQ(now.damping, "2.5 % damping (Q = 20)");
  const vrs_table before = parse_vrs_table(
      "# natural_frequency_hz response_grms_g miles_grms_g expected_peak_g   Q = 20, input GRMS = "
      "6.05818 G, expected peak 3 x GRMS\n10 1.5 1.4 4.5\n",
      "v");
  EXPECT_EQ(before.q, "20");
  EXPECT_EQ(before.damping, "2.5 % damping (Q = 20)");

  const std::string response = response_psd_text({10.0, 20.0}, {1.0, 2.0}, 100.0, 0.05, 7.9, 7.8, 6.1);
  EXPECT_EQ(response.substr(0, response.find('\n')),
            "# frequency_hz psd_g2_per_hz   GRMS = 7.9 G; response of fn = 100 Hz, 5 % damping (Q = 10): "
            "response GRMS = 7.8 G; input GRMS = 6.1 G");
  EXPECT_EQ(parse_psd_table(response, "r").density, (std::vector<double>{1.0, 2.0}));
}

// --- summaries --------------------------------------------------------------

// The number after `key` in `text`; NaN where `key` is not there.
double after(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The largest of column `c` of `rows` and its row.
std::size_t largest_row(const std::vector<std::vector<double>>& rows, std::size_t c) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][c] > rows[best][c]) best = i;
  }
  return best;
}

// Every command, run three ways: as it is (one line on standard output,
// nothing on standard error, the figures of the table it wrote), with
// --quiet (nothing on either, the same table), and with --quiet on a
// missing input (status 2, one line on standard error, nothing written).
TEST(Summary, EveryCommandTellsWhatItWroteAndQuietTellsNothing) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 2000), 20000.0));
  e2e::write_file(dir / "profile.txt", "20 0.01\n80 0.04\n350 0.04\n2000 0.007\n");
  const tool_options here{dir.path(), {}};
  ASSERT_EQ(run_tool({"transform", "pulse.txt", "-o", "pulse.ft"}, here).status, 0);
  ASSERT_EQ(run_tool({"srs", "pulse.txt", "-o", "given.txt", "--from", "100", "--to", "1000", "--method", "fft"}, here).status,
            0);

  using rows_t = std::vector<std::vector<double>>;
  struct command_case {
    std::vector<std::string> args;  // the input second, the output after -o
    const char* starts;             // the line's start
    std::function<void(const std::string& line, const std::string& table, const rows_t& rows)> figures;
  };
  const command_case cases[] = {
      {{"transform", "pulse.txt", "-o", "out.txt"},
       "transform: 2048 rows to out.txt; 2000 samples of pulse.txt column 2, padded to 2048 points; "
       "sample rate 20000 Hz, 9.765625 Hz between rows\n",
       [](const std::string&, const std::string&, const rows_t& rows) { EXPECT_EQ(rows.size(), 2048u); }},
      {{"inverse", "pulse.ft", "-o", "out.txt"}, "inverse: 2048 rows to out.txt; positive peak ",
       [](const std::string& line, const std::string&, const rows_t& rows) {
         ASSERT_EQ(rows.size(), 2048u);
         const std::size_t high = largest_row(rows, 1);
         EXPECT_NEAR(after(line, "positive peak "), rows[high][1], 1e-5 * rows[high][1]);
         EXPECT_EQ(after(line, " G at "), rows[high][0]);
       }},
      {{"srs", "pulse.txt", "-o", "out.txt", "--zeta", "0.02", "--from", "100", "--to", "1000", "--method", "fft"},
       "srs: 20 rows to out.txt; maximax ",
       [](const std::string& line, const std::string& table, const rows_t& rows) {
         const std::size_t top = largest_row(rows, 5);
         // As the table writes them, to the digit.
         EXPECT_EQ(after(line, "maximax "), rows[top][5]);
         EXPECT_EQ(after(line, " G at "), rows[top][0]);
         EXPECT_EQ(rows[top][1], rows[top][5]);
         EXPECT_NE(line.find(" Hz (primary positive); kind acceleration, 2 % damping (Q = 25), method fft; "
                             "from pulse.txt column 2\n"),
                   std::string::npos);
         EXPECT_NE(table.find("unit G, 2 % damping (Q = 25), method fft\n"), std::string::npos);
       }},
      {{"srs", "pulse.txt", "-o", "out.txt", "--method", "recursive", "--window", "0.05", "--from", "100",
        "--to", "1000", "--kind", "displacement", "--q", "20"},
       "srs: 2 windows of 20 rows to out.txt; maximax ",
       [](const std::string& line, const std::string&, const rows_t& rows) {
         ASSERT_EQ(rows.size(), 40u);
         const std::size_t top = largest_row(rows, 6);
         EXPECT_EQ(after(line, "maximax "), rows[top][6]);
         EXPECT_EQ(after(line, " mm at "), rows[top][1]);
         EXPECT_EQ(after(line, "in the window from "), rows[top][0]);
         EXPECT_NE(line.find("; kind displacement, 2.5 % damping (Q = 20), method recursive;"), std::string::npos);
       }},
      {{"psd", "pulse.txt", "-o", "out.txt", "--df", "100"}, "psd: 101 rows to out.txt; GRMS ",
       [](const std::string& line, const std::string& table, const rows_t& rows) {
         EXPECT_EQ(after(line, "GRMS "), after(table, "GRMS = "));
         const std::size_t top = largest_row(rows, 1);
         EXPECT_NEAR(after(line, "largest "), rows[top][1], 1e-5 * rows[top][1]);
         EXPECT_EQ(after(line, " G^2/Hz at "), rows[top][0]);
         EXPECT_NE(line.find("; 19 segments of 200 samples, df = 100 Hz;"), std::string::npos);
       }},
      {{"psd", "pulse.txt", "-o", "out.txt", "--df", "100", "--window", "0.05"},
       "psd: 2 windows of 100 rows to out.txt; largest ",
       [](const std::string& line, const std::string&, const rows_t& rows) {
         ASSERT_EQ(rows.size(), 200u);
         const std::size_t top = largest_row(rows, 2);
         EXPECT_NEAR(after(line, "largest "), rows[top][2], 1e-5 * rows[top][2]);
         EXPECT_EQ(after(line, " G^2/Hz at "), rows[top][1]);
         EXPECT_EQ(after(line, "in the window from "), rows[top][0]);
       }},
      {{"vrs", "profile.txt", "-o", "out.txt", "--zeta", "0.05"}, "vrs: 40 rows to out.txt; largest response ",
       [](const std::string& line, const std::string&, const rows_t& rows) {
         const std::size_t top = largest_row(rows, 1);
         EXPECT_EQ(after(line, "largest response "), rows[top][1]);
         EXPECT_EQ(after(line, " GRMS at "), rows[top][0]);
         EXPECT_NE(line.find("; input GRMS 6.05818 G from 20 to 2000 Hz; 5 % damping (Q = 10)\n"),
                   std::string::npos);
       }},
      {{"psd-response", "profile.txt", "-o", "out.txt", "--fn", "100", "--q", "3"}, "psd-response: ",
       [](const std::string& line, const std::string& table, const rows_t& rows) {
         EXPECT_EQ(after(line, "psd-response: "), static_cast<double>(rows.size()));
         EXPECT_EQ(after(line, "response GRMS "), after(table, "response GRMS = "));
         EXPECT_EQ(after(line, "the table's GRMS "), after(table, "   GRMS = "));
         const std::size_t top = largest_row(rows, 1);
         EXPECT_NEAR(after(line, "largest "), rows[top][1], 1e-5 * rows[top][1]);
         EXPECT_EQ(after(line, " G^2/Hz at "), rows[top][0]);
         EXPECT_NE(line.find("; input GRMS 6.05818 G; the table's GRMS "), std::string::npos);
         EXPECT_NE(line.find(" G; 16.6667 % damping (Q = 3)\n"), std::string::npos);
         EXPECT_NE(table.find("fn = 100 Hz, 16.6667 % damping (Q = 3): response GRMS = "), std::string::npos);
       }},
      {{"plot", "srs", "given.txt", "-o", "out.svg"}, "plot: srs of given.txt to out.svg; 900 x 600 pixels\n",
       [](const std::string&, const std::string& picture, const rows_t&) {
         EXPECT_NE(picture.find("given: acceleration, 5 % damping (Q = 10)"), std::string::npos);
       }},
  };
  for (const command_case& c : cases) {
    const std::string command = c.args[0];
    SCOPED_TRACE(command + " " + c.args[1] + " " + c.args[2]);
    const std::string output = *(std::find(c.args.begin(), c.args.end(), "-o") + 1);
    e2e::fs::remove(dir / output);
    const tool_result r = run_tool(c.args, here);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const std::string table = e2e::read_file(dir / output);
    c.figures(r.out, table, table_rows(table));

    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    e2e::fs::remove(dir / output);
    const tool_result q = run_tool(quiet, here);
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err, "");
    if (command != "plot") {
      EXPECT_EQ(e2e::read_file(dir / output), table);
    }

    // The input is the first file named: for plot, after its kind.
    std::vector<std::string> missing = quiet;
    missing[command == "plot" ? 2 : 1] = "missing.txt";
    e2e::fs::remove(dir / output);
    const tool_result m = run_tool(missing, here);
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.err.rfind("ondrel-tools " + command + ": missing.txt", 0), 0u) << m.err;
    EXPECT_EQ(std::count(m.err.begin(), m.err.end(), '\n'), 1) << m.err;
    EXPECT_FALSE(e2e::fs::exists(dir / output));
  }

  // --quiet is a flag of every command, and a usage error is still told.
  const tool_result valued = run_tool({"srs", "pulse.txt", "-o", "out.txt", "--quiet=yes"}, here);
  EXPECT_EQ(valued.status, 2);
  EXPECT_EQ(valued.err, "ondrel-tools srs: --quiet takes no value (see ondrel-tools srs --help)\n");
}

}  // namespace
}  // namespace tools_test
