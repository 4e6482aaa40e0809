#include "tools/files/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/decimal.h"
#include "platform/streams.h"
#include "platform/token_scanner.h"

namespace ondrel::tools {
namespace {

// The scanner's conversion, then a check that nothing of the field is left:
// "1.2.3" or "12abc" is not a number here, as it would be two tokens in a
// response program's table.  The field is scanned with a blank after it:
// the scanner's quick way needs to see where a number ends within its
// window, and a number that runs to the window's end takes the slow way.
// After the scanner took a number: an 'e' or 'E' in it must be followed by
// a digit, after its sign if any.
bool exponent_complete(std::string_view field) {
  const std::size_t e = field.find_first_of("eE");
  if (e == std::string_view::npos) return true;
  std::size_t d = e + 1;
  if (d < field.size() && (field[d] == '+' || field[d] == '-')) ++d;
  return d < field.size() && field[d] >= '0' && field[d] <= '9';
}

template <typename T>
bool parse_whole(std::string_view field, T& out) {
  if (field.empty() || token_scanner::is_space(static_cast<unsigned char>(field.front()))) {
    return false;
  }
  char small[64];
  std::string large;
  std::string_view text;
  if (field.size() < sizeof small) {
    field.copy(small, field.size());
    small[field.size()] = ' ';
    text = std::string_view(small, field.size() + 1);
  } else {
    large.assign(field).push_back(' ');
    text = large;
  }
  input_stream in(text);
  token_scanner scanner(in);
  T value{};
  scan_result r;
  if constexpr (sizeof(T) == sizeof(float)) {
    r = scanner.read_float(value);
  } else {
    r = scanner.read_double(value);
  }
  if (r != scan_result::stored || in.window_begin() != text.data() + field.size() ||
      !exponent_complete(field)) {
    return false;
  }
  out = value;
  return true;
}

template <typename T>
std::string to_text(T value) {
  // A NaN has a sign bit that means nothing; it is written "nan" alone.
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

}  // namespace

const char* scan_quick_number(const char* p, const char* end, quick_number& out) {
  quick_number n;
  if (p != end && (*p == '-' || *p == '+')) n.negative = *p++ == '-';
  const char* const first = p;
  auto take_digits = [&] {
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit >= 10) break;
      n.digits = n.digits * 10 + digit;
    }
  };
  take_digits();
  std::size_t count = static_cast<std::size_t>(p - first);
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    take_digits();
    n.power = -static_cast<long>(p - fraction);
    count += static_cast<std::size_t>(p - fraction);
  }
  if (count == 0) return nullptr;
  if (count > 19) {
    // Leading zeros do not count: more than 19 digits after them overflow.
    std::size_t zeros = 0;
    for (const char* z = first; z != p && (*z == '0' || *z == '.'); ++z) zeros += *z == '0';
    if (count - zeros > 19) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    long power = 0;
    int digits = 0;
    for (; p != end; ++p, ++digits) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (digit >= 10) break;
      if (digits < 4) power = power * 10 + digit;  // more are declined below
    }
    if (digits == 0 || digits > 4) return nullptr;
    n.power += negative ? -power : power;
  }
  out = n;
  return p;
}

bool quick_to_double(const quick_number& n, double& out) {
  double magnitude;
  if (!short_decimal_to_double(n.digits, n.power, magnitude)) return false;
  out = n.negative ? -magnitude : magnitude;
  return true;
}

bool parse_double(std::string_view field, double& out) {
  quick_number n;
  const char* end = field.data() + field.size();
  if (scan_quick_number(field.data(), end, n) == end && quick_to_double(n, out)) return true;
  return parse_whole(field, out);
}
bool parse_double_scanned(std::string_view field, double& out) { return parse_whole(field, out); }
bool parse_float(std::string_view field, float& out) { return parse_whole(field, out); }

bool parse_decimal(std::string_view field, exact_decimal& out) {
  quick_number n;
  const char* end = field.data() + field.size();
  if (!field.empty() && scan_quick_number(field.data(), end, n) == end) {
    out = exact_of(n);
    return true;
  }
  double check = 0.0;
  if (!parse_double(field, check)) return false;  // one syntax for both
  constexpr int kept = 36;
  exact_decimal d;
  std::size_t i = 0;
  d.negative = field[i] == '-';
  if (field[i] == '+' || field[i] == '-') ++i;
  int significant_digits = 0;
  long dropped = 0;  // digits of the integer part past the kept ones
  bool fraction = false;
  for (; i < field.size() && field[i] != 'e' && field[i] != 'E'; ++i) {
    if (field[i] == '.') {
      fraction = true;
      continue;
    }
    const unsigned digit = static_cast<unsigned>(field[i] - '0');
    if (significant_digits == 0 && digit == 0) {
      if (fraction) --d.exponent;
      continue;
    }
    if (significant_digits < kept) {
      d.digits = d.digits * 10 + digit;
      ++significant_digits;
      if (fraction) --d.exponent;
    } else if (!fraction) {
      ++dropped;
    }
  }
  long power = 0;
  if (i < field.size()) {
    ++i;
    const bool negative = field[i] == '-';
    if (field[i] == '+' || field[i] == '-') ++i;
    for (; i < field.size(); ++i) {
      if (power < 100000) power = power * 10 + (field[i] - '0');
    }
    if (negative) power = -power;
  }
  d.exponent += dropped + power;
  out = d;
  return true;
}

// The double nearest to the decimal: digits that fit in 64 bits by the
// quick conversion (an exact product or quotient, or the product with a
// power of five), anything else and what that declines by the scanner.
double decimal_to_double(const exact_decimal& d) {
  double value = 0.0;
  if (d.digits >> 64 != 0 ||
      !short_decimal_to_double(static_cast<std::uint64_t>(d.digits), d.exponent, value)) {
    std::string reversed;
    unsigned __int128 digits = d.digits;
    do {
      reversed += static_cast<char>('0' + static_cast<int>(digits % 10));
      digits /= 10;
    } while (digits != 0);
    const std::string text =
        std::string(reversed.rbegin(), reversed.rend()) + "e" + std::to_string(d.exponent);
    parse_double(text, value);
  }
  return d.negative ? -value : value;
}

namespace {

// The digits of `d` scaled to the exponent `low` (not above d's), when they
// stay below 2^125.
bool scaled_to(const exact_decimal& d, long low, unsigned __int128& out) {
  unsigned __int128 v = d.digits;
  constexpr unsigned __int128 limit = static_cast<unsigned __int128>(1) << 125;
  for (long e = d.exponent; e > low; --e) {
    if (v > limit / 10) return false;
    v *= 10;
  }
  out = v;
  return true;
}


}  // namespace

double decimal_difference(const exact_decimal& a, const exact_decimal& b) {
  using wide = __int128;
  const long low = a.digits == 0 ? b.exponent : b.digits == 0 ? a.exponent
                                                              : std::min(a.exponent, b.exponent);
  unsigned __int128 x = 0, y = 0;
  if ((a.digits == 0 || scaled_to(a, low, x)) && (b.digits == 0 || scaled_to(b, low, y))) {
    const wide difference = (a.negative ? -static_cast<wide>(x) : static_cast<wide>(x)) -
                            (b.negative ? -static_cast<wide>(y) : static_cast<wide>(y));
    exact_decimal d;
    d.negative = difference < 0;
    d.digits = static_cast<unsigned __int128>(difference < 0 ? -difference : difference);
    d.exponent = low;
    return decimal_to_double(d);
  }
  return decimal_to_double(a) - decimal_to_double(b);
}

std::string shortest(double value) { return to_text(value); }
std::string shortest(float value) { return to_text(value); }

std::string significant(double value, int digits) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, r.ptr);
}

std::string significant_of_log10(double log10_value, int digits) {
  if (std::isnan(log10_value)) return "nan";
  if (log10_value == -HUGE_VAL) return "0";
  if (log10_value == HUGE_VAL) return "inf";
  double power = std::floor(log10_value);
  std::string mantissa = significant(std::pow(10.0, log10_value - power), digits);
  if (mantissa.rfind("10", 0) == 0 && mantissa.find_first_not_of("0.", 2) == std::string::npos) {
    mantissa = "1";  // 9.9999995 rounded up to the next power
    power += 1.0;
  }
  char exponent[32];
  std::snprintf(exponent, sizeof exponent, "e%+03.0f", power);
  return mantissa + exponent;
}

std::string significant_apart(double value, double other, int digits) {
  // Enough digits that the figure is off by less than half the gap between
  // the two: then no rounding of `other` reads the same.
  const double gap = std::fabs(value - other) / 2.0;
  for (int d = digits; d < 17; ++d) {
    const std::string text = significant(value, d);
    double back = 0.0;
    if (value == other || !std::isfinite(gap) ||
        (parse_double(text, back) && std::fabs(back - value) < gap)) {
      return text;
    }
  }
  return significant(value, 17);
}

}  // namespace ondrel::tools
