#include "tools/files/numbers.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/streams.h"
#include "platform/token_scanner.h"

namespace ondrel::tools {
namespace {

// The scanner's conversion, then a check that nothing of the field is left:
// "1.2.3" or "12abc" is not a number here, as it would be two tokens in a
// response program's table.  The field is scanned with a blank after it:
// the scanner's quick way needs to see where a number ends within its
// window, and a number that runs to the window's end takes the slow way.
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
  if (r != scan_result::stored || in.window_begin() != text.data() + field.size()) return false;
  out = value;
  return true;
}

template <typename T>
std::string to_text(T value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

}  // namespace

bool parse_double(std::string_view field, double& out) { return parse_whole(field, out); }
bool parse_float(std::string_view field, float& out) { return parse_whole(field, out); }

std::string shortest(double value) { return to_text(value); }
std::string shortest(float value) { return to_text(value); }

std::string significant(double value, int digits) {
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return std::string(buffer, r.ptr);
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
