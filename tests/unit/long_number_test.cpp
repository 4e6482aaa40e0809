// Numbers and words far longer than any real one: they are consumed to their
// ends, numbers keep their exact value, and nothing is held in memory in
// proportion to their length (see also the end-to-end fault tests).  The
// input arrives a few bytes at a time, so every number here crosses blocks
// and is taken character by character.
#include "platform/long_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/token_scanner.h"

namespace ondrel {
namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct long_case {
  const char* what;
  std::string text;
  double as_double;
  float as_float;
};

// Each case is followed by " 7" so that the test also sees where the number
// ended.
void expect_reads(const long_case& c) {
  SCOPED_TRACE(c.what);
  const std::string text = c.text + " 7";
  {
    input_stream in(text, 7);
    token_scanner scanner(in);
    double d = -1.0;
    ASSERT_EQ(scanner.read_double(d), scan_result::stored);
    EXPECT_EQ(std::signbit(d), std::signbit(c.as_double));
    EXPECT_EQ(d, c.as_double);
    std::int32_t next = 0;
    ASSERT_EQ(scanner.read_long(next), scan_result::stored);
    EXPECT_EQ(next, 7) << "the number did not end where it should";
  }
  {
    input_stream in(text, 7);
    token_scanner scanner(in);
    float f = -1.0f;
    ASSERT_EQ(scanner.read_float(f), scan_result::stored);
    EXPECT_EQ(std::signbit(f), std::signbit(c.as_float));
    EXPECT_EQ(f, c.as_float);
  }
}

TEST(LongNumbers, ValueOfLeadingZerosPointAndExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const float inff = std::numeric_limits<float>::infinity();
  const std::vector<long_case> cases = {
      {"5,000 leading zeros", repeat('0', 5000) + "12.5", 12.5, 12.5f},
      {"5,000 trailing zeros", "12.5" + repeat('0', 5000), 12.5, 12.5f},
      {"5,000 integer zeros", "125" + repeat('0', 5000) + "e-5001", 12.5, 12.5f},
      {"5,000 zeros after the point", "0." + repeat('0', 5000) + "125e5002", 12.5, 12.5f},
      {"an exponent of 3,000 digits with leading zeros", "1.25e" + repeat('0', 3000) + "1",
       12.5, 12.5f},
      {"an exponent of 3,000 nines", "1e" + repeat('9', 3000), inf, inff},
      {"a negative exponent of 3,000 nines", "-1e-" + repeat('9', 3000), -0.0, -0.0f},
      {"3,000 nines", repeat('9', 3000), inf, inff},
      {"3,000 nines after the point", "0." + repeat('9', 3000), 1.0, 1.0f},
      {"zero of 3,000 digits with a sign", "-" + repeat('0', 1500) + "." + repeat('0', 1500),
       -0.0, -0.0f},
  };
  for (const auto& c : cases) expect_reads(c);
}

TEST(LongNumbers, DigitsBeyondTheKeptOnesStillDecideATie) {
  // The exact midpoints 1 + 2^-24 (between two floats) and 1 + 2^-53
  // (between two doubles), padded with zeros to 1,500 significant digits: a
  // tie, which goes to the even neighbour, 1.  A single 1 after the zeros
  // makes it more than the midpoint: up to the next value.
  const std::string float_tie = "1.000000059604644775390625";
  const std::string double_tie = "1.00000000000000011102230246251565404236316680908203125";
  auto padded = [](const std::string& digits, const char* last) {
    return digits + repeat('0', 1500 - digits.size()) + last;
  };
  const float next_float = std::nextafter(1.0f, 2.0f);
  const double next_double = std::nextafter(1.0, 2.0);
  const double float_tie_value = 1.0 + std::ldexp(1.0, -24);
  const std::vector<long_case> cases = {
      {"float tie", padded(float_tie, "0"), float_tie_value, 1.0f},
      {"float tie and a later 1", padded(float_tie, "1"), float_tie_value, next_float},
      {"double tie", padded(double_tie, "0"), 1.0, 1.0f},
      {"double tie and a later 1", padded(double_tie, "1"), next_double, 1.0f},
  };
  for (const auto& c : cases) expect_reads(c);
}

TEST(LongNumbers, SummaryIsBoundedWhateverTheLength) {
  long_number n;
  for (int k = 0; k < 100000; ++k) n.digit(k % 10 == 9 ? '9' : '3');
  n.point();
  for (int k = 0; k < 100000; ++k) n.digit('7');
  const std::string text = n.text();
  EXPECT_LT(text.size(), long_number::kept_digits + 32);
  EXPECT_EQ(text.substr(0, 6), "0.3333");
  EXPECT_EQ(text.substr(text.size() - 8), "1e100000") << "a non-zero digit was dropped";
}

TEST(LongWords, ConsumedWholeAndKeptToTheirFirstPart) {
  const std::size_t limit = token_scanner::max_word_length;
  const std::string text = repeat('a', limit) + repeat('b', 5000) + "\nnext";
  input_stream in(text, 4096);
  token_scanner scanner(in);
  std::string word;
  ASSERT_EQ(scanner.read_word(word), scan_result::stored);
  EXPECT_EQ(word.size(), limit);
  EXPECT_EQ(word.find('b'), std::string::npos);
  ASSERT_EQ(scanner.read_word(word), scan_result::stored);
  EXPECT_EQ(word, "next");
}

}  // namespace
}  // namespace ondrel
