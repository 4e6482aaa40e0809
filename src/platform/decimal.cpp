#include "platform/decimal.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace ondrel {
namespace {

// std::from_chars rounds correctly but reports a value beyond the range
// instead of giving infinity or zero.  Such a value is either huge or tiny,
// never in between, so the power of ten of its first non-zero digit decides:
// non-negative means overflow.
bool out_of_range_is_overflow(std::string_view text) {
  std::size_t i = 0;
  long integer_digits = 0, first_integer_nonzero = -1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++integer_digits) {
    if (text[i] != '0' && first_integer_nonzero < 0) first_integer_nonzero = integer_digits;
  }
  long digit_power;  // power of ten of the first non-zero digit
  if (first_integer_nonzero >= 0) {
    digit_power = integer_digits - 1 - first_integer_nonzero;
  } else {
    digit_power = 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (long place = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++place) {
      if (text[i] != '0' && first_integer_nonzero < 0 && digit_power == 0) digit_power = -place;
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Saturate: only the sign of the sum matters.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return digit_power + exponent >= 0;
}

// The powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr long largest_exact_power = 22;
constexpr std::uint64_t largest_exact_integer = std::uint64_t{1} << 53;

// Narrowing a correctly rounded double to a float rounds a second time.
// That can only go wrong when the double sits exactly halfway between two
// floats (a float midpoint nearer to the decimal value than the double would
// itself be a nearer double), which shows in its low 29 significand bits: a
// one followed by zeros.  The short form's magnitudes, 1e-22 to 9e37, are
// all normal floats, where the check is exact.
bool on_float_midpoint(double value) {
  constexpr std::uint64_t low_bits = (std::uint64_t{1} << 29) - 1;
  return (std::bit_cast<std::uint64_t>(value) & low_bits) == std::uint64_t{1} << 28;
}

template <typename T>
T convert(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  T magnitude{};
  auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude,
                                std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    magnitude = out_of_range_is_overflow(text) ? std::numeric_limits<T>::infinity() : T(0);
  } else if (result.ec != std::errc()) {
    magnitude = T(0);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

// The common case of a table: a few significant digits and a small power of
// ten, e.g. "-1.23456789e-05".  When the digits form an integer that a double
// holds exactly and 10^|power| is exact too, one multiplication or division
// gives the correctly rounded double.
bool short_decimal_to_double(std::uint64_t digits, long power, double& out) {
  if (digits == 0) {
    out = 0.0;
    return true;
  }
  if (digits > largest_exact_integer || power < -largest_exact_power ||
      power > largest_exact_power) {
    return false;
  }
  const double w = static_cast<double>(digits);
  out = power < 0 ? w / exact_powers_of_ten[-power] : w * exact_powers_of_ten[power];
  return true;
}

bool short_decimal_to_float(std::uint64_t digits, long power, float& out) {
  double value;
  if (!short_decimal_to_double(digits, power, value)) return false;
  // On a float midpoint the double decides nothing, unless it is the number
  // itself: an integer below 2^53 (a product that large would round to at
  // least 2^53), such as 16777217, whose tie then goes to the even float.
  const bool exact = power >= 0 && value < static_cast<double>(largest_exact_integer);
  if (on_float_midpoint(value) && !exact) return false;
  out = static_cast<float>(value);
  return true;
}

float decimal_to_float(std::string_view text) { return convert<float>(text); }
double decimal_to_double(std::string_view text) { return convert<double>(text); }

}  // namespace ondrel
