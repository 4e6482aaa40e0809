// The token scanner on arbitrary bytes.  A sequence of conversions chosen by
// the first bytes runs over the rest, handed out in chunks as a pipe would;
// after each one the position, the result and the stored value must match an
// independent reading of the same text:
// - the scanner consumes input monotonically, never past the end, and only
//   what the conversion's rules take (a stored token consumes at least one
//   byte);
// - numbers agree bit for bit with the C library's strtod/strtof on the
//   consumed text, and "%ld" with a 32-bit wrapping accumulation;
// - a conversion that stores nothing leaves its target alone.
// Reads past the end of the data are caught by AddressSanitizer: libFuzzer's
// buffer is exactly as long as the input.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/streams.h"
#include "platform/token_scanner.h"

namespace {

using ondrel::scan_result;

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "scanner_fuzz: %s (at byte %zu)\n", what, at);
  std::abort();
}

void check(bool ok, const char* what, std::size_t at) {
  if (!ok) fail(what, at);
}

// The model: the same rules, written plainly over the whole text.
struct model {
  std::string_view t;

  static bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  std::size_t skip(std::size_t i) const {
    while (i < t.size() && space(t[i])) ++i;
    return i;
  }

  // Where the number starting at i ends, and whether it had a digit before
  // its exponent.  Without one, the end is after the sign and point taken.
  std::size_t number_end(std::size_t i, bool& has_digits) const {
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    has_digits = false;
    bool point = false;
    while (i < t.size() && (digit(t[i]) || (t[i] == '.' && !point))) {
      if (t[i] == '.') point = true; else has_digits = true;
      ++i;
    }
    if (!has_digits) return i;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      while (i < t.size() && digit(t[i])) ++i;
    }
    return i;
  }
};

std::size_t position(const ondrel::input_stream& in, std::string_view text) {
  return static_cast<std::size_t>(in.window_begin() - text.data());
}

template <typename T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// One "%f" or "%lf" conversion against the model.  Returns the model's result.
template <typename T>
scan_result check_number(ondrel::token_scanner& scanner, const ondrel::input_stream& in,
                         const model& m, std::size_t& at) {
  const T sentinel = static_cast<T>(-7.25);
  T value = sentinel;
  scan_result r;
  if constexpr (sizeof(T) == sizeof(float)) {
    r = scanner.read_float(value);
  } else {
    r = scanner.read_double(value);
  }
  const std::size_t start = m.skip(at);
  const std::size_t now = position(in, m.t);
  if (start == m.t.size()) {
    check(r == scan_result::end, "number: expected the end", at);
    check(now == m.t.size(), "number: end but input left", at);
    check(same_bits(value, sentinel), "number: end stored a value", at);
  } else {
    bool has_digits = false;
    const std::size_t end = m.number_end(start, has_digits);
    check(now == end, "number: consumed the wrong amount", at);
    if (!has_digits) {
      check(r == scan_result::no_match, "number: expected no match", at);
      check(same_bits(value, sentinel), "number: no match stored a value", at);
    } else {
      check(r == scan_result::stored, "number: expected a value", at);
      const std::string token(m.t.substr(start, end - start));
      T expected;
      if constexpr (sizeof(T) == sizeof(float)) {
        expected = std::strtof(token.c_str(), nullptr);
      } else {
        expected = std::strtod(token.c_str(), nullptr);
      }
      if (!same_bits(value, expected)) {
        std::fprintf(stderr, "token \"%s\": got %a, strto* gives %a\n", token.c_str(),
                     static_cast<double>(value), static_cast<double>(expected));
        fail("number: value differs from the C library", at);
      }
    }
  }
  at = now;
  return r;
}

void check_word(ondrel::token_scanner& scanner, const ondrel::input_stream& in, const model& m,
                std::size_t& at) {
  std::string word = "sentinel";
  const scan_result r = scanner.read_word(word);
  const std::size_t start = m.skip(at);
  const std::size_t now = position(in, m.t);
  if (start == m.t.size()) {
    check(r == scan_result::end, "word: expected the end", at);
    check(now == m.t.size(), "word: end but input left", at);
    check(word == "sentinel", "word: end stored a value", at);
  } else {
    std::size_t end = start;
    while (end < m.t.size() && !model::space(m.t[end])) ++end;
    check(r == scan_result::stored, "word: expected a word", at);
    check(now == end, "word: consumed the wrong amount", at);
    // Words are consumed whole but kept only to their first part.
    const std::size_t kept = std::min(end - start, ondrel::token_scanner::max_word_length);
    check(word == m.t.substr(start, kept), "word: wrong text", at);
  }
  at = now;
}

void check_long(ondrel::token_scanner& scanner, const ondrel::input_stream& in, const model& m,
                std::size_t& at) {
  std::int32_t value = -12345;
  const scan_result r = scanner.read_long(value);
  std::size_t i = m.skip(at);
  const std::size_t now = position(in, m.t);
  if (i == m.t.size()) {
    check(r == scan_result::end, "long: expected the end", at);
    check(now == m.t.size(), "long: end but input left", at);
    check(value == -12345, "long: end stored a value", at);
  } else {
    bool negative = false;
    if (m.t[i] == '+' || m.t[i] == '-') negative = m.t[i++] == '-';
    if (i == m.t.size() || !model::digit(m.t[i])) {
      check(r == scan_result::no_match, "long: expected no match", at);
      check(now == i, "long: no match consumed the wrong amount", at);
      check(value == -12345, "long: no match stored a value", at);
    } else {
      std::uint64_t v = 0;
      for (; i < m.t.size() && model::digit(m.t[i]); ++i) {
        v = (v * 10 + static_cast<std::uint64_t>(m.t[i] - '0')) & 0xFFFFFFFFu;
      }
      if (negative) v = (0x100000000u - v) & 0xFFFFFFFFu;
      check(r == scan_result::stored, "long: expected a value", at);
      check(now == i, "long: consumed the wrong amount", at);
      check(value == std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(v)),
            "long: wrong value", at);
    }
  }
  at = now;
}

void check_triple(ondrel::token_scanner& scanner, const ondrel::input_stream& in,
                  const model& m, std::size_t& at) {
  // " %f %f %f": up to three numbers, stopping at the first that is missing.
  float e[3] = {1.5f, 2.5f, 3.5f};
  int expected = 0;
  std::size_t pos = at;
  for (; expected < 3; ++expected) {
    const std::size_t start = m.skip(pos);
    if (start == m.t.size()) {
      pos = start;
      if (expected == 0) expected = -1;
      break;
    }
    bool has_digits = false;
    pos = m.number_end(start, has_digits);
    if (!has_digits) break;
    e[expected] = std::strtof(std::string(m.t.substr(start, pos - start)).c_str(), nullptr);
  }
  float v[3] = {1.5f, 2.5f, 3.5f};
  const int got = scanner.read_float_triple(v[0], v[1], v[2]);
  const std::size_t now = position(in, m.t);
  check(got == expected, "triple: wrong count", at);
  check(now == pos, "triple: consumed the wrong amount", at);
  for (int k = 0; k < 3; ++k) check(same_bits(v[k], e[k]), "triple: wrong value", at);
  at = now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: how the bytes arrive (1 to 16 at a time, or all at once).
  // Byte 1: the seed of the sequence of conversions.
  const std::size_t chunk = data[0] & 0x80 ? size : (data[0] & 0x0F) + 1u;
  std::uint32_t ops = data[1] * 2654435761u + 1u;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  ondrel::input_stream in(text, chunk);
  ondrel::token_scanner scanner(in);
  const model m{text};
  std::size_t at = 0;
  // Conversions that store nothing may leave the position where it is, so
  // the sequence is bounded rather than run to the end.
  for (std::size_t step = 0; step < 2 * text.size() + 4; ++step) {
    const std::size_t before = at;
    ops ^= ops << 13;
    ops ^= ops >> 17;
    ops ^= ops << 5;
    switch (ops % 5) {
      case 0: check_word(scanner, in, m, at); break;
      case 1: check_number<double>(scanner, in, m, at); break;
      case 2: check_number<float>(scanner, in, m, at); break;
      case 3: check_long(scanner, in, m, at); break;
      default: check_triple(scanner, in, m, at); break;
    }
    check(at >= before && at <= text.size(), "position moved backwards or past the end", at);
    if (at == text.size()) break;
  }
  return 0;
}
