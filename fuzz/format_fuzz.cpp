// The number formatter on arbitrary 32-bit patterns.  For the response
// file's two precisions (5 for the frequency, 4 for the values) and for a
// precision taken from the input:
// - a field is always exactly 12 characters, right-aligned, and holds the
//   text that format_number gives;
// - the text is well formed: an optional minus sign, at most P significant
//   digits, no trailing zeros after a point and no bare point, an exponent
//   of a sign and three digits exactly when the decimal exponent X of the
//   rounded value has X < -4 or X >= P;
// - read back, the text gives the value to the precision shown: within half
//   a unit of its last digit (and the first rounding to 17 digits);
// - zeros are "0", infinities and not-a-number values the marker texts, with
//   the sign of the value.
// The output buffers are on the heap and exactly as large as promised, so
// AddressSanitizer sees any character written past them.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/number_format.h"

namespace {

[[noreturn]] void fail(const char* what, float value, int precision, const std::string& text) {
  std::fprintf(stderr, "format_fuzz: %s: bits %08x, precision %d, text \"%s\"\n", what,
               std::bit_cast<std::uint32_t>(value), precision, text.c_str());
  std::abort();
}

bool digit(char c) { return c >= '0' && c <= '9'; }

void check_text(float value, int precision, const std::string& text) {
  auto check = [&](bool ok, const char* what) {
    if (!ok) fail(what, value, precision, text);
  };
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;

  if (value == 0.0f) {
    check(text == "0", "a zero is not \"0\"");
    return;
  }
  if (!std::isfinite(value)) {
    check(text.size() >= 2, "non-finite text too short");
    const std::string body = negative ? text.substr(1) : text;
    check(!negative || text[0] == '-', "negative non-finite without a minus");
    check(body.rfind("1.", 0) == 0, "non-finite text does not begin with 1.");
    if (precision == 5 || precision == 4) {
      const bool p5 = precision == 5;
      const char* expected = std::isinf(value) ? (p5 ? "1.#INF" : "1.#IO")
                             : bits == 0xFFC00000u ? (p5 ? "1.#IND" : "1.#IO")
                                                   : (p5 ? "1.#QNB" : "1.#QO");
      check(body == expected, "wrong non-finite text");
    }
    return;
  }

  // Sign, mantissa digits, exponent.
  std::size_t i = 0;
  if (negative) {
    check(text[0] == '-', "negative value without a minus");
    ++i;
  }
  const std::size_t mantissa_begin = i;
  std::string digits;  // significant digits, leading zeros dropped
  int point_at = -1;   // digits before the point (all digits if none)
  int integer_digits = 0;
  bool seen_nonzero = false;
  int leading_fraction_zeros = 0;
  for (; i < text.size() && (digit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      check(point_at < 0, "two points");
      point_at = integer_digits;
      continue;
    }
    if (point_at < 0) ++integer_digits;
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) {
      digits += text[i];
    } else if (point_at >= 0) {
      ++leading_fraction_zeros;
    }
  }
  const std::size_t mantissa_end = i;
  check(seen_nonzero, "a non-zero value without a non-zero digit");
  check(mantissa_end > mantissa_begin && digit(text[mantissa_begin]), "no leading digit");
  if (point_at >= 0) {
    check(text[mantissa_end - 1] != '.', "bare decimal point");
    check(text[mantissa_end - 1] != '0', "trailing zero after the point");
  }
  // Significant digits: in a fixed form without a point, zeros before it are
  // place holders, not digits shown (12000 with P = 2 is "12000").
  std::string shown = digits;
  if (point_at < 0) {
    while (shown.size() > 1 && shown.back() == '0') shown.pop_back();
  }
  check(shown.size() <= static_cast<std::size_t>(precision), "more digits than the precision");

  int exponent;  // X: the power of ten of the first digit
  const bool exponent_form = mantissa_end < text.size();
  if (exponent_form) {
    check(text.size() == mantissa_end + 5, "exponent is not a sign and three digits");
    check(text[mantissa_end] == 'e', "exponent letter is not e");
    const char sign = text[mantissa_end + 1];
    check(sign == '+' || sign == '-', "exponent without a sign");
    for (std::size_t k = mantissa_end + 2; k < text.size(); ++k) {
      check(digit(text[k]), "exponent digit");
    }
    check(integer_digits == 1 && text[mantissa_begin] != '0', "exponent form mantissa");
    exponent = std::atoi(text.c_str() + mantissa_end + 2) * (sign == '-' ? -1 : 1);
    check(exponent < -4 || exponent >= precision, "exponent form inside the fixed range");
  } else {
    exponent = text[mantissa_begin] != '0' ? integer_digits - 1 : -1 - leading_fraction_zeros;
    check(exponent >= -4 && exponent < precision, "fixed form outside its range");
    check(text[mantissa_begin] != '0' || integer_digits == 1, "leading zero");
  }

  // Read back: within half a unit of the last digit shown, plus the first
  // rounding to 17 significant digits.
  const long double read = std::strtold(text.c_str(), nullptr);
  const long double v = value;
  const long double unit = std::pow(10.0L, exponent - precision + 1);
  const long double tolerance =
      0.5L * unit + 0.5L * std::pow(10.0L, exponent - 16) + std::fabs(v) * 1e-18L;
  check(std::fabs(read - v) <= tolerance, "read back outside the precision shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, 4);
  const float value = std::bit_cast<float>(bits);
  // The response file's precisions, then one from the fifth byte (1 to 17).
  int precisions[3] = {5, 4, size > 4 ? data[4] % 17 + 1 : 5};

  for (int precision : precisions) {
    auto text_buffer = std::make_unique<char[]>(ondrel::number_text_capacity);
    const std::size_t n = ondrel::format_number(value, precision, text_buffer.get());
    const std::string text(text_buffer.get(), n);
    if (n == 0 || n > ondrel::number_text_capacity) fail("length", value, precision, text);
    check_text(value, precision, text);

    if (precision > 5) continue;
    if (n > ondrel::number_field_width) fail("text longer than a field", value, precision, text);
    auto field = std::make_unique<char[]>(ondrel::number_field_width);
    ondrel::format_field(value, precision, field.get());
    const std::string f(field.get(), ondrel::number_field_width);
    const std::size_t pad = ondrel::number_field_width - n;
    if (f != std::string(pad, ' ') + text) fail("field is not the right-aligned text", value,
                                                precision, f);
  }
  return 0;
}
