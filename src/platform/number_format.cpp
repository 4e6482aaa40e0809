#include "platform/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ondrel {
namespace {

// The text of an infinity or not-a-number: the marker cut to P characters
// and "rounded" like a digit string (a following character at or above '5'
// raises the last kept one), then a point after the leading 1.
std::size_t format_special(const char* marker, bool negative, int precision, char* out) {
  std::size_t marker_length = std::strlen(marker);
  std::size_t kept = std::min<std::size_t>(static_cast<std::size_t>(precision), marker_length);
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

}  // namespace

std::size_t format_number(float value, int precision, char* out) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  bool negative = (bits >> 31) != 0;
  if (std::isnan(value)) {
    // Widening makes every not-a-number quiet; the one with no payload and
    // the sign set is what an invalid operation produces.
    const char* marker = bits == 0xFFC00000u ? "1#IND" : "1#QNAN";
    return format_special(marker, negative, precision, out);
  }
  if (std::isinf(value)) return format_special("1#INF", negative, precision, out);
  if (value == 0.0f) {
    out[0] = '0';
    return 1;
  }

  // The exact decimal digits of |value| (a float has at most 112 significant
  // digits), from which the two half-up roundings are made.
  char exact[160];
  double magnitude = std::fabs(static_cast<double>(value));
  auto res = std::to_chars(exact, exact + sizeof exact, magnitude,
                           std::chars_format::scientific, 120);
  // exact = "d.ddd...e±XX"
  char* e = static_cast<char*>(std::memchr(exact, 'e', res.ptr - exact));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);
  char digits[130];
  int count = 0;
  for (char* p = exact; p < e; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  // First rounding: 17 significant digits, half up.
  int d17[18];
  for (int i = 0; i < 17; ++i) d17[i] = digits[i] - '0';
  if (digits[17] >= '5') {
    int i = 16;
    while (i >= 0 && d17[i] == 9) d17[i--] = 0;
    if (i < 0) {
      d17[0] = 1;
      for (int j = 1; j < 17; ++j) d17[j] = 0;
      ++exponent;
    } else {
      ++d17[i];
    }
  }
  // Second rounding: P digits from the 17, half up.
  int d[18];
  for (int i = 0; i < precision; ++i) d[i] = d17[i];
  if (precision < 17 && d17[precision] >= 5) {
    int i = precision - 1;
    while (i >= 0 && d[i] == 9) d[i--] = 0;
    if (i < 0) {
      d[0] = 1;
      for (int j = 1; j < precision; ++j) d[j] = 0;
      ++exponent;
    } else {
      ++d[i];
    }
  }
  int significant = precision;
  while (significant > 1 && d[significant - 1] == 0) --significant;

  std::size_t n = 0;
  if (negative) out[n++] = '-';
  if (exponent < -4 || exponent >= precision) {
    out[n++] = static_cast<char>('0' + d[0]);
    if (significant > 1) {
      out[n++] = '.';
      for (int i = 1; i < significant; ++i) out[n++] = static_cast<char>('0' + d[i]);
    }
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    int x = exponent < 0 ? -exponent : exponent;
    out[n++] = static_cast<char>('0' + x / 100);
    out[n++] = static_cast<char>('0' + x / 10 % 10);
    out[n++] = static_cast<char>('0' + x % 10);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) out[n++] = static_cast<char>('0' + d[i]);
    if (significant > exponent + 1) {
      out[n++] = '.';
      for (int i = exponent + 1; i < significant; ++i) out[n++] = static_cast<char>('0' + d[i]);
    }
  } else {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) out[n++] = '0';
    for (int i = 0; i < significant; ++i) out[n++] = static_cast<char>('0' + d[i]);
  }
  return n;
}

void format_field(float value, int precision, char out[number_field_width]) {
  char text[32];
  std::size_t n = format_number(value, precision, text);
  std::size_t pad = number_field_width > n ? number_field_width - n : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, n);
}

}  // namespace ondrel
