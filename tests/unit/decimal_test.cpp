// Decimal text to float and double, checked against exact arithmetic: the
// decimal value is compared, as a big integer, with the midpoints between the
// result and its neighbours.  A correctly rounded result lies between them,
// and on a midpoint only when its last significand bit is even.
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ondrel {
namespace {

// Unsigned integer of any size, 32-bit limbs, least significant first, no
// high zero limbs.
class big_uint {
 public:
  big_uint() = default;
  explicit big_uint(std::uint64_t v) {
    for (; v != 0; v >>= 32) limbs_.push_back(static_cast<std::uint32_t>(v));
  }

  bool is_zero() const { return limbs_.empty(); }
  bool is_odd() const { return !limbs_.empty() && (limbs_[0] & 1u) != 0; }

  // *this = *this * m + a
  void mul_add(std::uint32_t m, std::uint32_t a) {
    std::uint64_t carry = a;
    for (std::uint32_t& limb : limbs_) {
      std::uint64_t t = std::uint64_t{limb} * m + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }
  void mul_pow(std::uint32_t base, std::uint32_t big_step, unsigned step_exponent, unsigned e) {
    for (; e >= step_exponent; e -= step_exponent) mul_add(big_step, 0);
    std::uint32_t rest = 1;
    for (; e > 0; --e) rest *= base;
    if (rest != 1) mul_add(rest, 0);
  }
  void mul_pow10(unsigned e) { mul_pow(10, 1000000000u, 9, e); }
  void mul_pow5(unsigned e) { mul_pow(5, 1220703125u, 13, e); }

  void shift_left(unsigned n) {
    if (is_zero()) return;
    unsigned bits = n % 32;
    if (bits != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        std::uint32_t next = limb >> (32 - bits);
        limb = (limb << bits) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), n / 32, 0u);
  }
  void shift_right_one() {
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      limbs_[i] >>= 1;
      if (i + 1 < limbs_.size()) limbs_[i] |= limbs_[i + 1] << 31;
    }
    trim();
  }
  void add(const big_uint& other) {
    if (other.limbs_.size() > limbs_.size()) limbs_.resize(other.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t t = std::uint64_t{limbs_[i]} + carry +
                        (i < other.limbs_.size() ? other.limbs_[i] : 0u);
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  // Requires a non-zero value.
  void subtract_one() {
    for (std::uint32_t& limb : limbs_) {
      if (limb-- != 0) break;
    }
    trim();
  }
  std::uint32_t div_small(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      std::uint64_t cur = (rem << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    trim();
    return static_cast<std::uint32_t>(rem);
  }
  std::string to_decimal() const {
    if (is_zero()) return "0";
    big_uint v = *this;
    std::string out;
    while (!v.is_zero()) {
      std::uint32_t chunk = v.div_small(1000000000u);
      for (int i = 0; i < 9; ++i, chunk /= 10) out.push_back(static_cast<char>('0' + chunk % 10));
    }
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    return std::string(out.rbegin(), out.rend());
  }

  friend int compare(const big_uint& a, const big_uint& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// A decimal number as written: its digits as one integer and the power of
// ten of the last digit.
struct exact_decimal {
  bool negative = false;
  big_uint digits;
  long exponent = 0;
};

// The number syntax of the scanner: sign, digits with at most one point, an
// exponent letter with optional sign and digits.  Exponents here stay small
// enough to multiply out.
exact_decimal parse_exact(const std::string& text) {
  exact_decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      d.digits.mul_add(10, static_cast<std::uint32_t>(c - '0'));
      if (point) --d.exponent;
    } else {
      break;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long e = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) e = e * 10 + (text[i] - '0');
    d.exponent += negative ? -e : e;
  }
  return d;
}

template <typename T>
struct format;
template <>
struct format<float> {
  using bits_type = std::uint32_t;
  static constexpr int mantissa_bits = 23;
  static constexpr int lowest_bit_power = -149;  // value of the last bit of a subnormal
  static constexpr bits_type infinity_bits = 0x7F800000u;
  static float convert(const std::string& text) { return decimal_to_float(text); }
};
template <>
struct format<double> {
  using bits_type = std::uint64_t;
  static constexpr int mantissa_bits = 52;
  static constexpr int lowest_bit_power = -1074;
  static constexpr bits_type infinity_bits = 0x7FF0000000000000u;
  static double convert(const std::string& text) { return decimal_to_double(text); }
};

// The value of a non-negative bit pattern in units of the lowest bit.  The
// pattern of infinity gives the power of two just past the largest finite
// value, which is where the rounding of the largest value ends.
template <typename T>
big_uint units_of(typename format<T>::bits_type bits) {
  using F = format<T>;
  const auto exponent_field = static_cast<unsigned>(bits >> F::mantissa_bits);
  const std::uint64_t mantissa = bits & ((typename F::bits_type{1} << F::mantissa_bits) - 1);
  if (exponent_field == 0) return big_uint(mantissa);
  big_uint v(mantissa | (std::uint64_t{1} << F::mantissa_bits));
  v.shift_left(exponent_field - 1);
  return v;
}

// Twice the midpoint between the patterns b and b + 1, in units of the lowest
// bit: the midpoint is this times 2^(lowest_bit_power - 1).
template <typename T>
big_uint double_midpoint(typename format<T>::bits_type b) {
  big_uint m = units_of<T>(b);
  m.add(units_of<T>(b + 1));
  return m;
}

// Sign of (decimal value - midpoint between b and b + 1).
template <typename T>
int compare_with_midpoint(const exact_decimal& d, typename format<T>::bits_type b) {
  big_uint left = d.digits;
  big_uint right = double_midpoint<T>(b);
  left.shift_left(static_cast<unsigned>(1 - format<T>::lowest_bit_power));
  if (d.exponent >= 0) {
    left.mul_pow10(static_cast<unsigned>(d.exponent));
  } else {
    right.mul_pow10(static_cast<unsigned>(-d.exponent));
  }
  return compare(left, right);
}

// True when `result` is `text` rounded to nearest, ties to even, with
// infinity past the range and zero below half the smallest subnormal, both
// of the text's sign.
template <typename T>
::testing::AssertionResult correctly_rounded(const std::string& text, T result) {
  using F = format<T>;
  const exact_decimal d = parse_exact(text);
  if (std::isnan(result)) return ::testing::AssertionFailure() << text << " gave NaN";
  if (std::signbit(result) != d.negative) {
    return ::testing::AssertionFailure() << text << " gave the wrong sign: " << result;
  }
  const auto b = std::bit_cast<typename F::bits_type>(std::fabs(result));
  const bool even = (b & 1u) == 0;
  if (b > 0) {
    int c = compare_with_midpoint<T>(d, b - 1);
    if (c < 0 || (c == 0 && !even)) {
      return ::testing::AssertionFailure() << text << " gave " << result << ", too large";
    }
  }
  if (b < F::infinity_bits) {
    int c = compare_with_midpoint<T>(d, b);
    if (c > 0 || (c == 0 && !even)) {
      return ::testing::AssertionFailure() << text << " gave " << result << ", too small";
    }
  }
  return ::testing::AssertionSuccess();
}

// Any random decimal: 1 to 340 digits (mostly up to 40), a point anywhere or
// none, leading zeros, an exponent in any spelling, and a magnitude spread
// evenly over the whole range and a little beyond it on both sides.
std::string random_decimal(std::mt19937_64& rng, int lowest_power, int highest_power) {
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  std::string text;
  switch (pick(0, 3)) {
    case 0: text += '-'; break;
    case 1: text += '+'; break;
    default: break;
  }
  long kind = pick(0, 99);
  long count = kind < 70 ? pick(1, 20) : kind < 95 ? pick(21, 45) : pick(46, 330);
  std::string digits;
  long leading_zeros = pick(0, 9) == 0 ? pick(1, 5) : 0;
  digits.append(static_cast<std::size_t>(leading_zeros), '0');
  for (long i = 0; i < count; ++i) {
    digits.push_back(static_cast<char>('0' + pick(i == 0 ? 1 : 0, 9)));
  }
  // A run of zeros or nines inside makes the value sit close to a short one.
  if (count > 8 && pick(0, 4) == 0) {
    char fill = pick(0, 1) == 0 ? '0' : '9';
    std::size_t from = static_cast<std::size_t>(leading_zeros + pick(1, count - 2));
    for (std::size_t i = from; i < digits.size() - 1; ++i) digits[i] = fill;
  }
  const long total = static_cast<long>(digits.size());
  long point = pick(-1, total);  // -1: no point
  long integer_digits = point < 0 ? total : point;
  if (point >= 0) {
    const auto at = static_cast<std::size_t>(point);
    digits = digits.substr(0, at) + "." + digits.substr(at);
  }
  if (point == 0 && pick(0, 1) == 0) digits = "0" + digits;
  text += digits;
  // First non-zero digit at 10^(integer_digits - leading_zeros - 1).
  long target = pick(lowest_power, highest_power);
  long exponent = target - (integer_digits - leading_zeros - 1);
  if (exponent != 0 || pick(0, 1) == 0) {
    text += pick(0, 1) == 0 ? 'e' : 'E';
    if (exponent < 0) {
      text += '-';
    } else if (pick(0, 1) == 0) {
      text += '+';
    }
    if (pick(0, 9) == 0) text += "00";
    text += std::to_string(std::labs(exponent));
  }
  return text;
}

template <typename T>
void check_random_decimals(std::uint64_t seed, int count, int lowest_power, int highest_power) {
  std::mt19937_64 rng(seed);
  int failures = 0;
  for (int i = 0; i < count && failures < 20; ++i) {
    std::string text = random_decimal(rng, lowest_power, highest_power);
    auto ok = correctly_rounded<T>(text, format<T>::convert(text));
    EXPECT_TRUE(ok);
    if (!ok) ++failures;
  }
}

TEST(decimal_conversion, random_decimals_round_correctly_to_float) {
  check_random_decimals<float>(0x5eed0001, 40000, -48, 41);
}

TEST(decimal_conversion, random_decimals_round_correctly_to_double) {
  check_random_decimals<double>(0x5eed0002, 20000, -327, 311);
}

// The exact decimal form of the midpoint between the patterns b and b + 1,
// as digits and a power of ten.
template <typename T>
std::pair<big_uint, long> midpoint_decimal(typename format<T>::bits_type b) {
  big_uint m = double_midpoint<T>(b);
  long power = format<T>::lowest_bit_power - 1;
  while (!m.is_odd() && power < 0) {
    m.shift_right_one();
    ++power;
  }
  if (power >= 0) {
    m.shift_left(static_cast<unsigned>(power));
    return {m, 0};
  }
  m.mul_pow5(static_cast<unsigned>(-power));
  return {m, power};
}

// Writes digits × 10^power in one of several equivalent spellings.
std::string spell(const std::string& digits, long power, std::mt19937_64& rng) {
  const long n = static_cast<long>(digits.size());
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0:
      return digits + "e" + std::to_string(power);
    case 1:  // d.ddd e±x
      return digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(power + n - 1);
    default:  // the point inside or in front of the digits where it fits
      if (power < 0 && -power <= n) {
        return digits.substr(0, static_cast<std::size_t>(n + power)) + "." +
               digits.substr(static_cast<std::size_t>(n + power));
      }
      return "0." + digits + "e" + std::to_string(power + n);
  }
}

// Exact midpoints round to the even neighbour; the least bit above or below
// decides for the upper or lower one.  Patterns are drawn over every binade,
// subnormals and the largest finite value included.
template <typename T>
void check_midpoints(std::uint64_t seed, int count) {
  using F = format<T>;
  using bits_type = typename F::bits_type;
  std::mt19937_64 rng(seed);
  const unsigned max_field = static_cast<unsigned>(F::infinity_bits >> F::mantissa_bits);
  int failures = 0, exact = 0, truncated = 0;
  for (int i = 0; i < count && failures < 20; ++i) {
    unsigned field = std::uniform_int_distribution<unsigned>(0, max_field - 1)(rng);
    if (i % 10 == 0) field = i % 20 == 0 ? 0 : max_field - 1;
    bits_type mantissa = std::uniform_int_distribution<bits_type>(
        0, (bits_type{1} << F::mantissa_bits) - 1)(rng);
    if (i % 7 == 0) mantissa = (bits_type{1} << F::mantissa_bits) - 1 - (i % 3);  // end of binade
    const bits_type b = (static_cast<bits_type>(field) << F::mantissa_bits) | mantissa;
    const bool b_even = (b & 1u) == 0;
    const std::string sign = i % 2 == 0 ? "" : "-";
    auto expect_bits = [&](const std::string& text, bits_type expected) {
      T result = F::convert(text);
      auto ok = correctly_rounded<T>(text, result);
      EXPECT_TRUE(ok);
      EXPECT_EQ(std::bit_cast<bits_type>(std::fabs(result)), expected) << text;
      if (!ok || std::bit_cast<bits_type>(std::fabs(result)) != expected) ++failures;
    };

    auto [digits, power] = midpoint_decimal<T>(b);
    const std::string text = digits.to_decimal();
    const long extra = std::uniform_int_distribution<long>(1, 12)(rng);
    if (text.size() + static_cast<std::size_t>(extra) <= 330) {
      ++exact;
      expect_bits(sign + spell(text, power, rng), b_even ? b : b + 1);
      big_uint above = digits, below = digits;
      above.mul_pow10(static_cast<unsigned>(extra));
      below.mul_pow10(static_cast<unsigned>(extra));
      above.mul_add(1, 1);
      below.subtract_one();
      expect_bits(sign + spell(above.to_decimal(), power - extra, rng), b + 1);
      expect_bits(sign + spell(below.to_decimal(), power - extra, rng), b);
    } else {
      // Too long to write out (double subnormals and the like): its first
      // digits lie just below it, and one more in the last place just above.
      ++truncated;
      const long keep = std::uniform_int_distribution<long>(
          25, std::min<long>(330, static_cast<long>(text.size()) - 1))(rng);
      const long dropped = static_cast<long>(text.size()) - keep;
      const std::string head = text.substr(0, static_cast<std::size_t>(keep));
      expect_bits(sign + spell(head, power + dropped, rng), b);
      big_uint up;
      for (char c : head) up.mul_add(10, static_cast<std::uint32_t>(c - '0'));
      up.mul_add(1, 1);
      expect_bits(sign + spell(up.to_decimal(), power + dropped, rng), b + 1);
    }
  }
  EXPECT_GT(exact, count / 4);
  if (sizeof(T) == sizeof(double)) {
    EXPECT_GT(truncated, 0);
  }
}

TEST(decimal_conversion, midpoints_between_floats) { check_midpoints<float>(0x5eed0003, 6000); }

TEST(decimal_conversion, midpoints_between_doubles) { check_midpoints<double>(0x5eed0004, 3000); }

// Hand-picked texts at the edges, each checked against exact arithmetic and
// against the value it must give.
TEST(decimal_conversion, range_edges_of_float) {
  const float max = std::numeric_limits<float>::max();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float inf = std::numeric_limits<float>::infinity();
  struct edge {
    const char* text;
    float expected;
  };
  const edge edges[] = {
      // The overflow boundary is 2^128 - 2^103, halfway past the largest
      // float; on it the tie goes to the even side, infinity.
      {"3.4028235677973366e38", max},
      {"3.40282356779733661637539395458142568447e38", max},
      {"340282356779733661637539395458142568447.9999999999", max},
      {"340282356779733661637539395458142568448", inf},
      {"3.40282356779733661637539395458142568448e38", inf},
      {"3.4028235677973367e38", inf},
      {"3.4028234663852886e38", max},
      {"-3.5e38", -inf},
      {"1e39", inf},
      // The underflow boundary is 2^-150, half the smallest subnormal; on it
      // the tie goes to zero.
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
       0.0f},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015624e-46",
       0.0f},
      {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015626e-46",
       tiny},
      {"7.006e-46", 0.0f},
      {"7.0065e-46", tiny},
      {"-7.0065e-46", -tiny},
      {"1e-46", 0.0f},
      {"-1e-46", -0.0f},
      {"1.401298464324817e-45", tiny},
      // 1.5 times the smallest subnormal: the tie goes to the even 2, a hair
      // below it to 1.
      {"2.101947696487225606385594374934874196920392912814773657635602425834686624028790902229957282543182373046875e-45",
       2 * tiny},
      {"2.1019476964872256e-45", tiny},
      {"1.1754942e-38", std::bit_cast<float>(0x007FFFFFu)},  // largest subnormal
      {"1.17549435e-38", std::numeric_limits<float>::min()},
      // A float rounded by way of a double would round twice and miss these.
      {"1.00000005960464477539062500000000001", std::bit_cast<float>(0x3F800001u)},
      {"1.000000059604644775390625", 1.0f},
      {"1.0000000596046447753906249999", 1.0f},
      {"1.000000178813934326171875", std::bit_cast<float>(0x3F800002u)},
      // Texts whose nearest double is a float midpoint while they are not:
      // the double must not decide the float.  The 16-digit ones are short
      // enough for one exact division.
      {"1.00000005960464478", std::bit_cast<float>(0x3F800001u)},
      {"1.00000005960464477", 1.0f},
      {"3.40282356779733661e38", max},
      {"0.5282756984233856", std::bit_cast<float>(0x3F073D13u)},
      {"0.5457923710346222", std::bit_cast<float>(0x3F0BB90Du)},
      {"-0.8679849803447723", -std::bit_cast<float>(0x3F5E3443u)},
      {"6061094105243683e-16", std::bit_cast<float>(0x3F1B29FDu)},
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
      {"0.1", 0.1f},
      {"-0", -0.0f},
      {"+0.000", 0.0f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"5E-", 5.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"0.0000000000000000000000000000000000000000000000000000000000001e61", 1.0f},
      {"100000000000000000000000000000000000000000000000000e-50", 1.0f},
      {"1e-99999999999999999999", 0.0f},
      {"1e99999999999999999999", inf},
      {"0e99999999999999999999", 0.0f},
      {"-0.0001e-99999999999999999999", -0.0f},
  };
  for (const edge& e : edges) {
    float result = decimal_to_float(e.text);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(result), std::bit_cast<std::uint32_t>(e.expected))
        << e.text << " gave " << result;
    if (std::string(e.text).find("99999999") == std::string::npos) {
      EXPECT_TRUE(correctly_rounded<float>(e.text, result));
    }
  }
}

TEST(decimal_conversion, range_edges_of_double) {
  const double max = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double inf = std::numeric_limits<double>::infinity();
  struct edge {
    const char* text;
    double expected;
  };
  const edge edges[] = {
      // 2^1024 - 2^970 is the overflow boundary.
      {"1.7976931348623157e308", max},
      {"1.7976931348623158e308", max},
      {"1.7976931348623158079372897140530341507993413271003e308", max},
      {"1.7976931348623158079372897140530341507993413271004e308", inf},
      {"1.7976931348623159e308", inf},
      {"-1e309", -inf},
      {"1e400", inf},
      // 2^-1075 is the underflow boundary.
      {"2.4703282292062327e-324", 0.0},
      {"2.4703282292062328e-324", tiny},
      {"-2.4703282292062328e-324", -tiny},
      {"4.9406564584124654e-324", tiny},
      {"7.4109846876186981e-324", tiny},  // just below 1.5 times the smallest
      {"7.4109846876186982e-324", 2 * tiny},  // just above it
      {"2.2250738585072011e-308", std::bit_cast<double>(0x000FFFFFFFFFFFFFull)},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993.0000000000000000000000000000001", 9007199254740994.0},
      {"0.1", 0.1},
      {"0.9", 0.9},
      {"1e", 1.0},
      {"-0", -0.0},
      {"1e99999999999999999999", inf},
      {"-1e-99999999999999999999", -0.0},
  };
  for (const edge& e : edges) {
    double result = decimal_to_double(e.text);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result), std::bit_cast<std::uint64_t>(e.expected))
        << e.text << " gave " << result;
    if (std::string(e.text).find("99999999") == std::string::npos) {
      EXPECT_TRUE(correctly_rounded<double>(e.text, result));
    }
  }
}

// The scanner's quick conversion of a number's parts: every value it gives
// is correctly rounded, and it gives one for every number of the exact
// multiplication or division (up to 2^53 with a power of ten from -22 to
// 22), but for the rare float whose double lands on a float midpoint.
TEST(decimal_conversion, short_numbers_from_their_parts) {
  std::mt19937_64 rng(0x5eed0005);
  const std::uint64_t largest = std::uint64_t{1} << 53;
  int float_declined = 0, count = 0;
  auto check = [&](std::uint64_t digits, long power) {
    const std::string text = std::to_string(digits) + "e" + std::to_string(power);
    const bool in_range = digits <= largest && power >= -22 && power <= 22;
    double d = -1;
    float f = -1;
    const bool took_double = short_decimal_to_double(digits, power, d);
    const bool took_float = short_decimal_to_float(digits, power, f);
    if (in_range || digits == 0) EXPECT_TRUE(took_double) << text;
    if (took_double) {
      EXPECT_TRUE(correctly_rounded<double>(text, d));
    }
    if (took_float) {
      EXPECT_TRUE(correctly_rounded<float>(text, f));
    } else if (in_range) {
      ++float_declined;
    }
    ++count;
  };
  for (int i = 0; i < 30000; ++i) {
    const int length = std::uniform_int_distribution<int>(1, 17)(rng);
    std::uint64_t digits = std::uniform_int_distribution<std::uint64_t>(0, 99999999999999999u)(rng);
    for (int k = length; k < 17; ++k) digits /= 10;
    check(digits, std::uniform_int_distribution<long>(-24, 24)(rng));
  }
  // Edges of the range, and parts whose double is a float midpoint: exact
  // integers, where the tie goes to the even float, and decimals that are
  // not on it.
  const std::pair<std::uint64_t, long> midpoints[] = {
      {16777217, 0}, {16777219, 0}, {33554431, 0}, {167772170, -1}, {1677721900000, -5},
      {83886085, -1}, {167772, 2}, {3355443100000, -5}};
  for (auto [digits, power] : midpoints) check(digits, power);
  for (long power : {-23L, -22L, 0L, 22L, 23L}) {
    for (std::uint64_t digits : {std::uint64_t{0}, std::uint64_t{1}, largest - 1, largest, largest + 1}) {
      check(digits, power);
    }
  }
  float f = 0;
  for (std::uint64_t digits : {5282756984233856u, 5457923710346222u, 8679849803447723u}) {
    if (short_decimal_to_float(digits, -16, f)) {
      EXPECT_TRUE(correctly_rounded<float>(std::to_string(digits) + "e-16", f));
    }
  }
  EXPECT_LT(float_declined, count / 1000) << "the quick path declines common numbers";
}

// The float conversion by one 64 x 64-bit product against a table of powers
// of five (powers of ten from -64 to 38), for all 64-bit digit integers:
// every float it gives is correctly rounded, it declines only results that
// are not normal floats and the rare products near a rounding tie, and the
// decimals nearest the ties (float midpoints written exactly, and one unit
// either side) come out right whichever way they go.
TEST(decimal_conversion, short_floats_from_a_product_with_a_power_of_five) {
  std::mt19937_64 rng(0x5eed0006);
  int declined = 0, count = 0;
  // Near a tie the product may decline: only the random digits are counted.
  auto check = [&](std::uint64_t digits, long power, bool counted = false) {
    float f = -1;
    if (short_decimal_to_float(digits, power, f)) {
      EXPECT_TRUE(correctly_rounded<float>(std::to_string(digits) + "e" + std::to_string(power), f));
    } else {
      // Within 1e-37 to 3e38 every result is a normal float.
      const double magnitude = std::log10(static_cast<double>(digits)) + static_cast<double>(power);
      if (counted && power >= -64 && power <= 38 && magnitude > -37 && magnitude < 38.5) {
        ++declined;
      }
    }
    count += counted;
  };
  // Digits of every length from 1 to 20 (up to 2^64 - 1), each power from
  // beyond the table's first to beyond its last.
  for (long power = -70; power <= 45; ++power) {
    for (int i = 0; i < 400; ++i) {
      const int length = 1 + i % 20;
      std::uint64_t digits = rng();
      if (length < 20) {
        std::uint64_t limit = 1;
        for (int k = 0; k < length; ++k) limit *= 10;
        digits %= limit;
      }
      check(digits, power, true);
    }
  }
  // Float midpoints m * 2^-e = m * 5^e * 10^-e with m odd of 25 bits, and
  // m * 2^e for e >= 0, exactly and one unit of the last digit either side.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = (std::uint64_t{1} << 24) + 2 * (rng() % (std::uint64_t{1} << 23)) + 1;
    const int e = static_cast<int>(rng() % 16);
    std::uint64_t digits = m;
    long power = 0;
    if (i % 2 == 0) {
      for (int k = 0; k < e; ++k) digits *= 5;
      power = -e;
    } else {
      digits <<= e + 10;
    }
    for (std::uint64_t near : {digits - 1, digits, digits + 1}) check(near, power);
  }
  // The ends of the normal floats, and the carry of a rounding into the
  // next power of two.
  const std::pair<std::uint64_t, long> edges[] = {
      {1175494350822287508u, -56}, {1175494350822287507u, -56}, {1175494210692441075u, -56},
      {3402823466385288598u, 19},  {3402823567797336616u, 19},  {3402823567797336615u, 19},
      {9999999999999999999u, 19},  {1, 38},   {1, -37},  {1, -38},  {99999999u, 0},
      {16777215, 0},               {33554431, 0},           {18446744073709551615u, -64},
      {18446744073709551615u, 0},  {1, -64}};
  for (auto [digits, power] : edges) check(digits, power);
  EXPECT_LT(declined, count / 10000) << "the product declines common numbers";
}

// The table of powers of five of the double's product, entry by entry
// against exact integers: with K = 190 + q - exponent, each entry is the
// 128 bits T with T <= 5^q * 2^K < T + 1 and 2^127 <= T < 2^128.
TEST(decimal_conversion, table_of_wide_powers_of_five) {
  using namespace decimal_detail;
  for (long q = smallest_wide_power; q <= largest_wide_power; ++q) {
    const wide_power& p = wide_powers_of_five[q - smallest_wide_power];
    SCOPED_TRACE("5^" + std::to_string(q));
    ASSERT_TRUE((p.high >> 63) == 1u);
    big_uint t(p.high);
    t.shift_left(64);
    t.add(big_uint(p.low));
    big_uint t_next = t;
    t_next.add(big_uint(1));
    const long k = 190 + q - p.exponent;
    // Both sides multiplied out to integers: T * 5^-q * 2^-K against 1
    // becomes a comparison of T * 5^max(0,-q) * 2^max(0,-K) with
    // 5^max(0,q) * 2^max(0,K).
    big_uint power(1);
    if (q > 0) power.mul_pow5(static_cast<unsigned>(q));
    if (k > 0) power.shift_left(static_cast<unsigned>(k));
    for (big_uint* side : {&t, &t_next}) {
      if (q < 0) side->mul_pow5(static_cast<unsigned>(-q));
      if (k < 0) side->shift_left(static_cast<unsigned>(-k));
    }
    EXPECT_LE(compare(t, power), 0);
    EXPECT_GT(compare(t_next, power), 0);
  }
}

// The double's product with a power of five, for digits of every length up
// to 2^64 - 1 and every power of its table and beyond it: against strtod
// (correctly rounded, and independent of this code) for millions of random
// parts, and against exact arithmetic for the decimals nearest the rounding
// ties, where the product must decline or be right.  It declines only
// results that are no normal doubles and products at or near a tie.
TEST(decimal_conversion, short_doubles_from_a_product_with_a_power_of_five) {
  std::mt19937_64 rng(0x5eed0007);
  long declined = 0, count = 0, failures = 0;
  char text[64];
  for (long power = decimal_detail::smallest_wide_power - 20;
       power <= decimal_detail::largest_wide_power + 12 && failures < 20; ++power) {
    for (int i = 0; i < 5000; ++i) {
      const int length = 1 + i % 20;
      std::uint64_t digits = rng();
      if (length < 20) {
        std::uint64_t limit = 1;
        for (int k = 0; k < length; ++k) limit *= 10;
        digits %= limit;
      }
      std::snprintf(text, sizeof text, "%llue%ld", static_cast<unsigned long long>(digits), power);
      double d = -1;
      if (short_decimal_to_double(digits, power, d)) {
        const double reference = std::strtod(text, nullptr);
        const bool same = std::bit_cast<std::uint64_t>(d) == std::bit_cast<std::uint64_t>(reference);
        EXPECT_TRUE(same) << text << " gave " << d << ", strtod " << reference;
        failures += !same;
      } else if (digits != 0) {
        // Within 1e-307 to 1e308 every result is a normal double.
        const double magnitude = std::log10(static_cast<double>(digits)) + static_cast<double>(power);
        if (magnitude > -307 && magnitude < 308) ++declined;
      }
      ++count;
    }
  }
  // Only a product within 2^-64 of a tie that is not one is declined: none
  // of these.  (Exact ties, such as 2301254834726327250e-3, are one in a
  // thousand of the numbers of 17 to 20 digits with a small power.)
  EXPECT_EQ(declined, 0) << "the product declines common numbers";
  // Double midpoints m * 2^e with m odd of 54 bits, written exactly (m * 5^-e
  // * 10^e for e from -4 to 0, m * 2^e up to e = 9: the 19 digits a uint64
  // holds) and one unit of the last digit either side, and the same scaled
  // by powers of ten beyond the exact ones (not ties then, but as near one
  // as 19 digits come).
  auto check_exactly = [&](std::uint64_t digits, long power) {
    double d = -1;
    if (short_decimal_to_double(digits, power, d)) {
      EXPECT_TRUE(correctly_rounded<double>(std::to_string(digits) + "e" + std::to_string(power), d));
    }
  };
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = (std::uint64_t{1} << 53) + 2 * (rng() % (std::uint64_t{1} << 52)) + 1;
    const int e = static_cast<int>(rng() % 14) - 4;
    std::uint64_t digits = m;
    long power = 0;
    if (e < 0) {
      for (int k = 0; k < -e; ++k) digits *= 5;
      power = e;
    } else {
      digits <<= e;
    }
    const long shift = i % 4 == 0 ? 0 : static_cast<long>(rng() % 600) - 300;
    for (std::uint64_t near : {digits - 1, digits, digits + 1}) check_exactly(near, power + shift);
  }
  // The ends of the normal doubles, the carry of a rounding into the next
  // power of two, and numbers of 19 digits as NumPy writes them.
  const std::pair<std::uint64_t, long> edges[] = {
      {17976931348623157u, 292},   {17976931348623158u, 292},   {17976931348623159u, 292},
      {1797693134862315708u, 290}, {22250738585072014u, -324}, {22250738585072013u, -324},
      {2225073858507201136u, -326}, {9999999999999999999u, 308}, {9999999999999999999u, -326},
      {1, 308},                    {1, -307},                  {1, -308},
      {18446744073709551615u, 0},  {18446744073709551615u, -326}, {9007199254740993u, 0},
      {90071992547409930u, -1},    {9007199254740992999u, -3}, {1000000000000000000u, -18},
      {3333333333333333314u, -19}, {1234567890123456789u, -37}, {9999999999999999999u, -19}};
  for (auto [digits, power] : edges) check_exactly(digits, power);
  // Decimals that are exactly a tie: taken, and rounded to the even double.
  const std::pair<std::uint64_t, long> ties[] = {
      {9007199254740993u, 0},      {9007199254740995u, 0},      {18014398509481986u, 0},
      {18446744073709550592u, 0},  {18446744073709548544u, 0},  {2301254834726327250u, -3},
      {90071992547409930u, -1},    {90071992547409950u, -1},    {450359962737049650u, -2},
      {1801439850948198600u, -2},  {4503599627370497500u, -3}};
  for (auto [digits, power] : ties) {
    const std::string text = std::to_string(digits) + "e" + std::to_string(power);
    double d = -1;
    ASSERT_TRUE(short_decimal_to_double(digits, power, d)) << text;
    EXPECT_TRUE(correctly_rounded<double>(text, d));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr))) << text;
  }
}

// The reference itself: it must reject results that are one step off, or the
// tests above could not fail.
TEST(decimal_conversion, reference_rejects_results_one_step_off) {
  const char* texts[] = {"0.1", "3.4028235677973366e38", "7.0065e-46", "1.000000059604644775390625",
                         "123456.789e-3", "-2.5e-40"};
  for (const char* text : texts) {
    float right = decimal_to_float(text);
    ASSERT_TRUE(correctly_rounded<float>(text, right)) << text;
    EXPECT_FALSE(correctly_rounded<float>(text, std::nextafter(right, 1e30f))) << text;
    EXPECT_FALSE(correctly_rounded<float>(text, std::nextafter(right, -1e30f))) << text;
    EXPECT_FALSE(correctly_rounded<float>(text, -right)) << text;
  }
  EXPECT_FALSE(correctly_rounded<double>("1.7976931348623159e308", std::numeric_limits<double>::max()));
  EXPECT_FALSE(correctly_rounded<double>("2.4703282292062328e-324", 0.0));
  EXPECT_FALSE(correctly_rounded<double>("2.4703282292062327e-324", 4.9406564584124654e-324));
}

}  // namespace
}  // namespace ondrel
