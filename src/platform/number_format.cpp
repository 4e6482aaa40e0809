#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// How the digits are found.  A finite float is m * 2^e (m < 2^24).  Let est
// be floor(log10 of its leading power of two); its decimal exponent is est or
// est + 1.  With k = 16 - est, w = m * 2^e * 10^k lies in [10^16, 10^18), so
// floor(w) fits in 64 bits.  floor(w) and whether w's fraction reaches one
// half are found exactly with integer arithmetic:
//   k >= 0: w = m * 5^k * 2^(e+k), a product of m and an exact power of five,
//           shifted; the bits shifted out decide the half.
//   k < 0:  w = m * 2^(e-j) / 5^j with j = -k, one division; the remainder
//           decides the half (it is never exactly one half, 5^j being odd).
// From floor(w) and the half bit come the 17 digits rounded half up (w has
// 17 or 18 integer digits; with 18 the 18th is rounded in), and from those,
// by integer division, the P digits rounded half up.  No digit string of the
// exact value is ever formed.

namespace ondrel {
namespace {

#if !defined(__SIZEOF_INT128__)
#error "the number formatter needs a compiler with unsigned __int128"
#endif

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// 5^k exactly for k = 0 .. 61 as three 64-bit words, least significant
// first.  5^61 (142 bits) serves the smallest subnormal: est = -45, k = 61.
struct pow5_words {
  u64 w[3];
};
constexpr int max_pow5 = 61;
constexpr std::array<pow5_words, max_pow5 + 1> pow5 = [] {
  std::array<pow5_words, max_pow5 + 1> t{};
  t[0].w[0] = 1;
  for (int k = 1; k <= max_pow5; ++k) {
    u128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const u128 x = static_cast<u128>(t[k - 1].w[i]) * 5 + carry;
      t[k].w[i] = static_cast<u64>(x);
      carry = x >> 64;
    }
  }
  return t;
}();
// The largest k with 5^k in one word.
constexpr int max_narrow_pow5 = 27;
static_assert(pow5[max_narrow_pow5 + 1].w[1] != 0 && pow5[max_narrow_pow5].w[1] == 0);

constexpr std::array<u64, 19> pow10 = [] {
  std::array<u64, 19> t{};
  t[0] = 1;
  for (int i = 1; i < 19; ++i) t[i] = t[i - 1] * 10;
  return t;
}();

// floor(w) and whether the fraction of w is at least one half.
struct scaled {
  u64 whole;
  bool half;
};

// w = m * 5^k / 2^t for k > max_narrow_pow5 (values below about 1e-11):
// the product takes up to 166 bits.
[[gnu::noinline]] scaled scale_tiny(u64 m, int k, int t) {
  const pow5_words& f = pow5[static_cast<std::size_t>(k)];
  const u128 a = static_cast<u128>(m) * f.w[0];
  const u128 b = static_cast<u128>(m) * f.w[1] + static_cast<u64>(a >> 64);
  const u64 p[3] = {static_cast<u64>(a), static_cast<u64>(b),
                    m * f.w[2] + static_cast<u64>(b >> 64)};
  const int q = t >> 6;
  const int r = t & 63;
  u64 whole = p[q] >> r;
  if (r != 0 && q < 2) whole |= p[q + 1] << (64 - r);
  const int h = t - 1;
  return {whole, ((p[h >> 6] >> (h & 63)) & 1) != 0};
}

// w = m * 2^e / 10^j = m * 2^(e-j) / 5^j for values of 1e17 and more
// (integers, with e > j).
[[gnu::noinline]] scaled scale_huge(u64 m, int e, int j) {
  const u64 d = pow5[static_cast<std::size_t>(j)].w[0];
  const u128 a = static_cast<u128>(m) << (e - j);
  const u64 q = static_cast<u64>(a / d);
  const u64 r = static_cast<u64>(a) - q * d;
  return {q, 2 * r >= d};
}

inline scaled scale(u64 m, int e, int k) {
  if (k >= 0) {
    const int s = e + k;  // w = m * 5^k * 2^s
    if (k > max_narrow_pow5) return scale_tiny(m, k, -s);
    const u128 p = static_cast<u128>(m) * pow5[static_cast<std::size_t>(k)].w[0];
    // w is below 10^18, so with s >= 0 the product is too.
    if (s >= 0) return {static_cast<u64>(p) << s, false};
    const int t = -s;
    return {static_cast<u64>(p >> t), ((p >> (t - 1)) & 1) != 0};
  }
  return scale_huge(m, e, -k);
}

// "00" .. "99" as two digit values, the first in the low byte: added to
// 0x3030 and stored little-endian they are the two characters.
constexpr std::array<std::uint16_t, 100> digit_pairs = [] {
  std::array<std::uint16_t, 100> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i / 10 | (i % 10) << 8);
  }
  return t;
}();

constexpr u64 eight_zeros = 0x3030303030303030ull;

inline void store8(char* to, u64 bytes) { std::memcpy(to, &bytes, 8); }

// The text from the P rounded digits `np` (10^(P-1) <= np < 10^P) and the
// decimal exponent x.  Up to 8 digits (little-endian machines), the digits
// are kept as the bytes of one 64-bit word, first digit lowest, and written
// with whole-word stores: bytes past the text land inside the caller's
// number_text_capacity and past the returned length.  Building them in a
// register also avoids reloading byte stores as a word, which stalls.
template <int P>
std::size_t write_text(u64 np, int x, bool negative, char* out) {
  char* p = out;
  *p = '-';
  p += negative ? 1 : 0;
  const int ax = x < 0 ? -x : x;  // at most 45

  if constexpr (P <= 8 && std::endian::native == std::endian::little) {
    // "e+0xx" as the low five bytes of a word.
    const u64 exponent_text = 'e' | static_cast<u64>(x < 0 ? '-' : '+') << 8 |
                              u64{static_cast<unsigned>('0' + ax / 100)} << 16 |
                              u64{digit_pairs[static_cast<std::size_t>(ax % 100)] + 0x3030u}
                                  << 24;
    u64 word = eight_zeros;
    int i = P;
    for (; i >= 2; i -= 2) {
      const u64 q = np / 100;
      word += u64{digit_pairs[static_cast<std::size_t>(np - 100 * q)]} << (8 * (i - 2));
      np = q;
    }
    if (i == 1) word += np;
    // Digits up to the last nonzero one ('0' bytes become zero; the first
    // digit is never 0).
    const int significant = 8 - std::countl_zero(word ^ eight_zeros) / 8;
    if (x < -4 || x >= P) {
      p[0] = static_cast<char>(word);
      p[1] = '.';
      store8(p + 2, word >> 8);
      p += significant > 1 ? significant + 1 : 1;
      store8(p, exponent_text);
      p += 5;
    } else if (x >= 0) {
      store8(p, word);
      p[x + 1] = '.';
      store8(p + x + 2, word >> (8 * x) >> 8);  // (x + 1 may be 8)
      p += significant > x + 1 ? significant + 1 : x + 1;
    } else {
      store8(p, (eight_zeros & ~u64{0xFF00}) | u64{'.'} << 8);  // "0.000000"
      store8(p + 1 - x, word);  // x >= -4: at most three zeros after the point
      p += 1 - x + significant;
    }
  } else {
    char d[P];
    for (int i = P - 1; i >= 0; --i) {
      d[i] = static_cast<char>('0' + np % 10);
      np /= 10;
    }
    int significant = P;
    while (significant > 1 && d[significant - 1] == '0') --significant;
    if (x < -4 || x >= P) {
      *p++ = d[0];
      if (significant > 1) {
        *p++ = '.';
        for (int i = 1; i < significant; ++i) *p++ = d[i];
      }
      *p++ = 'e';
      *p++ = x < 0 ? '-' : '+';
      *p++ = static_cast<char>('0' + ax / 100);
      *p++ = static_cast<char>('0' + ax / 10 % 10);
      *p++ = static_cast<char>('0' + ax % 10);
    } else if (x >= 0) {
      for (int i = 0; i <= x; ++i) *p++ = d[i];
      if (significant > x + 1) {
        *p++ = '.';
        for (int i = x + 1; i < significant; ++i) *p++ = d[i];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -x - 1; ++i) *p++ = '0';
      for (int i = 0; i < significant; ++i) *p++ = d[i];
    }
  }
  return static_cast<std::size_t>(p - out);
}

// The P digits, rounded half up from the 17 rounded half up, as an integer
// `digits` (10^(P-1) <= digits < 10^P), and the decimal exponent of the first.
struct rounded {
  u64 digits;
  int exponent;
};

// For normal values whose w = m * 5^k / 2^t takes one 64-bit power of five
// and a right shift (k from 0 to 27, t from 1 to 63: about 1e-11 to 1e16,
// the response file's usual range), the power, t and est by the biased
// exponent: one load in place of the estimate's multiply and the table
// lookup that depends on it.  t = 0 marks the other exponents.
struct quick_scale {
  u64 pow5;
  std::int32_t t;
  std::int32_t est;
};
constexpr std::array<quick_scale, 256> quick_scales = [] {
  std::array<quick_scale, 256> q{};
  for (int biased = 1; biased < 255; ++biased) {
    const int top = biased - 127;
    const int est = (top * 78913) >> 18;
    const int k = 16 - est;
    const int s = biased - 150 + k;
    if (k >= 0 && k <= max_narrow_pow5 && s < 0 && s > -64) {
      q[static_cast<std::size_t>(biased)] = {pow5[static_cast<std::size_t>(k)].w[0], -s, est};
    }
  }
  return q;
}();

template <int P>
inline rounded round_finite(std::uint32_t bits) {
  static_assert(P >= 1 && P <= 17);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  u64 m = bits & 0x7FFFFF;
  const quick_scale& quick = quick_scales[biased];
  scaled w;
  int est;
  if (quick.t != 0) {
    const u128 p = static_cast<u128>(m | 0x800000) * quick.pow5;
    const auto low = static_cast<u64>(p);
    const auto high = static_cast<u64>(p >> 64);
    const int t = quick.t;  // 1 .. 63
    w = {high << (64 - t) | low >> t, ((low >> (t - 1)) & 1) != 0};
    est = quick.est;
  } else {
    int e;
    int top;  // floor(log2 |v|)
    if (biased != 0) {
      m |= 0x800000;
      e = static_cast<int>(biased) - 150;
      top = static_cast<int>(biased) - 127;
    } else {
      e = -149;
      top = e + 31 - std::countl_zero(static_cast<std::uint32_t>(m));
    }
    // floor(top * log10 2), exact for |top| < 1650; the shift floors negatives.
    est = (top * 78913) >> 18;
    w = scale(m, e, 16 - est);
  }

  // 17 digits, half up: w has 17 integer digits (exponent est) or 18
  // (exponent est + 1, the 18th rounded in).  A carry to 10^17 is left in:
  // it gives P digits of 10^P below, which is handled there.
  const bool eighteen = w.whole >= pow10[17];
  int x = est + (eighteen ? 1 : 0);
  u64 np;
  if constexpr (P == 17) {
    np = eighteen ? (w.whole + 5) / 10 : w.whole + (w.half ? 1 : 0);
  } else {
    // P digits, half up, from the 17: (n17 + c) / d with c = d / 2.  With
    // 18 digits n17 = floor((w + 5) / 10), and since floor(floor(a / 10) /
    // d) = floor(a / (10 d)), that is (w + 5 + 10 c) / (10 d): both
    // quotients are formed side by side, neither waiting for the other or
    // for the comparison, and one is taken.
    constexpr u64 d = pow10[17 - P];
    constexpr u64 c = d / 2;
    const u64 from17 = (w.whole + (w.half ? 1 : 0) + c) / d;
    const u64 from18 = (w.whole + 5 + 10 * c) / (10 * d);
    np = eighteen ? from18 : from17;
  }
  if (np == pow10[P]) {
    np = pow10[P - 1];
    ++x;
  }
  return {np, x};
}

template <int P>
[[gnu::noinline]] std::size_t format_finite(std::uint32_t bits, char* out) {
  const rounded r = round_finite<P>(bits);
  return write_text<P>(r.digits, r.exponent, (bits >> 31) != 0, out);
}

// The text of an infinity or not-a-number: the marker cut to P characters
// and "rounded" like a digit string (a following character at or above '5'
// raises the last kept one), then a point after the leading 1.
std::size_t format_special(const char* marker, bool negative, int precision, char* out) {
  const std::size_t marker_length = std::strlen(marker);
  const std::size_t kept = std::min(static_cast<std::size_t>(precision), marker_length);
  char body[8];
  std::memcpy(body, marker, kept);
  if (kept < marker_length && static_cast<unsigned char>(marker[kept]) >= '5') {
    body[kept - 1] = static_cast<char>(body[kept - 1] + 1);
  }
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  out[n++] = body[0];
  out[n++] = '.';
  for (std::size_t i = 1; i < kept; ++i) out[n++] = body[i];
  return n;
}

// The field of a finite nonzero value, written in place.  The text's
// length is known from the digits, the exponent and the sign before any of
// it is stored, so the text goes straight to its right-aligned place after
// twelve blanks are stored, and nothing is ever read back: a copy of a
// freshly stored text, a word made of several stores still on their way to
// memory, stalls the processor for each field.
static_assert(std::endian::native == std::endian::little,
              "the digits are stored as little-endian words");

// The digits of `np` (10^(P-1) <= np < 10^P, P <= 5) as byte values 0..9,
// the first in the low byte.
template <int P>
inline u64 digit_bytes(u64 np) {
  const auto four = [](std::uint32_t v) -> u64 {  // v < 10^4
    // Hundreds to the low 16-bit lane, the rest to the next (v / 100 as a
    // multiply and shift, exact below 43,699), then tens and ones in each
    // lane (lane * 103 >> 10 is lane / 10 below 179 and stays in its lane).
    const std::uint32_t hundreds = (v * 5243u) >> 19;
    const std::uint32_t lanes = hundreds | (v - 100u * hundreds) << 16;
    const std::uint32_t tens = ((lanes * 103u) >> 10) & 0x000F000Fu;
    return tens | (lanes - 10u * tens) << 8;
  };
  if constexpr (P == 5) {
    const auto v = static_cast<std::uint32_t>(np);
    const std::uint32_t first = v / 10000u;
    return first | four(v - 10000u * first) << 8;
  } else if constexpr (P == 4) {
    return four(static_cast<std::uint32_t>(np));
  } else {
    u64 word = 0;
    for (int i = P - 1; i >= 0; --i) {
      word |= (np % 10) << (8 * i);
      np /= 10;
    }
    return word;
  }
}

// "e+0xx" / "e-0xx" as the low five bytes of a word, for decimal exponents
// -46 .. 46 (a float's range with room for a carry), index exponent + 46.
constexpr int exponent_bias = 46;
constexpr std::array<u64, 2 * exponent_bias + 1> exponent_texts = [] {
  std::array<u64, 2 * exponent_bias + 1> t{};
  for (int x = -exponent_bias; x <= exponent_bias; ++x) {
    const int ax = x < 0 ? -x : x;
    t[static_cast<std::size_t>(x + exponent_bias)] =
        u64{'e'} | u64{static_cast<unsigned char>(x < 0 ? '-' : '+')} << 8 |
        u64{static_cast<unsigned char>('0' + ax / 100)} << 16 |
        u64{static_cast<unsigned char>('0' + ax / 10 % 10)} << 24 |
        u64{static_cast<unsigned char>('0' + ax % 10)} << 32;
  }
  return t;
}();

constexpr u64 eight_blanks = 0x2020202020202020ull;

inline void store4(char* to, std::uint32_t bytes) { std::memcpy(to, &bytes, 4); }

template <int P>
void put_finite_field(std::uint32_t bits, char* field) {
  static_assert(P >= 1 && P <= 5);
  const rounded r = round_finite<P>(bits);
  const int x = r.exponent;
  const u64 digits = digit_bytes<P>(r.digits);
  // Digits up to the last nonzero one (the first is never 0).
  const int significant = 8 - static_cast<int>(static_cast<unsigned>(std::countl_zero(digits)) >> 3);
  const u64 chars = digits + eight_zeros;
  const int negative = static_cast<int>(bits >> 31);

  store8(field, eight_blanks);
  store4(field + 8, 0x20202020u);
  if (x < -4 || x >= P) {
    // d[.ddd]e±0xx
    const int mantissa = significant > 1 ? significant + 1 : 1;
    char* p = field + number_field_width - 5 - mantissa - negative;
    *p = '-';
    p += negative;
    p[0] = static_cast<char>(chars);
    p[1] = '.';
    store8(p + 2, chars >> 8);
    store8(p + mantissa, exponent_texts[static_cast<std::size_t>(x + exponent_bias)]);
  } else if (x >= 0) {
    // The integer digits, and a point and the rest when a nonzero one follows.
    const int whole = x + 1;
    const int length = significant > whole ? significant + 1 : whole;
    char* p = field + number_field_width - length - negative;
    *p = '-';
    p += negative;
    store8(p, chars);
    store8(p + whole, (chars >> (8 * whole)) << 8 | '.');
  } else {
    // "0.", -x - 1 zeros, the digits.
    char* p = field + number_field_width - (1 - x) - significant - negative;
    *p = '-';
    p += negative;
    store8(p, (eight_zeros & ~u64{0xFF00}) | u64{'.'} << 8);  // "0.000000"
    store8(p + 1 - x, chars);
  }
}

// Zero, infinities and not-a-number values: from the text.
[[gnu::noinline, gnu::cold]] void put_other_field(float value, int precision, char* field) {
  char text[number_text_capacity];
  const std::size_t n = std::min(format_number(value, precision, text), number_field_width);
  std::memset(field, ' ', number_field_width - n);
  std::memcpy(field + number_field_width - n, text, n);
}

template <int P>
inline void put_field_of(float value, char* field) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) == 0x7F800000u || (bits & 0x7FFFFFFFu) == 0) [[unlikely]] {
    put_other_field(value, P, field);
    return;
  }
  put_finite_field<P>(bits, field);
}

}  // namespace

std::size_t format_number(float value, int precision, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  precision = std::clamp(precision, 1, 17);
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    const bool negative = (bits >> 31) != 0;
    if ((bits & 0x7FFFFFu) == 0) return format_special("1#INF", negative, precision, out);
    // Widening makes every not-a-number quiet; the one with no payload and
    // the sign set is what an invalid operation produces.
    return format_special(bits == 0xFFC00000u ? "1#IND" : "1#QNAN", negative, precision, out);
  }
  if ((bits & 0x7FFFFFFFu) == 0) {
    out[0] = '0';  // negative zero too
    return 1;
  }
  // The response file's two precisions first, without a jump table.
  if (precision == 5) return format_finite<5>(bits, out);
  if (precision == 4) return format_finite<4>(bits, out);
  switch (precision) {
    case 1: return format_finite<1>(bits, out);
    case 2: return format_finite<2>(bits, out);
    case 3: return format_finite<3>(bits, out);
    case 6: return format_finite<6>(bits, out);
    case 7: return format_finite<7>(bits, out);
    case 8: return format_finite<8>(bits, out);
    case 9: return format_finite<9>(bits, out);
    case 10: return format_finite<10>(bits, out);
    case 11: return format_finite<11>(bits, out);
    case 12: return format_finite<12>(bits, out);
    case 13: return format_finite<13>(bits, out);
    case 14: return format_finite<14>(bits, out);
    case 15: return format_finite<15>(bits, out);
    case 16: return format_finite<16>(bits, out);
    default: return format_finite<17>(bits, out);
  }
}

void put_field_5(float value, char* field) { put_field_of<5>(value, field); }
void put_field_4(float value, char* field) { put_field_of<4>(value, field); }

void format_field(float value, int precision, char out[number_field_width]) {
  char line[number_field_width + field_scratch];
  switch (precision) {
    case 5: put_field_of<5>(value, line); break;
    case 4: put_field_of<4>(value, line); break;
    case 3: put_field_of<3>(value, line); break;
    case 2: put_field_of<2>(value, line); break;
    default:
      if (precision < 2) {
        put_field_of<1>(value, line);
        break;
      }
      // Longer texts are cut to their first 12 characters.
      std::memset(line, ' ', number_field_width);
      char text[number_text_capacity];
      const std::size_t n = std::min(format_number(value, precision, text), number_field_width);
      std::memcpy(line + number_field_width - n, text, n);
  }
  std::memcpy(out, line, number_field_width);
}

}  // namespace ondrel
