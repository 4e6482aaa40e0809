#include "platform/decimal.h"

#include <charconv>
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

float decimal_to_float(std::string_view text) { return convert<float>(text); }
double decimal_to_double(std::string_view text) { return convert<double>(text); }

}  // namespace ondrel
