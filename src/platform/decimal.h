// Decimal text to binary floating point, correctly rounded (nearest, ties to
// even) straight to the target width.  A float is never produced by way of a
// double: rounding twice would change some values.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ondrel {

// `text` is a number as the token scanner takes it: an optional sign, digits
// with at most one decimal point (at least one digit), and optionally an
// exponent letter with an optional sign and digits (which may be missing:
// "1e" and "1e+" are 1).  Magnitudes beyond the range give an infinity of the
// number's sign, those below the smallest subnormal a zero of its sign.
float decimal_to_float(std::string_view text);
double decimal_to_double(std::string_view text);

// The quick way for a number the scanner has already taken apart: the
// magnitude digits * 10^power, where `digits` is the number's digits read as
// one integer and `power` the power of ten of its last digit.  When a quick
// computation gives the correctly rounded value, stores it and returns true;
// otherwise returns false, and the text must go to the functions above.  A
// double is taken for any digits and a power from -326 to 308 with a normal
// result (by one exact multiplication or division when digits up to 2^53
// and a power of ten from -22 to 22 allow it, otherwise by a product with a
// power of five), but for about one in 2^64 that lies too near a rounding
// tie and the decimals that are exactly a tie; a float for any digits and a
// power from -64 to 38 with a normal result, but for about one in 2^37 that
// lies too near a rounding tie, and otherwise as a double is by the exact
// multiplication or division.
inline bool short_decimal_to_float(std::uint64_t digits, long power, float& out);
bool short_decimal_to_double(std::uint64_t digits, long power, double& out);

// The float's quick way, inline in the scanner's loop: the product below,
// and what it declines by way of a double.
namespace decimal_detail {

// The powers of five from 5^-326 to 5^308 scaled by a power of two into
// [2^127, 2^128) and truncated: 5^q * 2^k = high * 2^64 + low + f with
// 0 <= f < 1 (f = 0 from 5^0 to 5^55).  `exponent` is 190 + q - k, the
// binary exponent that a product of these 128 bits with a normalised 64-bit
// integer stands for (see product_to_double).  A double from a decimal of up
// to 19 digits is normal only for powers of ten in this range; the others
// take the exact way.  The float's product uses the high words alone of the
// entries from 5^-64 to 5^38: the same exponent holds for them (the high
// word is the power scaled by 2^(k - 64), and 190 + q - k = 126 + q -
// (k - 64)).
struct wide_power {
  std::uint64_t high;
  std::uint64_t low;
  int exponent;
};
constexpr long smallest_wide_power = -326;
constexpr long largest_wide_power = 308;
constexpr std::size_t wide_power_count = largest_wide_power - smallest_wide_power + 1;
extern const wide_power wide_powers_of_five[wide_power_count];
constexpr long smallest_scaled_power = -64;
constexpr long largest_scaled_power = 38;

// The 128-bit product a * b as two words.
struct two_words {
  std::uint64_t high;
  std::uint64_t low;
};
inline two_words full_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 u128;
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  return {hi_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & 0xFFFFFFFFu)};
#endif
}

// The high 64 bits of the 128-bit product.
inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) { return full_product(a, b).high; }

// digits * 10^power rounded to a normal float with a single 64 x 64-bit
// multiplication, no division (a division takes as long as the rest of a
// number's scanning).  With w the digits shifted up to bit 63 and T the
// table's significand, the exact product w * 5^power * 2^k lies in
// [w*T, w*T + w), less than 2^64 above w*T: less than 2 units of the high
// word.  The float's 24 bits and its rounding bit come from the top of that
// high word; only when the bits under the rounding bit are within those 2
// units of the halfway point may the true product round the other way (or be
// an exact tie), and then this declines.  It also declines results that are
// not normal floats, about once in 2^37 otherwise.
inline bool product_to_float(std::uint64_t digits, long power, float& out) {
  const wide_power& p = wide_powers_of_five[power - smallest_wide_power];
  const int zeros = std::countl_zero(digits);
  const std::uint64_t high = high_product(digits << zeros, p.high);
  // The product is in [2^126, 2^128): its top bit is bit 63 or 62 of `high`.
  const int top = static_cast<int>(high >> 63);
  const int round_bit = 38 + top;
  const std::uint64_t below = high & ((std::uint64_t{2} << round_bit) - 1);
  const std::uint64_t half = std::uint64_t{1} << round_bit;
  if (below - (half - 1) <= 1) return false;
  const int biased = p.exponent + top - zeros + 127;
  if (biased < 1 || biased > 254) return false;
  // 2^23 to 2^24 once rounded; 2^24 carries into the exponent by the sum.
  const std::uint64_t mantissa = ((high >> round_bit) + 1) >> 1;
  const std::uint64_t bits = (static_cast<std::uint64_t>(biased - 1) << 23) + mantissa;
  if (bits >= 0x7F800000u) return false;
  out = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  return true;
}

bool short_decimal_to_float_by_double(std::uint64_t digits, long power, float& out);

// The double's product with the whole of a table entry (decimal.cpp): any
// digits, a power from -326 to 308 and a normal result, but for about one
// in 2^64 that lies too near a rounding tie, and decimals that are a tie.
bool product_to_double(std::uint64_t digits, long power, double& out);

}  // namespace decimal_detail

inline bool short_decimal_to_float(std::uint64_t digits, long power, float& out) {
  if (digits != 0 && power >= decimal_detail::smallest_scaled_power &&
      power <= decimal_detail::largest_scaled_power &&
      decimal_detail::product_to_float(digits, power, out)) {
    return true;
  }
  return decimal_detail::short_decimal_to_float_by_double(digits, power, out);
}

}  // namespace ondrel
