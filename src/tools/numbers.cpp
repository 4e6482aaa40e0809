#include "tools/numbers.h"

#include <charconv>

#include "platform/streams.h"
#include "platform/token_scanner.h"

namespace ondrel::tools {
namespace {

// The scanner's conversion, then a check that nothing of the field is left:
// "1.2.3" or "12abc" is not a number here, as it would be two tokens in a
// response program's table.
template <typename T>
bool parse_whole(std::string_view field, T& out) {
  if (field.empty() || token_scanner::is_space(static_cast<unsigned char>(field.front()))) {
    return false;
  }
  input_stream in(field);
  token_scanner scanner(in);
  T value{};
  scan_result r;
  if constexpr (sizeof(T) == sizeof(float)) {
    r = scanner.read_float(value);
  } else {
    r = scanner.read_double(value);
  }
  if (r != scan_result::stored || in.peek() >= 0) return false;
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

}  // namespace ondrel::tools
