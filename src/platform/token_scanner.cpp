#include "platform/token_scanner.h"

#include "platform/decimal.h"

namespace ondrel {
namespace {
bool is_digit(int c) { return c >= '0' && c <= '9'; }
}  // namespace

int token_scanner::skip_space() {
  for (;;) {
    int c = in_.peek();
    if (!is_space(c)) return c;
    in_.advance();
  }
}

bool token_scanner::take_number() {
  token_.clear();
  int c = in_.peek();
  if (c == '+' || c == '-') {
    token_.push_back(static_cast<char>(c));
    in_.advance();
    c = in_.peek();
  }
  bool digits = false, point = false;
  for (;;) {
    if (is_digit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    token_.push_back(static_cast<char>(c));
    in_.advance();
    c = in_.peek();
  }
  if (!digits) return false;
  if (c == 'e' || c == 'E') {
    token_.push_back('e');
    in_.advance();
    c = in_.peek();
    if (c == '+' || c == '-') {
      token_.push_back(static_cast<char>(c));
      in_.advance();
      c = in_.peek();
    }
    while (is_digit(c)) {
      token_.push_back(static_cast<char>(c));
      in_.advance();
      c = in_.peek();
    }
  }
  return true;
}

scan_result token_scanner::read_word(std::string& out) {
  int c = skip_space();
  if (c < 0) return scan_result::end;
  out.clear();
  while (c >= 0 && !is_space(c)) {
    out.push_back(static_cast<char>(c));
    in_.advance();
    c = in_.peek();
  }
  return scan_result::stored;
}

scan_result token_scanner::read_double(double& out) {
  if (skip_space() < 0) return scan_result::end;
  if (!take_number()) return scan_result::no_match;
  out = decimal_to_double(token_);
  return scan_result::stored;
}

scan_result token_scanner::read_float(float& out) {
  if (skip_space() < 0) return scan_result::end;
  if (!take_number()) return scan_result::no_match;
  out = decimal_to_float(token_);
  return scan_result::stored;
}

scan_result token_scanner::read_long(std::int32_t& out) {
  int c = skip_space();
  if (c < 0) return scan_result::end;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in_.advance();
    c = in_.peek();
  }
  if (!is_digit(c)) return scan_result::no_match;
  std::uint32_t value = 0;  // unsigned: wrap-around is defined
  while (is_digit(c)) {
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
    in_.advance();
    c = in_.peek();
  }
  if (negative) value = 0u - value;
  out = static_cast<std::int32_t>(value);
  return scan_result::stored;
}

int token_scanner::read_float_triple(float& a, float& b, float& c) {
  scan_result r = read_float(a);
  if (r == scan_result::end) return -1;
  if (r != scan_result::stored) return 0;
  if (read_float(b) != scan_result::stored) return 1;
  if (read_float(c) != scan_result::stored) return 2;
  return 3;
}

}  // namespace ondrel
