// The number texts of the response file, checked three ways: the documented
// examples, the six sample lines of a response file, and an exact reference
// built here from big-integer arithmetic (no printf, no to_chars), run over
// random bit patterns of every exponent and over the values where the two
// half-up roundings are most likely to go wrong.
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tables/response_writer.h"

namespace ondrel {
namespace {

// The buffer is exactly as large as promised, so that a sanitizer build sees
// any byte written past it.
std::string text_of(float value, int precision) {
  char out[number_text_capacity];
  std::memset(out, '?', sizeof out);
  std::size_t n = format_number(value, precision, out);
  return std::string(out, n);
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// ---------------------------------------------------------------------------
// Exact reference.
//
// A finite float is m * 2^e with m < 2^24.  For e >= 0 that is an integer;
// for e < 0 it is m * 5^-e / 10^-e.  Either way the significant digits are
// those of one integer, built here in base 10^9 limbs.

struct exact_decimal {
  std::string digits;  // no leading zero
  int exponent;        // power of ten of the first digit
};

exact_decimal exact_expansion(float value) {
  const std::uint32_t bits = bits_of(value);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t m = bits & 0x7FFFFF;
  int e = -149;
  if (biased != 0) {
    m |= 0x800000;
    e = biased - 150;
  }
  std::vector<std::uint32_t> limbs{m};  // least significant first
  auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      std::uint64_t x = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(x % 1000000000u);
      carry = x / 1000000000u;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  };
  for (int left = e; left > 0; left -= 30) multiply(std::uint32_t{1} << std::min(left, 30));
  for (int left = -e; left > 0; left -= 13) {
    std::uint32_t factor = 1;
    for (int i = 0; i < std::min(left, 13); ++i) factor *= 5;
    multiply(factor);
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    char chunk[16];
    std::snprintf(chunk, sizeof chunk, "%09u", static_cast<unsigned>(limbs[i]));
    digits += chunk;
  }
  const int scale = e < 0 ? -e : 0;  // value = digits * 10^-scale
  return {digits, static_cast<int>(digits.size()) - 1 - scale};
}

// The first `count` digits of `digits`, rounded half up on the digit after
// them; a carry out of the first digit raises `exponent`.
std::string round_half_up(const std::string& digits, std::size_t count, int& exponent) {
  std::string kept = digits.substr(0, count);
  kept.resize(count, '0');
  if (digits.size() > count && digits[count] >= '5') {
    std::size_t i = count;
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) {
      kept.assign(count, '0');
      kept[0] = '1';
      ++exponent;
    } else {
      ++kept[i - 1];
    }
  }
  return kept;
}

std::string strip_trailing_zeros(std::string s) {
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

std::string reference_text(float value, int precision) {
  const std::uint32_t bits = bits_of(value);
  const std::string sign = (bits >> 31) != 0 ? "-" : "";
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    std::string marker = (bits & 0x7FFFFFu) == 0 ? "1#INF"
                         : bits == 0xFFC00000u   ? "1#IND"
                                                 : "1#QNAN";
    std::string kept = marker.substr(0, static_cast<std::size_t>(precision));
    if (marker.size() > kept.size() && marker[kept.size()] >= '5') ++kept.back();
    return sign + kept.substr(0, 1) + "." + kept.substr(1);
  }
  if ((bits & 0x7FFFFFFFu) == 0) return "0";

  exact_decimal exact = exact_expansion(value);
  int x = exact.exponent;
  const std::string d17 = round_half_up(exact.digits, 17, x);
  const std::string d = round_half_up(d17, static_cast<std::size_t>(precision), x);

  std::string body;
  if (x < -4 || x >= precision) {
    body = d.substr(0, 1);
    std::string fraction = strip_trailing_zeros(d.substr(1));
    if (!fraction.empty()) body += "." + fraction;
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%03d", x < 0 ? '-' : '+', std::abs(x));
    body += tail;
  } else if (x >= 0) {
    body = d.substr(0, static_cast<std::size_t>(x) + 1);
    std::string fraction = strip_trailing_zeros(d.substr(static_cast<std::size_t>(x) + 1));
    if (!fraction.empty()) body += "." + fraction;
  } else {
    body = "0." + std::string(static_cast<std::size_t>(-x - 1), '0') + strip_trailing_zeros(d);
  }
  return sign + body;
}

// Checks `value` with every precision in [first, last] against the reference;
// returns false (after reporting) on the first difference.
::testing::AssertionResult matches_reference(float value, int first = 4, int last = 5) {
  for (int p = first; p <= last; ++p) {
    const std::string want = reference_text(value, p);
    const std::string got = text_of(value, p);
    if (got != want) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(bits_of(value)));
      return ::testing::AssertionFailure() << "bits " << hex << " precision " << p << ": got \""
                                           << got << "\", want \"" << want << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Documented examples.

struct example {
  float value;
  const char* p5;
  const char* p4;
};

const example examples[] = {
    {0.0f, "0", "0"},
    {-0.0f, "0", "0"},
    {0.5f, "0.5", "0.5"},
    {12.5f, "12.5", "12.5"},
    {1234.5678f, "1234.6", "1235"},
    {131072.0f, "1.3107e+005", "1.311e+005"},
    {1.0f, "1", "1"},
    {-0.25f, "-0.25", "-0.25"},
    {0.1f, "0.1", "0.1"},
    {12345.678f, "12346", "1.235e+004"},
    {0.00001f, "1e-005", "1e-005"},
    {-25000000.0f, "-2.5e+007", "-2.5e+007"},
    {1.0625f, "1.0625", "1.063"},
    {-1.0625f, "-1.0625", "-1.063"},
    {1.03125f, "1.0313", "1.031"},
    {1234.5f, "1234.5", "1235"},
    {9999.5f, "9999.5", "1e+004"},
    {9.99996f, "10", "10"},
    {99999.6f, "1e+005", "1e+005"},
    {99999.0f, "99999", "1e+005"},
    {123456.0f, "1.2346e+005", "1.235e+005"},
    {0.0001f, "0.0001", "0.0001"},
    {0.00009999f, "9.999e-005", "9.999e-005"},
    {0.00012345f, "0.00012345", "0.0001234"},
    {3.4e38f, "3.4e+038", "3.4e+038"},
    {from_bits(0x00000001), "1.4013e-045", "1.401e-045"},
    {-from_bits(0x7F7FFFFF), "-3.4028e+038", "-3.403e+038"},
};

TEST(NumberFormat, DocumentedExamples) {
  for (const example& c : examples) {
    SCOPED_TRACE(c.p5);
    EXPECT_EQ(text_of(c.value, 5), c.p5);
    EXPECT_EQ(text_of(c.value, 4), c.p4);
  }
}

// The reference must agree with the same table, or its verdicts below mean
// nothing.
TEST(NumberFormatReference, AgreesWithDocumentedExamples) {
  for (const example& c : examples) {
    SCOPED_TRACE(c.p5);
    EXPECT_EQ(reference_text(c.value, 5), c.p5);
    EXPECT_EQ(reference_text(c.value, 4), c.p4);
  }
}

struct special_case {
  std::uint32_t bits;
  const char* p5;
  const char* p4;
};

TEST(NumberFormat, InfinityAndNotANumberTexts) {
  const special_case cases[] = {
      {0x7F800000, "1.#INF", "1.#IO"},     // +infinity
      {0xFF800000, "-1.#INF", "-1.#IO"},   // -infinity
      {0xFFC00000, "-1.#IND", "-1.#IO"},   // what 0/0 and inf-inf give
      {0x7FC00000, "1.#QNB", "1.#QO"},     // the same without its sign
      {0x7FC00001, "1.#QNB", "1.#QO"},
      {0xFFC00001, "-1.#QNB", "-1.#QO"},   // default pattern plus a payload
      {0x7FFFFFFF, "1.#QNB", "1.#QO"},
      {0xFFFFFFFF, "-1.#QNB", "-1.#QO"},
      {0x7F800001, "1.#QNB", "1.#QO"},     // signalling, quiet once widened
      {0xFF800001, "-1.#QNB", "-1.#QO"},
      {0x7FA00000, "1.#QNB", "1.#QO"},
      {0xFFBFFFFF, "-1.#QNB", "-1.#QO"},
  };
  for (const special_case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(text_of(from_bits(c.bits), 5), c.p5);
    EXPECT_EQ(text_of(from_bits(c.bits), 4), c.p4);
    EXPECT_TRUE(matches_reference(from_bits(c.bits), 1, 9));
  }
  // The result of a real invalid operation, whatever the compiler folds.
  volatile float zero = 0.0f;
  float nan = zero / zero;
  if (bits_of(nan) == 0xFFC00000u) {
    EXPECT_EQ(text_of(nan, 5), "-1.#IND");
  }
  // The marker is cut and "rounded" like digits at any precision.
  EXPECT_EQ(text_of(from_bits(0x7F800000), 1), "1.");
  EXPECT_EQ(text_of(from_bits(0x7F800000), 2), "1.$");  // '#' raised by the 'I' after it
  EXPECT_EQ(text_of(from_bits(0x7F800000), 3), "1.#J");
  EXPECT_EQ(text_of(from_bits(0x7FC00000), 6), "1.#QNAN");
  EXPECT_EQ(text_of(from_bits(0xFFC00000), 9), "-1.#IND");
}

TEST(NumberFormat, FieldIsRightAlignedInTwelve) {
  const struct {
    float value;
    int precision;
    const char* field;
  } cases[] = {
      {0.0f, 5, "           0"},
      {-0.25f, 4, "       -0.25"},
      {-123456.0f, 5, "-1.2346e+005"},
      {from_bits(0xFFC00000), 4, "      -1.#IO"},
  };
  for (const auto& c : cases) {
    char field[number_field_width + 1];
    field[number_field_width] = '|';
    format_field(c.value, c.precision, field);
    EXPECT_EQ(std::string(field, number_field_width), c.field);
    EXPECT_EQ(field[number_field_width], '|') << "wrote past the field";
  }
}

// The fields are built apart from the texts (in place, right-aligned, with
// the length worked out before anything is stored): every precision that
// fits a field, on patterns of every exponent, must give the text of
// format_number after its blanks.  The in-place form of the response file's
// precisions writes its field and at most field_scratch bytes after it.
TEST(NumberFormat, FieldsAreTheTextsRightAlignedForEveryExponent) {
  std::mt19937 random(5150);
  for (std::uint32_t biased = 0; biased < 256; ++biased) {
    for (int i = 0; i < 400; ++i) {
      const std::uint32_t bits = (random() & 0x807FFFFFu) | (biased << 23);
      const float value = from_bits(bits);
      for (int precision = 0; precision <= 6; ++precision) {
        const std::string text = text_of(value, precision).substr(0, number_field_width);
        const std::string expected = std::string(number_field_width - text.size(), ' ') + text;
        char field[number_field_width + 1];
        field[number_field_width] = '|';
        format_field(value, precision, field);
        ASSERT_EQ(std::string(field, number_field_width), expected)
            << std::hex << bits << " precision " << precision;
        ASSERT_EQ(field[number_field_width], '|');
      }
      for (int precision : {4, 5}) {
        char room[2 + number_field_width + field_scratch + 2];
        std::memset(room, '|', sizeof room);
        (precision == 5 ? put_field_5 : put_field_4)(value, room + 2);
        ASSERT_EQ(std::string(room + 2, number_field_width),
                  std::string(number_field_width - text_of(value, precision).size(), ' ') +
                      text_of(value, precision))
            << std::hex << bits << " precision " << precision;
        ASSERT_EQ(std::string(room, 2), "||") << "wrote before the field";
        ASSERT_EQ(std::string(room + sizeof room - 2, 2), "||") << "wrote past the scratch";
      }
    }
  }
}

TEST(ResponseLine, SampleLines) {
  const struct {
    float frequency;
    complex_sample value;
    const char* line;
  } cases[] = {
      {0.0f, {1.0f, -0.25f}, "            0             1         -0.25"},
      {0.5f, {0.1f, 12345.678f}, "          0.5           0.1    1.235e+004"},
      {12.5f, {0.00001f, -25000000.0f}, "         12.5        1e-005     -2.5e+007"},
      {1234.5678f, {1234.5f, 1.0625f}, "       1234.6          1235         1.063"},
      {131072.0f, {-0.0f, 0.0001f}, "  1.3107e+005             0        0.0001"},
      {99999.6f, {from_bits(0x7F800000), from_bits(0xFFC00000)},
       "       1e+005         1.#IO        -1.#IO"},
  };
  for (const auto& c : cases) {
    char line[response_line_length];
    format_response_line(c.frequency, c.value, line);
    ASSERT_EQ(std::strlen(c.line), 41u);
    EXPECT_EQ(std::string(line, 41), c.line);
    EXPECT_EQ(line[41], '\n');
  }
}

// ---------------------------------------------------------------------------
// Against the reference.

// Every exponent, subnormals, infinities and not-a-number values included,
// with random significands and signs.
TEST(NumberFormatReference, RandomPatternsOfEveryExponent) {
  std::mt19937 random(20240611);
  int checked = 0;
  for (std::uint32_t biased = 0; biased < 256; ++biased) {
    for (int i = 0; i < 1500; ++i) {
      const std::uint32_t bits = (random() & 0x807FFFFFu) | (biased << 23);
      ASSERT_TRUE(matches_reference(from_bits(bits)));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 256 * 1500);
}

// Other precisions put the second rounding elsewhere in the 17 digits; with
// 15 and 16 digits a 17-digit carry changes the result often.
TEST(NumberFormatReference, EveryPrecisionFromOneToSeventeen) {
  std::mt19937 random(77);
  for (std::uint32_t biased = 0; biased < 256; ++biased) {
    for (int i = 0; i < 40; ++i) {
      const std::uint32_t bits = (random() & 0x807FFFFFu) | (biased << 23);
      ASSERT_TRUE(matches_reference(from_bits(bits), 1, 17));
    }
  }
}

// Checks the float nearest to `decimal` and `reach` neighbours on each side,
// with both signs.
void check_around(const char* decimal, int reach, int first = 4, int last = 5) {
  const float centre = std::strtof(decimal, nullptr);
  const std::int64_t bits = bits_of(centre);
  for (std::int64_t d = -reach; d <= reach; ++d) {
    const std::int64_t b = bits + d;
    if (b < 0 || b > 0x7F800000) continue;
    const float v = from_bits(static_cast<std::uint32_t>(b));
    ASSERT_TRUE(matches_reference(v, first, last)) << " near " << decimal;
    ASSERT_TRUE(matches_reference(-v, first, last)) << " near -" << decimal;
  }
}

TEST(NumberFormatReference, PowersOfTenAndTheirNeighbours) {
  char decimal[32];
  for (int n = -46; n <= 39; ++n) {
    std::snprintf(decimal, sizeof decimal, "1e%d", n);
    check_around(decimal, 4, 1, 9);
  }
  // The float range's own ends.
  for (std::uint32_t b : {0x00000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu}) {
    ASSERT_TRUE(matches_reference(from_bits(b), 1, 17));
  }
}

// Halfway points of P digits in every decade: exactly representable ties
// (1.0625), and the carries that add a digit or switch to the exponent form
// (9999.5, 99999.5, 0.000099995).
TEST(NumberFormatReference, HalfwayPointsAndCarries) {
  std::mt19937 random(5);
  char decimal[64];
  for (int p = 4; p <= 5; ++p) {
    for (int x = -46; x <= 39; ++x) {
      // 99..95 and 10..05 in this decade, and a few random midpoints.
      std::snprintf(decimal, sizeof decimal, "%se%d", p == 4 ? "9.9995" : "9.99995", x);
      check_around(decimal, 3);
      std::snprintf(decimal, sizeof decimal, "%se%d", p == 4 ? "1.0005" : "1.00005", x);
      check_around(decimal, 3);
      for (int i = 0; i < 20; ++i) {
        const unsigned j = 1000u + random() % 9000u;  // the first four digits
        if (p == 4) {
          std::snprintf(decimal, sizeof decimal, "%u.%03u5e%d", j / 1000, j % 1000, x);
        } else {
          std::snprintf(decimal, sizeof decimal, "%u.%03u%u5e%d", j / 1000, j % 1000,
                        static_cast<unsigned>(random() % 10), x);
        }
        check_around(decimal, 2);
      }
    }
  }
  // Dyadic ties: the reduced significand has P + 1 digits ending in 5.
  for (float v : {1.0625f, 1.03125f, 2.03125f, 0.0078125f, 1234.5f, 65536.5f, 4.5f, 9.5f,
                  0.3125f, 12.125f, 99999.5f, 8190.5f}) {
    ASSERT_TRUE(matches_reference(v, 1, 9));
  }
}

// Floats whose exact expansion is 18 significant digits ending in 5: here the
// 17-digit step must round up where round-half-even would not.  They are
// the odd m with m * 2^-t and m * 5^t of exactly 18 digits.
TEST(NumberFormatReference, EighteenDigitExpansionsEndingInFive) {
  std::mt19937 random(18);
  int checked = 0;
  std::uint64_t five_t = 1;
  for (int t = 1; t <= 27; ++t) {
    five_t *= 5;
    const std::uint64_t lo = (100000000000000000ull + five_t - 1) / five_t;
    const std::uint64_t hi = std::min<std::uint64_t>(999999999999999999ull / five_t, 0xFFFFFF);
    if (lo > hi) continue;
    for (int i = 0; i < 300; ++i) {
      const std::uint64_t m = (lo + random() % (hi - lo + 1)) | 1;
      if (m > hi) continue;
      const float v = std::ldexp(static_cast<float>(m), -t);
      const std::string digits = strip_trailing_zeros(exact_expansion(v).digits);
      ASSERT_EQ(digits.size(), 18u);
      ASSERT_EQ(digits.back(), '5');
      ASSERT_TRUE(matches_reference(v, 1, 17));
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

// Values whose exact digits after the P-th read 4999...9 up to the 17th with
// an 18th of 5 or more: rounding straight to P digits would round down, the
// 17-digit step carries into the P-th digit and rounds up.  Found by
// format_exhaustive over all patterns; each is checked to have that shape.
// No float has it for 8 digits or fewer (so the response file's texts never
// depend on it); with 9 digits these four are all there are.
TEST(NumberFormatReference, SeventeenDigitCarryDecidesTheLastDigit) {
  const struct {
    std::uint32_t bits;
    int precision;
  } cases[] = {
      {0x024007F9, 9},  {0x0CF38BFC, 9},  {0x279B0EF5, 9},  {0x29D3D951, 9},
      {0x0127D9F4, 10}, {0x0BA62BB9, 10}, {0x000FD165, 11}, {0x00A303F3, 11},
      {0x0010A775, 12}, {0x0010119D, 13}, {0x001002A1, 14}, {0x3F000076, 15},
      {0x3F0001BB, 15}, {0x3F000037, 16}, {0x3F0000B5, 16},
  };
  for (const auto& c : cases) {
    const float v = from_bits(c.bits);
    const std::string digits = exact_expansion(v).digits + std::string(20, '0');
    const std::size_t p = static_cast<std::size_t>(c.precision);
    ASSERT_EQ(digits[p], '4') << c.bits;
    ASSERT_EQ(digits.substr(p + 1, 16 - p), std::string(16 - p, '9')) << c.bits;
    ASSERT_GE(digits[17], '5') << c.bits;
    ASSERT_TRUE(matches_reference(v, c.precision, c.precision));
    ASSERT_TRUE(matches_reference(-v, c.precision, c.precision));
  }
}

}  // namespace
}  // namespace ondrel
