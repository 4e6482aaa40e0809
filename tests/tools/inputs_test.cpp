// Histories as users have them: exports with a byte-order mark, semicolons
// and decimal commas, many columns, timestamps since 1970, WAV files of
// every sample format; and what is refused, with the line at fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <set>

#include "refusals.h"
#include "tool_runner.h"
#include "tools/files/history_file.h"
#include "tools/files/map_table.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/srs_table.h"
#include "tools/files/transform_file.h"
#include "wav_writer.h"

namespace tools_test {
namespace {

using ondrel::tools::history_options;
using ondrel::tools::parse_history;
using ondrel::tools::time_history;

// Builds options that pick the acceleration column by its header name; every other field keeps
// history_options' defaults, so these options differ from {} only in that choice.
history_options column_named(const std::string& name) {
  history_options o;
  o.column_name = name;
  return o;
}
// Picks the column by number, counted from 1 with the time as column 1: in the layout "t ax ay az
// temp", number 4 is az, and the refusals show that --column 1 is the time.
history_options column_number(long n) {
  history_options o;
  o.column = n;
  return o;
}
// --column '#N': the number, whatever the header names.
history_options column_marked(long n) {
  // Starts from column_number so the number is set the same way, then marks it, so that a header
  // entry spelling the same digits cannot take it over; compare the two layouts whose header names
  // a column '3'.
  history_options o = column_number(n);
  o.column_marked = true;
  return o;
}

// Every layout must give the same three samples, start time and step, so a new layout needs only a
// new row in the table.
TEST(TextInputs, EveryLayoutGivesTheSameSamples) {
  // The acceleration 1.25, 2.5, -0.5 at 1 ms steps from 0.5 s, written as
  // exports write it.
  struct layout {
    const char* what;
    std::string text;
    history_options options;
  };
  // The texts vary the byte-order mark, line ends, separators, decimal mark, header, '#' lines,
  // blank lines and how the column is chosen, but each holds the same three rows of time and
  // acceleration.
  const layout layouts[] = {
      {"a byte-order mark before the first row", "\xEF\xBB\xBF" "0.5 1.25\n0.501 2.5\n0.502 -0.5\n", {}},
      {"a byte-order mark before a header, CR LF",
       "\xEF\xBB\xBFtime,accel\r\n0.5,1.25\r\n0.501,2.5\r\n0.502,-0.5\r\n", {}},
      {"semicolons and decimal commas, a header",
       "Zeit [s];Beschleunigung [g]\n0,5;1,25\n0,501;2,5\n0,502;-0,5\n", {}},
      {"semicolons with blanks, a byte-order mark, whole numbers",
       "\xEF\xBB\xBF" "0,5 ; 1,25\n0,501 ;2,5\n0,502; -0,5\n", {}},
      {"five columns, the fourth by number",
       "t ax ay az temp\n0.5 9 8 1.25 20\n0.501 9 8 2.5 20\n0.502 9 8 -0.5 21\n",
       column_number(4)},
      {"five columns, by a name with blanks in a comma header",
       "time (s), ax (g), ay (g), az (g), temp (C)\n0.5,9,8,1.25,20\n0.501,9,8,2.5,20\n"
       "0.502,9,8,-0.5,21\n",
       column_named("az (g)")},
      {"five columns, by a quoted name in a semicolon header",
       "\"time\";\"ax\";\"ay\";\"az\";\"temp\"\n0,5;9;8;1,25;20\n0,501;9;8;2,5;20\n0,502;9;8;-0,5;21\n",
       column_named("az")},
      {"three columns named by the '#' line the companion writes",
       "# time_s accel_g az\n0.5 0 1.25\n0.501 0 2.5\n0.502 0 -0.5\n", column_named("az")},
      {"two columns, the second by name", "time,a\n0.5,1.25\n0.501,2.5\n0.502,-0.5\n",
       column_named("a")},
      {"CR alone ends each line, a header", "time accel\r0.5 1.25\r0.501 2.5\r0.502 -0.5\r", {}},
      {"CR, LF and CR LF mixed, a comment and a blank line",
       "# logger\r\r0.5 1.25\n0.501 2.5\r\n0.502 -0.5", {}},
      {"CR only, semicolons, no last line end", "0,5;1,25\r0,501;2,5\r0,502;-0,5", {}},
      {"the header names a column '3': '#3' is the third", "time,3,a\n0.5,9,1.25\n0.501,9,2.5\n0.502,9,-0.5\n",
       column_marked(3)},
      {"the header names a column '3': the name '3' is the second",
       "time,3,2\n0.5,1.25,9\n0.501,2.5,9\n0.502,-0.5,9\n", column_named("3")},
      {"a column named '2' where it is the second: the number and the name agree",
       "time,2,x\n0.5,1.25,9\n0.501,2.5,9\n0.502,-0.5,9\n", column_number(2)},
  };
  // SCOPED_TRACE puts the layout's description into any failure inside the loop, so a failing row
  // can be told from the others.
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    const time_history h = parse_history(l.text, "h.txt", l.options);
    // Compared exactly, because 1.25, 2.5 and -0.5 are exact in binary, so '1,25' and '1.25' must
    // both land on the same double.
    EXPECT_EQ(h.acceleration, (std::vector<double>{1.25, 2.5, -0.5}));
    // 0.5 is exact as a double, so the start time is compared exactly as well.
    EXPECT_EQ(h.start_time, 0.5);
    // The step is only near 0.001, since 0.001 and 0.501 have no exact double and the difference
    // of two times carries their rounding.
    EXPECT_NEAR(h.time_step, 0.001, 1e-15);
  }
}

// Each fault names the line at fault where there is one, and for bad numbers it names the
// separators and decimal mark the file was taken to use.
TEST(TextInputs, RefusedWithTheLineAndWhatWasExpected) {
  struct fault {
    const char* what;
    std::string text;
    history_options options;
    std::string message;
  };
  // The largest accepted value is set to the largest float, and the message is told to call it "a
  // float", so 4e39 (above about 3.4e38) is refused.
  history_options as_float;
  as_float.largest = std::numeric_limits<float>::max();
  as_float.largest_what = "a float";
  // Each value is multiplied by 1e10, so 1e300 would become 1e310, past the largest double of
  // about 1.8e308; the message therefore blames the scale and not the text.
  history_options scaled;
  scaled.scale = 1e10;
  // The cases cover fields that are not numbers, column counts that change between rows, cut
  // exponents, overflow, and column choices that are missing, doubled, the time itself or
  // ambiguous between number and name. Some messages stop short of the full text another case
  // spells out.
  const fault faults[] = {
      {"a decimal point among semicolons", "0;1,5\n0,001;1.5\n", {},
       "h.txt:2: '1.5' is not a number (';' between columns, decimal comma ',')"},
      {"a semicolon in a file of blanks", "0 1\n0.001;2\n", {},
       "h.txt:2: expected 2 columns (time in s, acceleration in G), found 1"},
      {"a decimal comma among blanks", "0 1\n0.001 2,5 3\n", {},
       "h.txt:2: expected 2 columns"},
      {"a word among blanks", "0 1\n0.001 x\n", {},
       "h.txt:2: 'x' is not a number (blanks, tabs or one comma between columns, decimal point '.')"},
      {"an empty field among semicolons", "0;;1\n", {},
       "h.txt:1: empty field: columns are separated by ';'"},
      {"a cut exponent in a value", "0 1\n0.001 1.5e\n", {}, "h.txt:2: '1.5e' is not a number"},
      {"a cut exponent in a time", "0 1\n2e- 1\n", {}, "h.txt:2: '2e-' is not a number"},
      {"a cut exponent with its sign, semicolons", "0;1\n0,001;2E+\n", {},
       "h.txt:2: '2E+' is not a number"},
      {"beyond a float where a float is written", "0 1\n0.001 4e39\n", as_float,
       "h.txt:2: a value beyond the range of a float: '4e39'"},
      {"beyond a double once scaled", "0 1\n0.001 1e300\n", scaled,
       "h.txt:2: a value beyond the range of a double: '1e300' times the scale"},
      {"a name that is not there", "time,ax,ay\n0,1,2\n0.001,1,2\n", column_named("az"),
       "h.txt: no column named 'az' in the header (its columns: 'time', 'ax', 'ay')"},
      {"a name without a header", "0 1 2\n0.001 1 2\n", column_named("az"),
       "h.txt: no header line names its columns: give --column a number"},
      {"a name twice", "t a a\n0 1 2\n0.001 1 2\n", column_named("a"),
       "h.txt: --column 'a' names two columns, 2 and 3"},
      {"the time by name", "t a\n0 1\n0.001 1\n", column_named("t"), "h.txt: --column 't' is the time"},
      {"a number that names another column", "time,3,2\n0,1,2\n0.001,1,2\n", column_number(2),
       "h.txt: --column 2 is a column number and the name of column 3: write --column '#2' for the "
       "number or --column '=2' for the name"},
      {"a number that names a column in the companion's '#' line", "# t 3 2\n0 1 2\n0.001 1 2\n",
       column_number(3), "h.txt: --column 3 is a column number and the name of column 2"},
      {"CR-only lines keep their numbers", "0 1\r0.001 2\r0.002 x\r", {},
       "h.txt:3: 'x' is not a number"},
      {"a column past the last", "t a b\n0 1 2\n0.001 1 2\n", column_number(4),
       "h.txt:2: --column 4 asked for, the rows have 3 columns"},
      {"a row of fewer columns", "0 1 2 3 4\n0.001 1 2 3\n", column_number(5),
       "h.txt:2: expected 5 columns as in the first row, found 4"},
      {"a step too short for any sample rate", "00 1\n1.01e-312 2\n", {},
       "h.txt:1: time steps of 1.01e-312 s: no sample rate a double can hold"},
      {"a byte-order mark in the middle", "0 1\n\xEF\xBB\xBF" "0.001 2\n", {},
       "h.txt:2: '\\xEF\\xBB\\xBF0.001' is not a number"},
  };
  // The lambda only parses; checking that each case is refused with its message is left to
  // expect_refused.
  expect_refused(faults, [](const fault& f) { parse_history(f.text, "h.txt", f.options); });
}

// Transform values are checked against the 32-bit float range, with the limit printed in the
// message, and SRS values against the double range; then the same parsers must accept byte-order
// marks, semicolons and decimal commas.
TEST(TextInputs, TablesTakeTheExportsAndRefuseWhatTheirColumnsCannotHold) {
  struct fault {
    const char* what;
    std::string text;
    std::string message;
  };
  // -5e38 in the first column is refused too, so the float range check covers negative values and
  // the frequency column, not only the response values.
  const fault transform_faults[] = {
      {"beyond a float", "0 1 0\n1 4e39 0\n",
       "t.txt:2: a value beyond the range of a 32-bit float (3.4028235e+38): '4e39'"},
      {"a negative frequency beyond a float", "-5e38 1 0\n",
       "t.txt:1: a value beyond the range of a 32-bit float"},
      {"a cut exponent", "0 1 0\n1 1.5e 0\n", "t.txt:2: '1.5e' is not a number"},
  };
  expect_refused(transform_faults,
                 [](const fault& f) { ondrel::tools::parse_transform(f.text, "t.txt"); });
  // 1e999 overflows even a double, so the SRS reader refuses it although its columns are doubles.
  const fault srs_faults[] = {
      {"beyond a double", "10 1 1 1e999\n", "s.txt:1: a value beyond the range of a double: '1e999'"},
      {"a cut exponent", "10 1 1 2e\n", "s.txt:1: '2e' is not a number"},
  };
  expect_refused(srs_faults, [](const fault& f) { ondrel::tools::parse_srs_table(f.text, "s.txt"); });

  // The same tables with a byte-order mark, semicolons and decimal commas.
  const auto t = ondrel::tools::parse_transform("\xEF\xBB\xBF" "0;1,5;0\n1;-2,25;0,5\n", "t");
  // Two rows in, two rows out: the byte-order mark must not turn the first row into a bad number
  // or a header.
  ASSERT_EQ(t.size(), 2u);
  // value[1] is the second row; -2,25 and 0,5 are exact as floats, which is why EXPECT_EQ on float
  // is used.
  EXPECT_EQ(t.value[1].re, -2.25f);
  EXPECT_EQ(t.value[1].im, 0.5f);
  // The '# Q = 10' line carries no row, so one row remains, and negative[0] is that row's third
  // field, 0,25.
  const auto s = ondrel::tools::parse_srs_table("\xEF\xBB\xBF# Q = 10\n10;1,5;0,25;1,5\n", "s");
  ASSERT_EQ(s.frequency.size(), 1u);
  EXPECT_EQ(s.negative[0], 0.25);
  // A blank line separates windows: the rows before it form window 0 and the rows after it window
  // 0,5. The values are kept in row order, window by window.
  const auto m = ondrel::tools::parse_map_table(
      "\xEF\xBB\xBF# window_start_s frequency_hz psd\n0;10;0,5\n0;20;0,25\n\n0,5;10;1,5\n0,5;20;2\n", "m");
  EXPECT_EQ(m.window_start, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(m.value, (std::vector<double>{0.5, 0.25, 1.5, 2.0}));
  // The header 'f;psd', which has no '#', is skipped as well, and only the two rows of numbers
  // give densities.
  const auto p = ondrel::tools::parse_psd_table("\xEF\xBB\xBF" "f;psd\n10;0,5\n20;0,25\n", "p");
  EXPECT_EQ(p.density, (std::vector<double>{0.5, 0.25}));
}

// Every table reader takes a file whose lines end in CR alone as the same
// file with LF: the same rows, and a fault named at the same line.
TEST(TextInputs, EveryTableReadsCrOnlyLinesAsItsLfLines) {
  namespace t = ondrel::tools;
  // Replaces every LF with CR, so a text ending in LF still ends in a line end, and blank lines
  // stay blank lines instead of vanishing.
  const auto cr_only = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  // A '#' line, a row with leading blanks and a blank line must each count as one line under CR
  // alone; comparing a.line with b.line checks that the recorded line numbers agree.
  const std::string transform = "# response\n  0 1.5 0\n\n250 -0.5 -0.5\n500 1 0\n750 -0.5 0.5\n";
  const auto a = t::parse_transform(transform, "t"), b = t::parse_transform(cr_only(transform), "t");
  EXPECT_EQ(a.frequency, b.frequency);
  EXPECT_EQ(a.line, b.line);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b.value[3].im, 0.5f);
  // The header carries the kind, unit, Q and method after the column names; s2.q and s2.unit show
  // that the CR-only header is still read as one line.
  const std::string srs =
      "# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
      "maximax   kind velocity, unit m/s, Q = 25, method recursive\n10 1 2 3 4 4\n20 5 6 7 8 8\n";
  const auto s1 = t::parse_srs_table(srs, "s"), s2 = t::parse_srs_table(cr_only(srs), "s");
  EXPECT_EQ(s2.q, "25");
  EXPECT_EQ(s2.unit, "m/s");
  EXPECT_EQ(s1.frequency, s2.frequency);
  EXPECT_EQ(s1.residual_negative, s2.residual_negative);
  const std::string map = "# window_start_s frequency_hz psd\n0 10 0.5\n0 20 0.25\n\n0.5 10 1.5\n0.5 20 2\n";
  const auto m1 = t::parse_map_table(map, "m"), m2 = t::parse_map_table(cr_only(map), "m");
  EXPECT_EQ(m2.window_start, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(m1.value, m2.value);
  const std::string psd = "f psd\n10 0.5\n20 0.25\n";
  const auto p1 = t::parse_psd_table(psd, "p"), p2 = t::parse_psd_table(cr_only(psd), "p");
  EXPECT_EQ(p2.density, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(p1.line, p2.line);
  // Only the CR form is read here; 'nan' in the miles column of the first row is accepted, and the
  // checks fall on the second row.
  const std::string vrs = "# natural_frequency_hz response_grms_g miles_grms_g expected_peak_g   Q = 10\n"
                          "10 1 nan 3\n20 2 2.5 6\n";
  const auto v = t::parse_vrs_table(cr_only(vrs), "v");
  EXPECT_EQ(v.q, "10");
  ASSERT_EQ(v.points.size(), 2u);
  EXPECT_EQ(v.points[1].miles_grms, 2.5);

  struct fault {
    const char* what;
    std::string text;
    std::string message;
  };
  const fault faults[] = {
      {"transform", cr_only("0 1 0\n\n1 x 0\n"), "t:3: 'x' is not a number"},
      {"srs", cr_only("# Q = 10\n10 1 1 1\n20 1 1\n"), "s:3: expected 4 columns"},
      {"map", cr_only("0 10 1\n0 20 1\n0 15 1\n"),
       "m:3: frequency '15' Hz does not increase from the row before (20 Hz)"},
      {"psd", cr_only("10 1\n\n5 1\n"), "p:3: frequency 5 Hz does not increase"},
      {"vrs", cr_only("# Q = 10\n10 1 1\n"), "v:2: expected 4 columns"},
  };
  // The parser is chosen by the case's what string; each string matches exactly one of the five
  // ifs, and the name passed ("t", "s", ...) is the one its message begins with.
  tools_test::expect_refused(faults, [&](const fault& f) {
    const std::string what = f.what;
    if (what == "transform") t::parse_transform(f.text, "t");
    if (what == "srs") t::parse_srs_table(f.text, "s");
    if (what == "map") t::parse_map_table(f.text, "m");
    if (what == "psd") t::parse_psd_table(f.text, "p");
    if (what == "vrs") t::parse_vrs_table(f.text, "v");
  });
}

// A history saved with CR alone after each line, read from its file a block
// at a time (the quick way through its rows), gives the very spectra of the
// same history with LF: srs, psd and transform write the same bytes.  So
// does one with CR LF, whose pairs fall across the reader's blocks.
TEST(TextInputs, CrOnlyHistoryGivesTheSpectraOfItsLfFile) {
  e2e::temp_folder dir;
  // The fixed seed makes the three files, and so the compared outputs, the same on every run.
  std::mt19937 random(7);
  std::normal_distribution<double> noise;
  std::vector<double> a(20000);
  for (double& v : a) v = noise(random);
  const std::string lf = history_lines(a, 5000.0);
  // 3 << 16 is 196608 bytes.
  ASSERT_GT(lf.size(), std::size_t{3} << 16) << "the file spans several of the reader's blocks";
  std::string cr = lf, crlf;
  std::replace(cr.begin(), cr.end(), '\n', '\r');
  // The CR LF text grows by one byte a line, so its line ends sit at other offsets than the LF
  // file's and fall differently across blocks.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  e2e::write_file(dir / "lf.txt", lf);
  e2e::write_file(dir / "cr.txt", cr);
  e2e::write_file(dir / "crlf.txt", crlf);
  // The commands cover both SRS methods, one of them on two threads, a single and a rolling PSD,
  // and the transform; each must write the same bytes from all three line-end forms.
  const std::vector<std::vector<std::string>> commands = {
      {"srs", "--method", "recursive", "--from", "5", "--to", "500", "--threads", "2"},
      {"srs", "--from", "20", "--to", "500"},
      {"psd", "--df", "10"},
      {"psd", "--df", "10", "--window", "1", "--step", "0.5"},
      {"transform"},
  };
  for (const auto& c : commands) {
    std::string out[3];
    const char* inputs[] = {"lf.txt", "cr.txt", "crlf.txt"};
    // All three runs write out.txt in the same folder; each is read right after its run, before
    // the next run overwrites it.
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(c[0] + std::string(" of ") + inputs[i]);
      std::vector<std::string> args{c[0], inputs[i], "-o", "out.txt"};
      // The fixed input and -o pair comes first, then the command's own options taken from
      // c.begin() + 1.
      args.insert(args.end(), c.begin() + 1, c.end());
      const tool_result r = run_tool(args, {dir.path(), {}});
      ASSERT_EQ(r.status, 0) << r.err;
      out[i] = e2e::read_file(dir / "out.txt");
    }
    // The size floor keeps three empty or nearly empty outputs from passing as equal.
    EXPECT_GT(out[0].size(), 1000u);
    EXPECT_EQ(out[1], out[0]) << c[0];
    EXPECT_EQ(out[2], out[0]) << c[0];
  }
}

// The decimal text of t0 + i / rate rounded to the nanosecond, from whole
// numbers: the times a logger writes in seconds since 1970.
std::string timestamp(std::int64_t t0_ns, std::int64_t i, std::int64_t rate, std::int64_t extra_ns) {
  // Rounds to the nearest nanosecond in integers only. For rate 51200 and i = 1: (1000000000 +
  // 25600) / 51200 = 19531, since 1e9 / 51200 is 19531.25. extra_ns is added after the rounding.
  const std::int64_t ns = t0_ns + (i * 1000000000 + rate / 2) / rate + extra_ns;
  // Room for up to 19 digits of seconds, the point, 9 digits and the terminating NUL.
  char text[40];
  // %09lld pads the nanoseconds, so 123 ns prints as .000000123; ns is positive here, so / and %
  // split it into whole seconds and remainder.
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(ns / 1000000000),
                static_cast<long long>(ns % 1000000000));
  return text;
}

TEST(TextInputs, TimestampsSince1970KeepTheirSteps) {
  const std::int64_t t0 = 1733011200123456789;  // 2024-12-01, and 123456789 ns
  // The steps run from 1 ms at 1000 Hz down to 10 us at 100000 Hz.
  for (const std::int64_t rate : {1000, 20000, 51200, 100000}) {
    SCOPED_TRACE(rate);
    const int samples = 5000;
    // The header starts with '#', so it is a comment line. The values are written by shortest, and
    // the parser must read them back to the same doubles for the exact comparison below.
    std::string text = "# unix time, g\n";
    std::vector<double> expected;
    for (int i = 0; i < samples; ++i) {
      expected.push_back(std::sin(0.01 * i));
      text += timestamp(t0, i, rate, 0) + "," + ondrel::tools::shortest(expected.back()) + "\n";
    }
    // No options are given, so the defaults must take the first column as time and the second as
    // acceleration.
    const time_history h = parse_history(text, "ts.csv");
    EXPECT_EQ(h.acceleration, expected);
    // The start time is compared with the nearest double of the full timestamp, so the reader must
    // not lose it when forming the steps.
    EXPECT_EQ(h.start_time, 1733011200.123456789);
    // Times to the nanosecond: the record's step within 1 ns over its
    // length.
    EXPECT_NEAR(h.time_step * static_cast<double>(rate), 1.0,
                1e-9 * static_cast<double>(rate) / (samples - 1));
    // The doubles of these times alone could not tell the steps apart: that
    // is what this test is about.
    if (rate >= 20000) {
      // worst is the largest relative error of a step taken from the doubles of two neighbouring
      // times. Near 1.73e9 s the spacing of doubles is 2^-22 s, about 2.4e-7 s, so at 20000 Hz (a
      // 5e-5 s step) a step can be off by about 0.5 %.
      double worst = 0.0, previous = 0.0;
      // parse_double writes into previous; its return value is not used here.
      ondrel::tools::parse_double(timestamp(t0, 0, rate, 0), previous);
      for (int i = 1; i < samples; ++i) {
        double t = 0.0;
        ondrel::tools::parse_double(timestamp(t0, i, rate, 0), t);
        worst = std::max(worst, std::fabs((t - previous) * static_cast<double>(rate) - 1.0));
        previous = t;
      }
      // Checking that the plain doubles do go wrong shows that the 1 ns agreement above cannot
      // come from those doubles alone.
      EXPECT_GT(worst, 1e-3);
    }
    // A step 0.2 % long in the middle is still found, on its line.
    std::string faulty;
    for (int i = 0; i < 200; ++i) {
      faulty += timestamp(t0, i, rate, i >= 100 ? 2000000 / rate : 0) + " 0\n";
    }
    std::string message;
    try {
      parse_history(faulty, "ts.txt");
    } catch (const ondrel::tools::tool_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind("ts.txt:101: time step ", 0), 0u) << message;
  }
}

// Frames of `channels` values: in channel c (from 0) of frame i, a value
// that sweeps the whole range of the kind, its ends among them.
std::vector<std::vector<double>> test_frames(wav_kind kind, int channels, int count) {
  // Seeding from the bit width and channel count gives each combination its own values, fixed from
  // run to run.
  std::mt19937_64 random(static_cast<unsigned>(wav_bits(kind) * 10 + channels));
  std::vector<std::vector<double>> frames(static_cast<std::size_t>(count),
                                          std::vector<double>(static_cast<std::size_t>(channels)));
  // full is 2^(bits-1), e.g. 32768 for 16 bits, the size of the negative end of the signed range.
  const double full = std::ldexp(1.0, wav_bits(kind) - 1);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v;
      if (wav_is_float(kind)) {
        // random() >> 11 keeps 53 bits, and dividing by 2^53 gives a uniform fraction in [0, 1).
        // Less 0.5 and scaled by 2^(c-2), channel 0 spans [-1/8, 1/8) and channel 4 spans [-2, 2),
        // so floats beyond full scale are tested too.
        v = std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0 - 0.5, c - 2);
        // Rounding to float makes the expected value one that a 32-bit float file can hold
        // exactly.
        if (kind == wav_kind::float32) v = static_cast<float>(v);
      } else {
        // The same fraction times 2*full, floored, less full: whole numbers from -full to full -
        // 1, the signed range of the sample width.
        v = std::floor(static_cast<double>(random() >> 11) / 9007199254740992.0 * 2.0 * full) - full;
        // Frames 0 and 1 pin the two ends of that range in every channel.
        if (i == 0) v = -full;
        if (i == 1) v = full - 1;
      }
      frames[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = v;
    }
  }
  return frames;
}

TEST(WavInputs, EverySampleFormatAndChannelScaled) {
  const wav_kind kinds[] = {wav_kind::pcm16, wav_kind::pcm24, wav_kind::pcm32, wav_kind::float32,
                            wav_kind::float64};
  e2e::temp_folder dir;
  for (const wav_kind kind : kinds) {
    for (const int channels : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(wav_bits(kind)) + (wav_is_float(kind) ? "-bit float, " : "-bit integer, ") +
                   std::to_string(channels) + " channels");
      // The WAV file is written once per kind and channel count, then read once per channel.
      const auto frames = test_frames(kind, channels, 3001);
      const std::string file = (dir / "x.wav").string();
      e2e::write_file(file, wav_file(kind, 44100, frames));
      for (int channel = 1; channel <= channels; ++channel) {
        history_options options;
        // channel is set only when there are several channels: a mono file is read without
        // --channel, while a stereo file without it is refused in the bad-files test.
        if (channels > 1) options.channel = channel;
        // A scale that is not a power of two makes the exact comparison depend on the order of the
        // division and the multiplication.
        options.scale = 9.80665 / 2.0;
        const time_history h = ondrel::tools::read_history(file, options);
        ASSERT_EQ(h.acceleration.size(), frames.size());
        // Integers as a fraction of full scale, floats as they are.
        const double full = wav_is_float(kind) ? 1.0 : std::ldexp(1.0, wav_bits(kind) - 1);
        for (std::size_t i = 0; i < frames.size(); ++i) {
          // Exact equality: the expected value is computed as sample / full * scale, in that
          // order.
          ASSERT_EQ(h.acceleration[i], frames[i][static_cast<std::size_t>(channel - 1)] / full * options.scale)
              << "frame " << i;
        }
        // Compared exactly with 1.0 / 44100.0, so the step must come straight from the header's
        // sample rate.
        EXPECT_EQ(h.time_step, 1.0 / 44100.0);
        EXPECT_EQ(h.start_time, 0.0);
      }
    }
  }
}

// A mono WAV file of one byte a sample in the format `tag` (1: PCM, 6:
// A-law, 7: mu-law; 8-bit PCM is unsigned), or of IMA ADPCM (0x11) blocks of
// 256 bytes, written byte by byte as the format lays it out.
std::string byte_wav(unsigned tag, unsigned rate, const std::string& data) {
  // In IMA ADPCM, each 256-byte block holds 505 mono samples of 4 bits.
  const bool adpcm = tag == 0x11;
  std::string fmt;
  // The format fields in order: format tag, channel count 1, sample rate, bytes per second, block
  // align, bits per sample.
  put_le(fmt, tag, 2);
  put_le(fmt, 1, 2);
  put_le(fmt, rate, 4);
  // For ADPCM the byte rate is the sample rate times 256 bytes per 505 samples: at 8000 Hz, 8000 *
  // 256 / 505 = 4055 in integer division.
  put_le(fmt, adpcm ? rate * 256 / 505 : rate, 4);
  put_le(fmt, adpcm ? 256 : 1, 2);
  put_le(fmt, adpcm ? 4 : 8, 2);
  // Only PCM (tag 1) leaves out the extension size; A-law and mu-law give it as 0, and ADPCM as 2
  // for its samples-per-block field.
  if (tag != 1) {
    put_le(fmt, adpcm ? 2 : 0, 2);   // the size of what follows
    if (adpcm) put_le(fmt, 505, 2);  // samples a block
  }
  std::string body = "WAVEfmt ";
  put_le(body, fmt.size(), 4);
  body += fmt;
  // Formats other than PCM carry a fact chunk with the sample count: the byte count for one-byte
  // codes, and for ADPCM 505 per whole block, so 512 bytes give 1010.
  if (tag != 1) {
    body += "fact";
    put_le(body, 4, 4);
    put_le(body, adpcm ? data.size() / 256 * 505 : data.size(), 4);
  }
  body += "data";
  put_le(body, data.size(), 4);
  body += data;
  std::string out = "RIFF";
  // The RIFF size counts everything after its own field: "WAVE" and all the chunks.
  put_le(out, body.size(), 4);
  return out + body;
}

// G.711's expansions of a code to a 16-bit value, from its closed form.
double mu_law(unsigned char code) {
  // Codes are stored inverted. Bits 0-3 are the mantissa, bits 4-6 the segment, and bit 7 set
  // means negative. Code 0x00 inverts to 0xFF: (15 << 3) + 132 = 252, shifted by 7 gives 32256,
  // less 132 gives 32124, so the value is -32124. Code 0xFF gives 0.
  const unsigned u = static_cast<unsigned char>(~code);
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
  return u & 0x80 ? -magnitude : magnitude;
}
double a_law(unsigned char code) {
  // Toggling with 0x55 restores the alternate bits; after that, bit 7 set means positive. Code
  // 0xD5 gives 0x80: segment 0, mantissa 0, magnitude 8, value +8. Above segment 0 the magnitude
  // is ((m << 4) + 0x108) << (s - 1).
  const unsigned a = code ^ 0x55u;
  const unsigned exponent = (a >> 4) & 7, mantissa = a & 0x0F;
  const int magnitude = exponent == 0 ? static_cast<int>((mantissa << 4) + 8)
                                      : static_cast<int>(((mantissa << 4) + 0x108) << (exponent - 1));
  return a & 0x80 ? magnitude : -magnitude;
}

// 8-bit, A-law and mu-law files: every one of the 256 codes, read as the
// fraction of full scale it stands for (8-bit PCM offset by 128, the two
// companded codes as their 16-bit expansions over 32768).
TEST(WavInputs, EightBitAndCompandedCodesReadAsTheirValues) {
  std::string codes;
  // All 256 byte values in order, NUL included, so sample c of the file is code c.
  for (int c = 0; c < 256; ++c) codes += static_cast<char>(c);
  struct encoding {
    const char* what;
    unsigned tag;
    double (*value)(unsigned char);
  };
  // 8-bit PCM is unsigned: code 0 reads as -1, code 128 as 0 and code 255 as 127/128.
  const encoding encodings[] = {
      {"8-bit PCM", 1, [](unsigned char c) { return (c - 128) / 128.0; }},
      {"A-law", 6, [](unsigned char c) { return a_law(c) / 32768.0; }},
      {"mu-law", 7, [](unsigned char c) { return mu_law(c) / 32768.0; }},
  };
  e2e::temp_folder dir;
  for (const encoding& e : encodings) {
    SCOPED_TRACE(e.what);
    const std::string file = (dir / "x.wav").string();
    e2e::write_file(file, byte_wav(e.tag, 8000, codes));
    history_options options;
    // The scale of 3 multiplies each fraction, and the check expects exactly 3 times the value
    // function.
    options.scale = 3.0;
    const time_history h = ondrel::tools::read_history(file, options);
    ASSERT_EQ(h.acceleration.size(), 256u);
    for (int c = 0; c < 256; ++c) {
      ASSERT_EQ(h.acceleration[static_cast<std::size_t>(c)], 3.0 * e.value(static_cast<unsigned char>(c)))
          << "code " << c;
    }
    EXPECT_EQ(h.time_step, 1.0 / 8000.0);
  }
}

std::size_t lines_in(const std::string& text) {
  // Counts LF characters, so a one-line message ending in LF gives 1.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::set<std::string> entries(const path& folder) {
  // Lists every file name in the folder, so any file a command leaves behind shows up in the
  // comparison.
  std::set<std::string> names;
  for (const auto& entry : e2e::fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(WavInputs, BadFilesAndChoicesEndWithOneLineAndTouchNothing) {
  // 100 stereo 16-bit frames make 400 bytes of samples, the count in the first case's message.
  const std::string stereo = wav_file(wav_kind::pcm16, 8000, test_frames(wav_kind::pcm16, 2, 100));
  const std::string mono = wav_file(wav_kind::pcm16, 8000, test_frames(wav_kind::pcm16, 1, 100));
  struct bad {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    std::string message;  // after "ondrel-tools COMMAND: IN"
  };
  // The size 0x24 = 36 matches the 44 bytes that follow less 8, and the form type 'AVI ' comes
  // before a LIST chunk id, so only the form type is wrong.
  std::string avi = "RIFF" + std::string("\x24\x00\x00\x00", 4) + "AVI LIST" + std::string(28, '\0');
  std::string no_data = stereo.substr(0, 36);  // the format chunk, no data chunk
  // Each message is what follows "ondrel-tools COMMAND: " and the input path, and it covers cut
  // files, files that are not WAVE, channel and column choices, and encodings that cannot be read.
  const bad cases[] = {
      {"cut inside its samples", stereo.substr(0, stereo.size() - 3), {"--channel", "1"},
       ": cut short: its data chunk announces 400 bytes of samples, the file holds 397"},
      {"cut inside its header", stereo.substr(0, 20), {"--channel", "1"}, ": a RIFF file that is not WAV audio"},
      {"cut in its first bytes", "RIFF\x10", {}, ": a RIFF file cut short in its header"},
      {"no data chunk", no_data, {"--channel", "1"}, ": a RIFF file that is not WAV audio"},
      {"a RIFF file of video", avi, {}, ": a RIFF file of 'AVI ', not WAVE audio"},
      {"a channel past the last", stereo, {"--channel", "3"}, ": --channel 3 asked for, the file has 2 channels"},
      {"no channel of two", stereo, {}, ": 2 channels: choose one with --channel N (1 to 2)"},
      {"a channel of mono past the last", mono, {"--channel", "2"},
       ": --channel 2 asked for, the file has 1 channel"},
      {"a column of a WAV file", mono, {"--column", "2"}, ": --column is for text files"},
      {"samples in a compressed encoding", byte_wav(0x11, 8000, std::string(512, '\0')), {},
       ": samples in 'IMA ADPCM', which ondrel-tools does not read: PCM 8, 16, 24 or 32-bit "
       "integers, 32 or 64-bit floats, A-law or mu-law"},
      {"a channel of a text", "0 1\n0.001 2\n", {"--channel", "1"}, ": --channel is for WAV files"},
  };
  // Every case runs under both commands, each time in a fresh folder.
  for (const char* command : {"transform", "srs"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      e2e::temp_folder dir;
      const std::string in = (dir / "in.wav").string();
      const std::string out = (dir / "out.txt").string();
      e2e::write_file(in, c.bytes);
      // The output is filled in beforehand, so any overwrite or truncation by a refused run shows
      // up.
      e2e::write_file(out, "before\n");
      std::vector<std::string> args{command, in, "-o", out};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const tool_result r = run_tool(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.rfind("ondrel-tools " + std::string(command) + ": " + in + c.message, 0), 0u) << r.err;
      // One line exactly: the refusal must not add a usage text or further lines.
      EXPECT_EQ(lines_in(r.err), 1u) << r.err;
      EXPECT_EQ(e2e::read_file(out), "before\n");
      // Only the two files the test wrote may remain, with no partial output or other file beside
      // them.
      EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.wav", "out.txt"}));
    }
  }
}

// The numbers of a table's rows (the '#' lines left out).
std::vector<std::vector<double>> table_numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    // When no LF is left, substr(start, npos - start) takes the rest, and start jumps to the end,
    // which ends the loop.
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    // Blank and '#' lines are skipped; a header without '#' would become an empty row, since
    // strtod reads nothing from it.
    if (line.empty() || line[0] == '#') continue;
    std::vector<double> row;
    // strtod's end pointer is char*, hence the const_cast; the line is only read.
    char* p = const_cast<char*>(line.c_str());
    // Reads numbers until strtod takes nothing, at the end of the line or at a field that is not a
    // number.
    for (char* next; ; p = next) {
      const double v = std::strtod(p, &next);
      if (next == p) break;
      row.push_back(v);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Inputs, OneRecordGivesOneSpectrumWhateverItsFile) {
  // A record of 3,000 samples at 8 kHz as a text of two columns, as a
  // five-column semicolon export with decimal commas and a byte-order mark,
  // and as the second channel of a 64-bit float WAV file whose values are a
  // tenth of the record (--scale 10): the same spectra, by both methods, and
  // the same transform.
  std::mt19937_64 random(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int samples = 3000;
  std::vector<double> record(samples);
  for (double& v : record) v = normal(random);
  // Adds a half sine of amplitude 20 over samples 100 to 139 (angles 0 to 39*pi/40), so the
  // spectra answer a shock as well as noise.
  for (int i = 100; i < 140; ++i) record[static_cast<std::size_t>(i)] += 20.0 * std::sin((i - 100) * 3.14159265 / 40);

  e2e::temp_folder dir;
  std::string plain, export_text = "\xEF\xBB\xBF" "Zeit;ax;ay;az;T\n";
  std::vector<std::vector<double>> frames;
  for (int i = 0; i < samples; ++i) {
    const std::string time = ondrel::tools::shortest(i / 8000.0);
    const std::string value = ondrel::tools::shortest(record[static_cast<std::size_t>(i)]);
    plain += time + " " + value + "\n";
    // The record is the third field, 'ay', and the loop turns the '.' of the time and value into
    // ','; '0,5' is already written that way.
    std::string row = time + ";0,5;" + value + ";1;20\n";
    for (char& c : row) {
      if (c == '.') c = ',';
    }
    export_text += row;
    // Channel 1 is a constant 0.25 and channel 2 a tenth of the record; --channel 2 --scale 10
    // restores it.
    frames.push_back({0.25, record[static_cast<std::size_t>(i)] / 10.0});
  }
  e2e::write_file(dir / "plain.txt", plain);
  e2e::write_file(dir / "export.csv", export_text);
  e2e::write_file(dir / "record.wav", wav_file(wav_kind::float64, 8000, frames));

  // '--column ay' and '--column 3' name the same column, once by header name and once by number.
  const std::vector<std::vector<std::string>> inputs = {
      {"plain.txt"},
      {"export.csv", "--column", "ay"},
      {"export.csv", "--column", "3"},
      {"record.wav", "--channel", "2", "--scale", "10"},
  };
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"srs", "--method", "recursive", "--from", "20", "--to", "2000"},
           {"srs", "--method", "fft", "--from", "20", "--to", "2000"},
           {"transform"}}) {
    std::vector<std::vector<double>> reference;
    for (const auto& input : inputs) {
      // command[2] is the SRS method; the transform, which has no options, adds nothing to the
      // trace.
      SCOPED_TRACE(command[0] + " " + (command.size() > 2 ? command[2] : "") + " of " + input[0]);
      std::vector<std::string> args{command[0], input[0], "-o", "out.txt"};
      args.insert(args.end(), command.begin() + 1, command.end());
      args.insert(args.end(), input.begin() + 1, input.end());
      const tool_result r = run_tool(args, {dir.path(), {}});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto rows = table_numbers(e2e::read_file(dir / "out.txt"));
      // The first input's table becomes the reference, and every later input is compared with it.
      if (reference.empty()) {
        reference = rows;
        ASSERT_GT(rows.size(), 10u);
        continue;
      }
      // Same number of rows, and within each row the same number of fields, before the values are
      // compared one by one.
      ASSERT_EQ(rows.size(), reference.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), reference[i].size());
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
          // Seven digits written; the WAV file's rate is 8000 exactly, the
          // texts' the mean of their printed steps.
          EXPECT_NEAR(rows[i][j], reference[i][j], 2e-6 * std::fabs(reference[i][j]) + 1e-6)
              << "row " << i << " column " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// A record of 3,000 samples at 8 kHz, and the text of its rows with the
// times as `time_of(i)` gives them and the header `header`.
std::vector<double> small_record() {
  // The fixed seed gives the same 3000 values to every test that calls this.
  std::mt19937_64 random(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> record(3000);
  for (double& v : record) v = normal(random);
  return record;
}
template <typename Time>
std::string rows_of(const std::vector<double>& record, const std::string& header, const char* separator,
                    Time time_of) {
  // An empty header gives no header line, and an empty time gives the value alone, with no
  // separator.
  std::string text = header.empty() ? "" : header + "\n";
  for (std::size_t i = 0; i < record.size(); ++i) {
    const std::string time = time_of(i);
    text += (time.empty() ? "" : time + separator) + ondrel::tools::shortest(record[i]) + "\n";
  }
  return text;
}

TEST(TimeBases, RateTimeUnitAndHeaderUnitsGiveTheSpectraOfTheFileInSeconds) {
  const std::vector<double> record = small_record();
  // At 8000 Hz: seconds i/8000, milliseconds i/8 (a 0.125 ms step), microseconds i*125,
  // nanoseconds i*125000 as whole numbers, or sample numbers; none writes no time.
  const auto seconds = [](std::size_t i) { return ondrel::tools::shortest(static_cast<double>(i) / 8000.0); };
  const auto millis = [](std::size_t i) { return ondrel::tools::shortest(static_cast<double>(i) / 8.0); };
  const auto micros = [](std::size_t i) { return ondrel::tools::shortest(static_cast<double>(i) * 125.0); };
  const auto nanos = [](std::size_t i) { return std::to_string(i * 125000); };
  const auto index = [](std::size_t i) { return std::to_string(i); };
  const auto none = [](std::size_t) { return std::string(); };
  struct variant {
    const char* what;
    std::string text;
    std::vector<std::string> options;
  };
  const variant variants[] = {
      {"values alone, --rate", rows_of(record, "", "", none), {"--rate", "8000"}},
      {"values under a header, --rate", rows_of(record, "accel", "", none), {"--rate", "8000"}},
      {"a logger's sample numbers and values, --rate, --column 2", rows_of(record, "n,az", ",", index),
       {"--rate", "8000", "--column", "2"}},
      {"times in ms, --time-unit ms", rows_of(record, "", " ", millis), {"--time-unit", "ms"}},
      {"a header 'time (ms)', blanks between columns", rows_of(record, "time (ms) accel", " ", millis), {}},
      {"a header 'Time [ms]' in a comma export", rows_of(record, "Time [ms],az (g)", ",", millis), {}},
      {"a header 't_us'", rows_of(record, "t_us a", " ", micros), {}},
      {"times in ns, --time-unit ns", rows_of(record, "", " ", nanos), {"--time-unit", "ns"}},
      {"a header 'ns' and --time-unit ns, agreeing", rows_of(record, "ns,a", ",", nanos), {"--time-unit", "ns"}},
      {"--rate and a time column in ms that agrees", rows_of(record, "time (ms),a", ",", millis),
       {"--rate", "8000"}},
  };
  e2e::temp_folder dir;
  // The file in seconds is the reference that every variant must match byte for byte.
  e2e::write_file(dir / "seconds.txt", rows_of(record, "", " ", seconds));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"srs"}, {"srs", "--method", "fft", "--from", "50"}, {"psd", "--df", "100"},
        {"transform"}}) {
    std::vector<std::string> args = {command[0], "seconds.txt", "-o", "reference.txt"};
    args.insert(args.end(), command.begin() + 1, command.end());
    // Each command first writes its reference from seconds.txt with the same options the variants
    // then get.
    ASSERT_EQ(run_tool(args, {dir.path(), {}}).status, 0);
    const std::string reference = e2e::read_file(dir / "reference.txt");
    for (const variant& v : variants) {
      SCOPED_TRACE(command[0] + " of " + v.what);
      e2e::write_file(dir / "variant.txt", v.text);
      std::vector<std::string> run = {command[0], "variant.txt", "-o", "out.txt"};
      run.insert(run.end(), command.begin() + 1, command.end());
      run.insert(run.end(), v.options.begin(), v.options.end());
      const tool_result r = run_tool(run, {dir.path(), {}});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(e2e::read_file(dir / "out.txt"), reference);
      // A unit taken from the header unasked is said; one given is not.
      const bool unasked = v.options.empty() || v.options[0] == "--rate";
      // 'ms' or 'us' within the first 12 characters can only come from a header line, since rows
      // of numbers hold neither; find gives npos, far above 12, when they are absent.
      const bool named = v.text.find("ms") < 12 || v.text.find("us") < 12;
      // The note about the time unit read appears exactly when the unit came from the header and
      // no --time-unit was given.
      EXPECT_EQ(r.err.find("variant.txt: times read in ") != std::string::npos, unasked && named) << r.err;
    }
  }
}

struct refusal {
  const char* what;
  std::string input;
  std::vector<std::string> args;  // IN and OUT stand for the files
  std::string message;            // the start of the one line, IN for the input
};
// Each case ends with status 2, one line on standard error that begins with
// its message, and no output.
template <std::size_t n>
void expect_refusals(const refusal (&cases)[n]) {
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
    e2e::write_file(in, c.input);
    std::vector<std::string> args;
    // IN and OUT are replaced by the paths inside the fresh folder; other arguments pass
    // unchanged.
    for (const auto& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);
    const tool_result r = run_tool(args);
    std::string expected = c.message;
    // Only the first "IN" in the message is replaced, the one standing for the input path.
    if (const auto at = expected.find("IN"); at != std::string::npos) expected.replace(at, 2, in);
    expect_refusal(r, expected);
    // The output file is not created beforehand, so its absence shows that nothing was written.
    EXPECT_FALSE(e2e::fs::exists(out));
  }
}

TEST(TimeBases, RatesAndUnitsThatCannotBothBeRightAreRefused) {
  const std::vector<double> record = small_record();
  const auto millis = [](std::size_t i) { return ondrel::tools::shortest(static_cast<double>(i) / 8.0); };
  const auto none = [](std::size_t) { return std::string(); };
  const refusal cases[] = {
      {"--rate against the time column", rows_of(record, "time (ms),a", ",", millis),
       {"srs", "IN", "-o", "OUT", "--rate", "1000"},
       "ondrel-tools srs: IN: --rate 1000 Hz disagrees with the time column 'time (ms)', whose steps give "
       "8000 Hz"},
      {"--time-unit against the header's", rows_of(record, "time (ms),a", ",", millis),
       {"psd", "IN", "-o", "OUT", "--time-unit", "us"},
       "ondrel-tools psd: IN: --time-unit us, and the header names the time column 'time (ms)' (ms)"},
      {"--time-unit with values only", rows_of(record, "", "", none),
       {"srs", "IN", "-o", "OUT", "--rate", "8000", "--time-unit", "ms"},
       "ondrel-tools srs: IN: --time-unit is the time column's unit, and with --rate the rows hold values only"},
      {"one column without --rate", rows_of(record, "", "", none), {"srs", "IN", "-o", "OUT"},
       "ondrel-tools srs: IN:1: expected 2 columns at least (time in s, acceleration in G), found 1 "
       "(values without times: give the sample rate, --rate HZ)"},
      {"an unknown unit", rows_of(record, "", " ", millis), {"srs", "IN", "-o", "OUT", "--time-unit", "min"},
       "ondrel-tools srs: --time-unit is s, ms, us or ns, not 'min'"},
      {"a rate of 0", rows_of(record, "", "", none), {"srs", "IN", "-o", "OUT", "--rate", "0"},
       "ondrel-tools srs: --rate must be above 0 Hz"},
      {"--column 1 without --rate", rows_of(record, "", " ", millis), {"srs", "IN", "-o", "OUT", "--column", "1"},
       "ondrel-tools srs: --column 1 is the time"},
      {"--rate for a WAV file", wav_file(wav_kind::pcm16, 8000, {{0.1}, {0.2}, {0.3}}),
       {"srs", "IN", "-o", "OUT", "--rate", "8000"},
       "ondrel-tools srs: IN: --rate and --time-unit are for text files"},
  };
  expect_refusals(cases);
}

// "-" is standard input and standard output: the same bytes as the files.
TEST(StandardStreams, PipesGiveTheBytesOfTheFiles) {
  const std::vector<double> record = small_record();
  e2e::temp_folder dir;
  e2e::write_file(dir / "record.txt", rows_of(record, "", " ", [](std::size_t i) {
                    return ondrel::tools::shortest(static_cast<double>(i) / 8000.0);
                  }));
  std::vector<std::vector<double>> frames;
  // Channel 2 holds a tenth of the record; the WAV cases read it with --channel 2 and --scale 10.
  for (double v : record) frames.push_back({0.5, v / 10.0});
  e2e::write_file(dir / "record.wav", wav_file(wav_kind::float64, 8000, frames));
  struct piped {
    const char* what;
    std::string file_run, pipe_run;
  };
  // Each case does the same work once through named files into file.txt, and once through '-',
  // pipes or redirects into pipe.txt.
  const piped cases[] = {
      {"srs of a text on standard input, the table on standard output",
       "\"$tool\" srs record.txt -o file.txt", "cat record.txt | \"$tool\" srs - -o - > pipe.txt"},
      {"psd of a WAV file through a pipe",
       "\"$tool\" psd record.wav -o file.txt --channel 2 --scale 10",
       "cat record.wav | \"$tool\" psd - -o - --channel 2 --scale 10 > pipe.txt"},
      {"srs of a WAV file redirected", "\"$tool\" srs record.wav -o file.txt --channel 2",
       "\"$tool\" srs - -o pipe.txt --channel 2 < record.wav"},
      {"a rolling psd through pipes", "\"$tool\" psd record.txt -o file.txt --df 100 --window 0.1",
       "cat record.txt | \"$tool\" psd - -o - --df 100 --window 0.1 > pipe.txt"},
      {"transform and inverse through pipes", "\"$tool\" transform record.txt -o t.txt && \"$tool\" inverse t.txt -o file.txt",
       "\"$tool\" transform - -o - < record.txt | \"$tool\" inverse - -o - > pipe.txt"},
      {"a table read from standard input", "\"$tool\" psd record.txt -o p.txt --df 100 && \"$tool\" vrs p.txt -o file.txt",
       "\"$tool\" psd - -o - --df 100 < record.txt | \"$tool\" vrs - -o pipe.txt"},
  };
  for (const piped& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result file = run_shell(c.file_run, {dir.path(), {}});
    const tool_result pipe = run_shell(c.pipe_run, {dir.path(), {}});
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(e2e::read_file(dir / "pipe.txt"), e2e::read_file(dir / "file.txt"));
    // What the command says goes to standard error when the table is on
    // standard output, unchanged.
    if (c.pipe_run.find("-o - >") != std::string::npos) {
      // The subcommand is the word after the first quoted "$tool": the closing quote is followed
      // by a space, so at points past it, and the name runs to the next space.
      const std::size_t at = c.pipe_run.find("\" ") + 2;
      const std::string command = c.pipe_run.substr(at, c.pipe_run.find(' ', at) - at);
      // With the table redirected to pipe.txt, the captured standard output is empty. Prefixing
      // "\n" lets the note count at the very start of standard error as a line start too.
      EXPECT_EQ(pipe.out, "");
      EXPECT_NE(("\n" + pipe.err).find("\n" + command + ": "), std::string::npos) << pipe.err;
    }
  }
  // Failures leave standard output empty; a file named - is ./-; one
  // standard output only; a picture goes there through a pipe.
  e2e::write_file(dir / "-", e2e::read_file(dir / "record.txt"));
  // The second row is bad; the refusal names the input 'standard input' with its line, and prints
  // no table.
  const tool_result bad = run_shell("printf '0 1\\n0.001 x\\n' | \"$tool\" srs - -o -", {dir.path(), {}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "ondrel-tools srs: standard input:2: 'x' is not a number (blanks, tabs or one comma "
                     "between columns, decimal point '.')\n");
  // With standard input empty, './-' matching record.txt's output shows that the path was read as
  // the file named '-'.
  const tool_result dashed = run_shell("\"$tool\" srs ./- -o dashed.txt </dev/null", {dir.path(), {}});
  ASSERT_EQ(dashed.status, 0) << dashed.err;
  run_shell("\"$tool\" srs record.txt -o plain.txt", {dir.path(), {}});
  EXPECT_EQ(e2e::read_file(dir / "dashed.txt"), e2e::read_file(dir / "plain.txt"));
  const tool_result twice = run_shell("\"$tool\" srs record.txt -o - --plot -", {dir.path(), {}});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out, "");
  EXPECT_NE(twice.err.find("- given for two outputs"), std::string::npos) << twice.err;
  // The plot goes to standard output and is redirected into pic.png; its first 8 bytes must be the
  // PNG signature.
  const tool_result picture = run_shell("\"$tool\" srs record.txt -o t.txt --plot - > pic.png", {dir.path(), {}});
  ASSERT_EQ(picture.status, 0) << picture.err;
  EXPECT_EQ(e2e::read_file(dir / "pic.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // plot srs reads the SRS table written to t.txt just before, on standard input.
  const tool_result plotted = run_shell("\"$tool\" plot srs - -o p.png < t.txt", {dir.path(), {}});
  ASSERT_EQ(plotted.status, 0) << plotted.err;
  EXPECT_EQ(e2e::read_file(dir / "p.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
}  // namespace tools_test
