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

namespace decimal_detail {

const scaled_power scaled_powers_of_five[scaled_power_count] = {
    {0xa87fea27a539e9a5, -150},  // 5^-64
    {0xd29fe4b18e88640e, -147},  // 5^-63
    {0x83a3eeeef9153e89, -143},  // 5^-62
    {0xa48ceaaab75a8e2b, -140},  // 5^-61
    {0xcdb02555653131b6, -137},  // 5^-60
    {0x808e17555f3ebf11, -133},  // 5^-59
    {0xa0b19d2ab70e6ed6, -130},  // 5^-58
    {0xc8de047564d20a8b, -127},  // 5^-57
    {0xfb158592be068d2e, -124},  // 5^-56
    {0x9ced737bb6c4183d, -120},  // 5^-55
    {0xc428d05aa4751e4c, -117},  // 5^-54
    {0xf53304714d9265df, -114},  // 5^-53
    {0x993fe2c6d07b7fab, -110},  // 5^-52
    {0xbf8fdb78849a5f96, -107},  // 5^-51
    {0xef73d256a5c0f77c, -104},  // 5^-50
    {0x95a8637627989aad, -100},  // 5^-49
    {0xbb127c53b17ec159, -97},  // 5^-48
    {0xe9d71b689dde71af, -94},  // 5^-47
    {0x9226712162ab070d, -90},  // 5^-46
    {0xb6b00d69bb55c8d1, -87},  // 5^-45
    {0xe45c10c42a2b3b05, -84},  // 5^-44
    {0x8eb98a7a9a5b04e3, -80},  // 5^-43
    {0xb267ed1940f1c61c, -77},  // 5^-42
    {0xdf01e85f912e37a3, -74},  // 5^-41
    {0x8b61313bbabce2c6, -70},  // 5^-40
    {0xae397d8aa96c1b77, -67},  // 5^-39
    {0xd9c7dced53c72255, -64},  // 5^-38
    {0x881cea14545c7575, -60},  // 5^-37
    {0xaa242499697392d2, -57},  // 5^-36
    {0xd4ad2dbfc3d07787, -54},  // 5^-35
    {0x84ec3c97da624ab4, -50},  // 5^-34
    {0xa6274bbdd0fadd61, -47},  // 5^-33
    {0xcfb11ead453994ba, -44},  // 5^-32
    {0x81ceb32c4b43fcf4, -40},  // 5^-31
    {0xa2425ff75e14fc31, -37},  // 5^-30
    {0xcad2f7f5359a3b3e, -34},  // 5^-29
    {0xfd87b5f28300ca0d, -31},  // 5^-28
    {0x9e74d1b791e07e48, -27},  // 5^-27
    {0xc612062576589dda, -24},  // 5^-26
    {0xf79687aed3eec551, -21},  // 5^-25
    {0x9abe14cd44753b52, -17},  // 5^-24
    {0xc16d9a0095928a27, -14},  // 5^-23
    {0xf1c90080baf72cb1, -11},  // 5^-22
    {0x971da05074da7bee, -7},  // 5^-21
    {0xbce5086492111aea, -4},  // 5^-20
    {0xec1e4a7db69561a5, -1},  // 5^-19
    {0x9392ee8e921d5d07, 3},  // 5^-18
    {0xb877aa3236a4b449, 6},  // 5^-17
    {0xe69594bec44de15b, 9},  // 5^-16
    {0x901d7cf73ab0acd9, 13},  // 5^-15
    {0xb424dc35095cd80f, 16},  // 5^-14
    {0xe12e13424bb40e13, 19},  // 5^-13
    {0x8cbccc096f5088cb, 23},  // 5^-12
    {0xafebff0bcb24aafe, 26},  // 5^-11
    {0xdbe6fecebdedd5be, 29},  // 5^-10
    {0x89705f4136b4a597, 33},  // 5^-9
    {0xabcc77118461cefc, 36},  // 5^-8
    {0xd6bf94d5e57a42bc, 39},  // 5^-7
    {0x8637bd05af6c69b5, 43},  // 5^-6
    {0xa7c5ac471b478423, 46},  // 5^-5
    {0xd1b71758e219652b, 49},  // 5^-4
    {0x83126e978d4fdf3b, 53},  // 5^-3
    {0xa3d70a3d70a3d70a, 56},  // 5^-2
    {0xcccccccccccccccc, 59},  // 5^-1
    {0x8000000000000000, 63},  // 5^0
    {0xa000000000000000, 66},  // 5^1
    {0xc800000000000000, 69},  // 5^2
    {0xfa00000000000000, 72},  // 5^3
    {0x9c40000000000000, 76},  // 5^4
    {0xc350000000000000, 79},  // 5^5
    {0xf424000000000000, 82},  // 5^6
    {0x9896800000000000, 86},  // 5^7
    {0xbebc200000000000, 89},  // 5^8
    {0xee6b280000000000, 92},  // 5^9
    {0x9502f90000000000, 96},  // 5^10
    {0xba43b74000000000, 99},  // 5^11
    {0xe8d4a51000000000, 102},  // 5^12
    {0x9184e72a00000000, 106},  // 5^13
    {0xb5e620f480000000, 109},  // 5^14
    {0xe35fa931a0000000, 112},  // 5^15
    {0x8e1bc9bf04000000, 116},  // 5^16
    {0xb1a2bc2ec5000000, 119},  // 5^17
    {0xde0b6b3a76400000, 122},  // 5^18
    {0x8ac7230489e80000, 126},  // 5^19
    {0xad78ebc5ac620000, 129},  // 5^20
    {0xd8d726b7177a8000, 132},  // 5^21
    {0x878678326eac9000, 136},  // 5^22
    {0xa968163f0a57b400, 139},  // 5^23
    {0xd3c21bcecceda100, 142},  // 5^24
    {0x84595161401484a0, 146},  // 5^25
    {0xa56fa5b99019a5c8, 149},  // 5^26
    {0xcecb8f27f4200f3a, 152},  // 5^27
    {0x813f3978f8940800, 156},  // 5^28
    {0xa18f07d736b90800, 159},  // 5^29
    {0xc9f2c9cd04675000, 162},  // 5^30
    {0xfc6f7c4045812000, 165},  // 5^31
    {0x9dc5ada82b70b800, 169},  // 5^32
    {0xc5371912364ce000, 172},  // 5^33
    {0xf684df56c3e01800, 175},  // 5^34
    {0x9a130b963a6c1000, 179},  // 5^35
    {0xc097ce7bc9071800, 182},  // 5^36
    {0xf0bdc21abb48d800, 185},  // 5^37
    {0x96769950b50d8800, 189},  // 5^38
};

// What the product declines: zero, powers beyond its table, results that are
// no normal floats and products near a tie.
bool short_decimal_to_float_by_double(std::uint64_t digits, long power, float& out) {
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

}  // namespace decimal_detail

float decimal_to_float(std::string_view text) { return convert<float>(text); }
double decimal_to_double(std::string_view text) { return convert<double>(text); }

}  // namespace ondrel
