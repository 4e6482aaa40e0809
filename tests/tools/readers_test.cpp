// The companion's readers: histories and transform tables, what they accept
// and how they name the line at fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <numbers>
#include <random>

#include "refusals.h"

#include "tools/analysis/srs.h"
#include "tools/files/history_file.h"
#include "tools/files/map_table.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"

namespace ondrel::tools {
namespace {

// A text that a reader must refuse, and how its message must begin.
struct fault {
  const char* what;
  std::string text;
  std::string message;
};

using tools_test::expect_refused;

TEST(HistoryReader, AcceptsTheUsualLayouts) {
  struct layout {
    const char* what;
    const char* text;
  };
  const layout layouts[] = {
      {"blanks, LF", "0 1\n0.5 2\n1 -3\n"},
      {"tabs, CR LF, no final line end", "0\t1\r\n0.5\t2\r\n1\t-3"},
      {"CR alone, a header", "time accel\r0 1\r0.5 2\r1 -3\r"},
      {"one comma, a header and comments",
       "# logged 2026-12-01\ntime (s),accel (G)\n0,1\n# gap in the comments only\n0.5 , 2\n\n1,-3\n"},
      {"exponents, leading blanks", "  0e0   1e0\n  5e-1  2.0\n  1E+0  -3\n"},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    const time_history h = parse_history(l.text, "h.txt");
    EXPECT_EQ(h.acceleration, (std::vector<double>{1.0, 2.0, -3.0}));
    EXPECT_EQ(h.start_time, 0.0);
    EXPECT_EQ(h.time_step, 0.5);
  }
}

// Lines end in LF, CR LF or CR alone, and a file read a few bytes at a
// time gives the lines and numbers of the same text in memory: a CR LF
// whose halves fall in two blocks is one line end, not two.
TEST(LineReader, EveryLineEndInMemoryAndInBlocksOfAnySize) {
  const std::string text = "\xEF\xBB\xBF" "a b\r\nc\rd\n\re\r\r\nf\n\r\ng\r";
  const std::vector<std::string> lines = {"a b", "c", "d", "", "e", "", "f", "", "g"};
  std::vector<std::string> seen;
  for_each_line(text, [&](long number, std::string_view line) {
    EXPECT_EQ(number, static_cast<long>(seen.size()) + 1);
    seen.emplace_back(line);
  });
  EXPECT_EQ(seen, lines);
  char name[] = "/tmp/line_reader_XXXXXX";
  const int made = ::mkstemp(name);
  ASSERT_GE(made, 0);
  ASSERT_EQ(::write(made, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(made);
  for (std::size_t block = 1; block <= text.size() + 1; ++block) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    line_reader reader(::open(name, O_RDONLY), name, "", block);
    std::vector<std::string> got;
    for (std::string_view line; reader.next(line);) {
      EXPECT_EQ(reader.number(), static_cast<long>(got.size()) + 1);
      got.emplace_back(line);
    }
    EXPECT_EQ(got, lines);
  }
  ::unlink(name);
}

TEST(HistoryReader, StepWithinATenthOfAPercentIsUniform) {
  // The steps 0.001, 0.0010009, 0.0009992: all within 1e-3 of the first.
  EXPECT_EQ(parse_history("0 0\n0.001 1\n0.0020009 2\n0.0030001 3\n", "h").acceleration.size(), 4u);
}

TEST(HistoryReader, NamesTheFileAndLineAtFault) {
  const fault faults[] = {
      {"a step 0.2 % longer", "0 0\n0.001 1\n0.002002 2\n", "h.txt:3: time step 0.001002 s differs"},
      {"a repeated time", "0 0\n0 1\n", "h.txt:2: time 0 s does not increase"},
      {"time going back", "1 0\n0.5 1\n", "h.txt:2: time 0.5 s does not increase"},
      {"a word in the values", "0 0\n1 x\n", "h.txt:2: 'x' is not a number"},
      {"a second header", "time accel\n0 0\nagain here\n", "h.txt:3: 'again' is not a number"},
      {"a word as time after the samples began", "0 0\nabc 1\n", "h.txt:2: 'abc' is not a number"},
      {"decimal comma", "0 0\n0,5 1,5\n", "h.txt:2: expected 2 columns"},
      {"two numbers run together", "0 0\n1 1.2.3\n", "h.txt:2: '1.2.3' is not a number"},
      {"bytes that are not text", "0 0\n1 \x01\xff\n", "h.txt:2: '\\x01\\xFF' is not a number"},
      {"a field of 60 digits and a letter", "0 0\n1 " + std::string(60, '7') + "x\n",
       "h.txt:2: '" + std::string(40, '7') + "...' is not a number"},
      {"a row shorter than the first", "0 0 0\n1 1\n", "h.txt:2: expected 3 columns as in the first row, found 2"},
      {"one column", "0\n1\n", "h.txt:1: expected 2 columns at least"},
      {"two commas", "0,,1\n", "h.txt:1: empty field"},
      {"two commas in a later row, in a column not read", "0,0,0,0\n1,1,,1,1\n", "h.txt:2: empty field"},
      {"a comma ending a later row", "0 0 0\n1 1 1,\n", "h.txt:2: empty field"},
      {"a value beyond a double", "0 0\n1 1e999\n", "h.txt:2: a value beyond the range"},
      {"empty file", "", "h.txt: no samples"},
      {"comments and a header only", "# nothing\ntime accel\n", "h.txt: no samples"},
      {"one sample", "# x\n0 1\n", "h.txt:2: one sample only"},
  };
  expect_refused(faults, [](const fault& f) { parse_history(f.text, "h.txt"); });
}

TEST(HistoryWriter, WritesWhatTheReaderReadsBackExactly) {
  std::mt19937_64 random(7);
  std::vector<double> values(500);
  for (double& v : values) {
    v = std::ldexp(static_cast<double>(random() >> 11) / 9007199254740992.0 - 0.5,
                   static_cast<int>(random() % 40) - 20);
  }
  const time_history back = parse_history(history_text(values, 20000.0), "h");
  EXPECT_EQ(back.acceleration, values);
  EXPECT_DOUBLE_EQ(back.time_step, 1.0 / 20000.0);
}

TEST(Numbers, WholeFieldMustBeOneNumber) {
  struct field_case {
    const char* text;
    bool number;
    double value;
  };
  const field_case cases[] = {
      {"1", true, 1.0},       {"-0.25", true, -0.25},  {"+.5", true, 0.5},
      {"1e-005", true, 1e-5}, {"1.3107e+005", true, 1.3107e5},
      {"1e", false, 0},       {"1.5e", false, 0},      {"2e-", false, 0},
      {"2E+", false, 0},      {"2e+0", true, 2.0},     {"1.2.3", false, 0},     {"12abc", false, 0},
      {"", false, 0},         {" 1", false, 0},        {"-", false, 0},
      {"inf", false, 0},      {"nan", false, 0},       {"0x10", false, 0},
      {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99.0;
    EXPECT_EQ(parse_double(c.text, v), c.number);
    if (c.number) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// A decimal field made at random: its text, and its exact digits and power
// of ten built apart from the reader, so that both ways through
// parse_double and parse_decimal (the quick one for up to 19 digits and a
// short exponent, the scanner's for the rest) are held to a reference that
// is not their own code.
struct generated_number {
  std::string text;
  bool negative = false;
  unsigned __int128 digits = 0;  // up to 36 significant digits
  long power = 0;
};

generated_number random_number(std::mt19937_64& random) {
  generated_number g;
  auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  auto digit_run = [&](unsigned count, bool leading_zeros) {
    std::string run;
    for (unsigned i = 0; i < count; ++i) {
      run += static_cast<char>('0' + (leading_zeros && pick(3) == 0 ? 0 : pick(10)));
    }
    return run;
  };
  switch (pick(4)) {
    case 0: break;
    case 1: g.text += '-'; g.negative = true; break;
    case 2: g.text += '+'; break;
    default: break;
  }
  // Mostly a table's numbers; one field in six longer than the quick way takes.
  const unsigned most = pick(6) == 0 ? 30 : 12;
  std::string whole = digit_run(pick(most), true), fraction;
  const bool point = pick(4) != 0;
  if (point) fraction = digit_run(pick(most), true);
  if (whole.empty() && fraction.empty()) whole = "0";
  g.text += whole;
  if (point) g.text += "." + fraction;
  for (const char c : whole + fraction) g.digits = g.digits * 10 + static_cast<unsigned>(c - '0');
  g.power = -static_cast<long>(fraction.size());
  if (pick(3) == 0) {
    const long e = static_cast<long>(pick(pick(8) == 0 ? 400 : 30));
    const bool minus = pick(2) == 0;
    g.text += pick(2) ? "e" : "E";
    if (minus) g.text += '-'; else if (pick(2)) g.text += '+';
    // Sometimes with zeros in front: "1e-005", as some programs write.
    g.text += std::string(pick(3) == 0 ? pick(3) : 0, '0') + std::to_string(e);
    g.power += minus ? -e : e;
  }
  return g;
}

// The decimal with its digits taken to at most 36 significant ones, as
// exact_decimal keeps them (the digits below are far below a double's).
void expect_same_decimal(const exact_decimal& d, const generated_number& g) {
  EXPECT_EQ(d.negative, g.negative);
  // The same number when both are lined up on the lower exponent.
  unsigned __int128 a = d.digits, b = g.digits;
  long ea = d.exponent, eb = g.power;
  while (ea > eb && a != 0) a *= 10, --ea;
  while (eb > ea && b != 0) b *= 10, --eb;
  EXPECT_TRUE(a == b && (a == 0 || ea == eb));
}

TEST(Numbers, QuickAndScannedWaysReadTheSameValues) {
  std::mt19937_64 random(19);
  for (int i = 0; i < 300000; ++i) {
    const generated_number g = random_number(random);
    SCOPED_TRACE(g.text);
    double quick = 0.0, scanned = 0.0;
    ASSERT_TRUE(parse_double(g.text, quick));
    ASSERT_TRUE(parse_double_scanned(g.text, scanned));
    // strtod is correctly rounded: the reference for both ways.
    const double reference = std::strtod(g.text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(reference));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(scanned), std::bit_cast<std::uint64_t>(reference));
    // The exact digits, when they are few enough that none is dropped.
    if (g.text.size() < 38) {
      exact_decimal d;
      ASSERT_TRUE(parse_decimal(g.text, d));
      expect_same_decimal(d, g);
    }
  }
  // Exponents of many digits (declined by the quick way without its sum
  // overflowing, which the sanitizer build would catch) read as strtod reads
  // them: an infinity, a zero, or an ordinary value from many zeros.
  for (const char* text : {"0.1e51464477037095516170955161", "-1e-51464477037095516170955161",
                           "1e0000000000000000000000000005", "1e99999"}) {
    double quick = 0.0;
    ASSERT_TRUE(parse_double(text, quick)) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)))
        << text;
  }
  // Fields the quick way declines must be refused or read by the scanner
  // alike: cut-off exponents, a second point, a sign alone, a letter after.
  const char* refused[] = {"1e", "-.e5", "2E+", "1.5e-", ".", "+", "1..2", "1.2.3", "1e5x", "1e+-5",
                           "12345678901234567890123e", "0x1p3", "1e5.0"};
  for (const char* text : refused) {
    double v;
    exact_decimal d;
    EXPECT_FALSE(parse_double(text, v)) << text;
    EXPECT_FALSE(parse_double_scanned(text, v)) << text;
    EXPECT_FALSE(parse_decimal(text, d)) << text;
  }
}

// Numbers as programs write doubles: every significant digit count from 1
// to 19 in both notations ("%.18e" is NumPy's savetxt, "%.17g" reads back
// to any double), of doubles from random bit patterns over the whole range,
// subnormals and the ends included.  Read by the quick way, they are
// strtod's values bit for bit; as the times of a history, their steps are
// the differences of the digits as written.
TEST(Numbers, DoublesAsProgramsWriteThemReadAsStrtodReadsThem) {
  std::mt19937_64 random(29);
  char text[64];
  long checked = 0;
  for (int i = 0; i < 2000000; ++i) {
    std::uint64_t bits = random();
    // One in four near 1, where a table's numbers are.
    if (i % 4 == 0) bits = (bits & 0x800FFFFFFFFFFFFFu) | (std::uint64_t{1000 + random() % 48} << 52);
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value)) continue;
    const int digits = i % 19;  // digits after the first
    std::snprintf(text, sizeof text, i % 3 == 0 ? "%.*g" : "%.*e", i % 3 == 0 ? digits + 1 : digits,
                  value);
    double quick = 0.0;
    ASSERT_TRUE(parse_double(text, quick)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(quick), std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)))
        << text;
    ++checked;
  }
  EXPECT_GT(checked, 1900000);
  // A history written by NumPy's savetxt: 19 digits for the times and the
  // values, and a time step of 1/20000 s that no digits hold exactly.
  std::string history;
  std::vector<double> expected;
  for (int row = 0; row < 30000; ++row) {
    const double a = std::bit_cast<double>((random() & 0x800FFFFFFFFFFFFFu) | (std::uint64_t{1010} << 52));
    std::snprintf(text, sizeof text, "%.18e %.18e\n", row / 20000.0, a);
    history += text;
    expected.push_back(std::strtod(std::strchr(text, ' '), nullptr));
  }
  const time_history h = parse_history(history, "savetxt.txt");
  ASSERT_EQ(h.acceleration.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(h.acceleration[i]), std::bit_cast<std::uint64_t>(expected[i]))
        << "row " << i + 1;
  }
  EXPECT_NEAR(h.time_step, 1.0 / 20000.0, 1e-18);
}

// The rows of a history by the quick way (an ordinary row once the first has
// set the columns) and by the slow one (what the quick way declines: numbers
// of more than 19 digits) give the values strtod gives and the steps of the
// times' digits (timestamps of more digits than a double holds exactly
// too), whatever the blanks, tabs and commas between them and whichever
// column is chosen.
TEST(HistoryReader, QuickAndSlowRowsReadTheSameValues) {
  std::mt19937_64 random(23);
  for (const long column : {2L, 4L}) {
    for (const bool timestamps : {false, true}) {
      SCOPED_TRACE(std::to_string(column) + (timestamps ? " timestamps" : ""));
      std::string text = "time a b c\n";
      std::vector<double> expected;
      const char* separators[] = {" ", "\t", ",", " , ", "  \t"};
      for (int row = 0; row < 20000; ++row) {
        // 1 ms steps: as seconds since 1970 with nanosecond digits (19
        // digits, past a double's exact integers), or from 0.
        const long long ms = 1700000000000LL * timestamps + row;
        std::string time = std::to_string(ms / 1000) + "." +
                           std::string(3 - std::to_string(ms % 1000).size(), '0') +
                           std::to_string(ms % 1000) + (timestamps ? "000000" : "");
        std::string line = (random() % 4 == 0 ? "  " : "") + time;
        for (long c = 2; c <= 4; ++c) {
          const generated_number g = random_number(random);
          // Values a double holds, not beyond its range.
          const std::string field = std::abs(g.power) > 250 ? "1" : g.text;
          line += separators[random() % 5] + field;
          if (c == column) expected.push_back(std::strtod(field.c_str(), nullptr));
        }
        text += line + (random() % 8 == 0 ? " \r\n" : "\n");
      }
      history_options options;
      options.column = column;
      const time_history h = parse_history(text, "h.txt", options);
      ASSERT_EQ(h.acceleration.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(h.acceleration[i]), std::bit_cast<std::uint64_t>(expected[i]))
            << "row " << i + 2;
      }
      EXPECT_EQ(h.time_step, 0.001);
      EXPECT_EQ(h.start_time, timestamps ? 1700000000.0 : 0.0);
    }
  }
}

// The transform file's numbers must read back as the very floats written,
// through the same scanner the response program reads them with.
TEST(Numbers, ShortestFloatTextReadsBackBitForBit) {
  std::mt19937 random(2026);
  std::vector<std::uint32_t> patterns = {0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu,
                                         0x3F800000u, 0x3DCCCCCDu, 0x80000000u, 0xBF800001u};
  for (int i = 0; i < 200000; ++i) patterns.push_back(random());
  for (std::uint32_t bits : patterns) {
    const float f = std::bit_cast<float>(bits);
    if (!std::isfinite(f)) continue;
    float back = 0.0f;
    const std::string text = shortest(f);
    ASSERT_TRUE(parse_float(text, back)) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), bits) << text;
  }
}

// A NaN's sign bit means nothing: the companion writes "nan" for any NaN,
// never "-nan", by every number writer; and a value beyond the doubles is
// named in exponent form from its logarithm.
TEST(Numbers, NanIsWrittenWithoutASignAndWideValuesByTheirLogarithm) {
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(std::signbit(negative_nan));
  EXPECT_EQ(shortest(negative_nan), "nan");
  EXPECT_EQ(shortest(static_cast<float>(negative_nan)), "nan");
  EXPECT_EQ(ondrel::tools::significant(negative_nan, 7), "nan");
  EXPECT_EQ(ondrel::tools::significant(std::sqrt(-1.0), 6), "nan");
  EXPECT_EQ(ondrel::tools::significant_of_log10(400.0 + std::log10(1.25), 7), "1.25e+400");
  EXPECT_EQ(ondrel::tools::significant_of_log10(-329.0 + std::log10(3.42), 3), "3.42e-329");
  EXPECT_EQ(ondrel::tools::significant_of_log10(std::log10(9.99999999), 3), "1e+01");
}

TEST(TransformReader, ReadsResponseFilesWithTheirNonFiniteTexts) {
  const std::string text =
      "            0        0.3419             0\r\n"
      "       4.8828         1.#IO        -1.#IO\r\n"
      "       9.7656        -1.#IO         1.#QO\r\n"
      "       1.#INF        0.3222       -0.1131\r\n"
      "      -1.#IND       1e-005     -2.5e+007\r\n";
  const transform_rows rows = parse_transform(text, "r.txt");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.value[0].re, 0.3419f);
  EXPECT_EQ(rows.value[1].re, INFINITY);
  EXPECT_EQ(rows.value[1].im, -INFINITY);
  EXPECT_EQ(rows.value[2].re, -INFINITY);
  EXPECT_TRUE(std::isnan(rows.value[2].im));
  EXPECT_EQ(rows.frequency[3], INFINITY);
  EXPECT_TRUE(std::isnan(rows.frequency[4]));
  EXPECT_EQ(rows.value[4].re, 1e-5f);
  EXPECT_EQ(rows.value[4].im, -2.5e7f);
  EXPECT_EQ(rows.non_finite_rows, 4u);
  EXPECT_EQ(rows.first_non_finite_line, 2);
  EXPECT_EQ(rows.first_non_finite_text, "1.#IO");
}

TEST(TransformReader, FullSidedChecksNameTheLine) {
  const fault faults[] = {
      {"three rows", "0 1 0\n1 1 0\n2 1 0\n", "t.txt: 3 rows: a full-sided transform has a power of two"},
      {"a non-finite text", "0 1 0\n1 1 0\n2 1.#IO 0\n3 1 0\n", "t.txt:3: '1.#IO' is not a finite number"},
      {"a frequency out of step", "0 1 0\n1 1 0\n2.1 1 0\n3 1 0\n", "t.txt:3: frequency 2.1 Hz is not k*fs/N"},
      {"frequencies not increasing", "0 1 0\n0 1 0\n", "t.txt:2: the frequency of row 1 must be above 0 Hz"},
      {"a word", "0 1 0\n1 one 0\n", "t.txt:2: 'one' is not a number"},
      {"two columns", "0 1\n", "t.txt:1: expected 3 columns"},
      {"no rows", "\n# only a comment\n", "t.txt: no rows"},
  };
  expect_refused(faults, [](const fault& f) {
    full_sided_sample_rate(parse_transform(f.text, "t.txt"), "t.txt");
  });
}

TEST(TransformReader, SampleRateFromTheWholeFrequencyColumn) {
  // 1,024 rows at 2,000 Hz as the response file writes them (five digits;
  // row 1 alone, "1.9531", would give 1999.97 Hz), the second half once as
  // k * fs / N and once as negative frequencies; and rows at an odd rate
  // written as floats in full, whose rate has more digits than five.
  struct column {
    const char* what;
    double rate;
    const char* format;
    bool negative_half;
  };
  const column columns[] = {
      {"five digits", 2000.0, "%.5g 1 0\n", false},
      {"five digits, negative half", 2000.0, "%.5g 1 0\n", true},
      {"floats in full", 19531.25, "%.9g 1 0\n", false},
      {"floats in full, an irrational rate", 3000.0 * std::numbers::pi, "%.9g 1 0\n", false},
  };
  for (const auto& c : columns) {
    SCOPED_TRACE(c.what);
    std::string text;
    char line[64];
    for (int k = 0; k < 1024; ++k) {
      const double f = (c.negative_half && k >= 512 ? k - 1024 : k) * c.rate / 1024.0;
      std::snprintf(line, sizeof line, c.format, static_cast<double>(static_cast<float>(f)));
      text += line;
    }
    const double fs = full_sided_sample_rate(parse_transform(text, "t"), "t");
    if (c.rate == std::round(c.rate * 100) / 100) {
      EXPECT_EQ(fs, c.rate);
    } else {
      EXPECT_NEAR(fs, c.rate, c.rate * 1e-8);
    }
  }
}

}  // namespace
}  // namespace ondrel::tools

namespace ondrel::tools {
namespace {

// The SRS table as the srs command writes it is what the plotter reads:
// the peaks to seven digits, the kind, unit, Q and method from the header,
// a zero peak written "0"; and the four-column tables of srs before primary
// and residual peaks are still read, as acceleration in G.
TEST(SrsTable, WrittenAndReadBack) {
  std::vector<srs_point> points(3);
  points[0] = {10.0, {4.051691, 3.462038}, {1.25, 0.0}};
  points[1] = {11.224620483, {4.5344741, 3.8745623}, {4.6, 4.7}};
  points[2] = {905.0966799, {10.11764, -0.0}, {0.4854699, 0.4854699}};
  const std::string text = srs_text(points, 1.0 / (2.0 * 10.0), "recursive",
                                    srs_kind::pseudo_velocity, unit_system::imperial);
  EXPECT_EQ(text,
            "# natural_frequency_hz primary_positive primary_negative residual_positive "
            "residual_negative maximax   kind pseudo-velocity, unit in/s, 5 % damping (Q = 10), "
            "method recursive\n"
            "10 4.051691 3.462038 1.25 0 4.051691\n"
            "11.22462 4.534474 3.874562 4.6 4.7 4.7\n"
            "905.0967 10.11764 0 0.4854699 0.4854699 10.11764\n");
  const srs_table t = parse_srs_table(text, "s");
  EXPECT_EQ(t.q, "10");
  EXPECT_EQ(t.damping, "5 % damping (Q = 10)");
  EXPECT_EQ(t.method, "recursive");
  EXPECT_EQ(t.kind, "pseudo-velocity");
  EXPECT_EQ(t.unit, "in/s");
  EXPECT_TRUE(t.primary_residual);
  ASSERT_EQ(t.frequency.size(), 3u);
  EXPECT_EQ(t.frequency[1], 11.22462);
  EXPECT_EQ(t.primary_negative[1], 3.874562);
  EXPECT_EQ(t.residual_positive[1], 4.6);
  EXPECT_EQ(t.positive[1], 4.6) << "the larger of primary and residual";
  EXPECT_EQ(t.negative[1], 4.7);
  EXPECT_EQ(t.negative[2], 0.4854699);
  EXPECT_EQ(t.maximax[2], 10.11764);

  const srs_table old = parse_srs_table(
      "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = 5, method fft\n"
      "10 4.051691 3.462038 4.051691\n905.0967 10.11764 0.4854699 10.11764\n",
      "old");
  EXPECT_EQ(old.q, "5");
  EXPECT_EQ(old.damping, "10 % damping (Q = 5)") << "the percentage worked out from Q";
  EXPECT_EQ(old.method, "fft");
  EXPECT_EQ(old.kind, "acceleration");
  EXPECT_EQ(old.unit, "G");
  EXPECT_FALSE(old.primary_residual);
  ASSERT_EQ(old.frequency.size(), 2u);
  EXPECT_EQ(old.negative[1], 0.4854699);
  EXPECT_EQ(old.maximax[0], 4.051691);

  const fault faults[] = {
      {"three columns", "# x\n10 1 2\n", "s.txt:2: expected 4 columns"},
      {"five columns", "10 1 2 3 4\n", "s.txt:1: expected 6 columns"},
      {"six columns, then four", "10 1 2 3 4 4\n20 1 2 2\n", "s.txt:2: expected 6 columns"},
      {"four columns, then six", "10 1 2 2\n20 1 2 3 4 4\n", "s.txt:2: expected 4 columns"},
      {"a word", "10 1 2 x\n", "s.txt:1: 'x' is not a number"},
      {"no rows", "# natural_frequency_hz positive_peak_g\n", "s.txt: no rows"},
  };
  expect_refused(faults, [](const fault& f) { parse_srs_table(f.text, "s.txt"); });
}

// Rolling-spectrum maps: the kind from the header's column names or the
// number of columns, the windows, the frequencies and the value drawn (the
// last column: maximax or PSD), and what the header says of the spectra.
TEST(MapTable, ReadsSrsAndPsdMapsWindowByWindow) {
  struct map_case {
    const char* what;
    std::string text;
    enum map_table::kind kind;
    std::vector<double> starts, frequencies, values;
    std::string spectrum_kind, unit, q, method, damping;
  };
  const map_case cases[] = {
      {"an SRS map with its header",
       "# window_start_s natural_frequency_hz primary_positive primary_negative residual_positive "
       "residual_negative maximax   kind pseudo-velocity, unit in/s, Q = 10, method recursive\n"
       "0 10 1 2 3 4 4\n0 20 5 6 7 8 8.5\n"
       "0.25 10 1 1 1 1 1e-3\n0.25 20 0 0 0 0 0\n"
       "0.5 10 9 9 9 9 9\n0.5 20 2 2 2 2 2\n",
       map_table::kind::srs, {0, 0.25, 0.5}, {10, 20}, {4, 8.5, 1e-3, 0, 9, 2},
       "pseudo-velocity", "in/s", "10", "recursive", "5 % damping (Q = 10)"},
      {"an SRS map with the damping in both forms, as srs writes it now",
       "# window_start_s natural_frequency_hz primary_positive primary_negative residual_positive "
       "residual_negative maximax   kind acceleration, unit G, 2.5 % damping (Q = 20), method fft\n"
       "0 10 1 2 3 4 4\n0.5 10 5 6 7 8 8\n",
       map_table::kind::srs, {0, 0.5}, {10}, {4, 8}, "acceleration", "G", "20", "fft",
       "2.5 % damping (Q = 20)"},
      {"a PSD map with its header, CR LF and blank lines",
       "# window_start_s frequency_hz psd\r\n\r\n1.5 5 0.25\r\n1.5 7.5 0.5\r\n\r\n2.5 5 1\r\n2.5 7.5 2\r\n",
       map_table::kind::psd, {1.5, 2.5}, {5, 7.5}, {0.25, 0.5, 1, 2}, "", "", "", "", ""},
      {"no header: 3 columns are a PSD map", "0 100 1e-6\n1 100 2e-6\n",
       map_table::kind::psd, {0, 1}, {100}, {1e-6, 2e-6}, "", "", "", "", ""},
      {"no header: 7 columns are an SRS map, one window", "-2 10 1 1 1 1 3\n-2 11 1 1 1 1 4\n",
       map_table::kind::srs, {-2}, {10, 11}, {3, 4}, "", "", "", "", ""},
  };
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.what);
    const map_table m = parse_map_table(c.text, "m.txt");
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.window_start, c.starts);
    EXPECT_EQ(m.frequency, c.frequencies);
    EXPECT_EQ(m.value, c.values);
    EXPECT_EQ(m.spectrum_kind, c.spectrum_kind);
    EXPECT_EQ(m.unit, c.unit);
    EXPECT_EQ(m.q, c.q);
    EXPECT_EQ(m.damping, c.damping);
    EXPECT_EQ(m.method, c.method);
  }
  const map_table m = parse_map_table(cases[0].text, "m.txt");
  EXPECT_EQ(m.at(2, 0), 9);
  EXPECT_EQ(m.at(1, 1), 0);
}

TEST(MapTable, NamesTheLineAtFault) {
  const fault faults[] = {
      {"four columns", "0 10 1 2\n", "m.txt:1: expected 7 columns (an SRS map) or 3 (a PSD map), not 4"},
      {"a PSD header over SRS rows", "# window_start_s frequency_hz psd\n0 10 1 1 1 1 1\n",
       "m.txt:2: expected 3 columns (window start, frequency, PSD), as the header's column names "
       "say, not 7"},
      {"an SRS header over PSD rows", "# window_start_s natural_frequency_hz maximax\n0 10 1\n",
       "m.txt:2: expected 7 columns (window start, natural frequency, primary positive and "
       "negative, residual positive and negative, maximax), as the header's column names say, not 3"},
      {"a row short", "0 10 1\n0 20\n", "m.txt:2: expected 3 columns (window start, frequency, PSD) as the rows above, not 2"},
      {"a word", "0 10 1\n0 20 x\n", "m.txt:2: 'x' is not a number"},
      {"infinite", "0 10 inf\n", "m.txt:1: 'inf' is not a number"},
      {"a negative PSD", "0 10 -1e-3\n", "m.txt:1: '-1e-3' is below 0"},
      {"a frequency of 0", "0 0 1\n", "m.txt:1: frequency '0' is not above 0 Hz"},
      {"frequencies not rising", "0 10 1\n0 20 1\n0 15 1\n",
       "m.txt:3: frequency '15' Hz does not increase from the row before (20 Hz)"},
      {"the first window repeated", "0 10 1\n0 20 1\n\n0 10 1\n0 20 1\n",
       "m.txt:4: window start '0' s repeated: the window above (line 1) starts there too"},
      {"a window of one row repeated", "0 10 1\n0 10 1\n",
       "m.txt:2: window start '0' s repeated: the window above (line 1) starts there too"},
      {"a later window repeated, without a blank line", "0 10 1\n0 20 1\n1 10 1\n1 20 1\n1 10 1\n",
       "m.txt:5: window start '1' s repeated: the window above (line 3) starts there too"},
      {"another frequency in the second window", "0 10 1\n0 20 1\n1 10 1\n1 21 1\n",
       "m.txt:4: frequency '21' Hz where the first window has 20 Hz"},
      {"a window longer than the first", "0 10 1\n1 10 1\n1 20 1\n",
       "m.txt:3: frequency '20' Hz where the first window has no more rows"},
      {"a window short, then another", "0 10 1\n0 20 1\n1 10 1\n2 10 1\n2 20 1\n",
       "m.txt:4: the window starting at 1 s (line 3) has 1 row, the first has 2"},
      {"the last window short", "0 10 1\n0 20 1\n1 10 1\n",
       "m.txt: the window starting at 1 s (line 3) has 1 row, the first has 2"},
      {"windows out of order", "1 10 1\n0 10 1\n", "m.txt:2: window start '0' s is not after the window above (1 s)"},
      {"a window's rows apart", "0 10 1\n1 10 1\n0 10 1\n", "m.txt:3: window start '0' s is not after"},
      {"no rows", "# window_start_s frequency_hz psd\n", "m.txt: no rows"},
  };
  expect_refused(faults, [](const fault& f) { parse_map_table(f.text, "m.txt"); });
}

}  // namespace
}  // namespace ondrel::tools
