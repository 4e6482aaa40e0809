#include "platform/token_scanner.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/decimal.h"
#include "platform/long_number.h"

namespace ondrel {
namespace {
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space_byte(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

// Takes the digits at `p`, appending each to `significand`; returns where
// they end, or null when they run to `end`.  (Words of eight digits at a
// time were tried and were slower: the end of each run then depends on the
// loaded bytes, which serialises the scan, where a predicted branch lets the
// processor run ahead.)
const char* take_digits(const char* p, const char* end, std::uint64_t& significand) {
  for (;; ++p) {
    if (p == end) return nullptr;
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d >= 10) return p;
    significand = significand * 10 + d;
  }
}

// The number that starts at `p`, found within [p, end) without touching the
// stream: the syntax of take_number(), and on the way the digits and the
// power of ten that the quick conversion needs.  False when the text runs to
// `end`, where the number might go on in the next block.  `digits` tells
// whether a digit came before the exponent; n.text must start at `p`.
bool find_number(const char* p, const char* end, token_scanner::number_text& n, bool& digits) {
  n.negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::uint64_t significand = 0;
  const char* first = p;
  if ((p = take_digits(p, end, significand)) == nullptr) return false;
  long count = p - first;
  long fraction = 0;
  if (*p == '.') {
    const char* fraction_first = ++p;
    if ((p = take_digits(p, end, significand)) == nullptr) return false;
    fraction = p - fraction_first;
    count += fraction;
  }
  digits = count > 0;
  if (!digits) {
    // A sign or point and no digit: taken, and nothing to convert.
    n.text = std::string_view(n.text.data(), static_cast<std::size_t>(p - n.text.data()));
    return true;
  }
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    if (++p == end) return false;
    bool negative = false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      if (++p == end) return false;
    }
    for (;; ++p) {
      if (p == end) return false;
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d >= 10) break;
      if (exponent < 100000) exponent = exponent * 10 + static_cast<long>(d);
    }
    if (negative) exponent = -exponent;
  }
  n.text = std::string_view(n.text.data(), static_cast<std::size_t>(p - n.text.data()));
  // Leading zeros count here too; a number of more than 19 digits, whose
  // integer has wrapped, goes to the general conversion.
  n.short_form = count <= 19;
  n.significand = significand;
  n.power = exponent - fraction;
  return true;
}

// The sign set without a branch: signs come in no order a predictor learns.
float with_sign(float magnitude, bool negative) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) |
                              std::uint32_t{negative} << 31);
}
double with_sign(double magnitude, bool negative) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                               std::uint64_t{negative} << 63);
}

}  // namespace

bool token_scanner::skip_space_in_window() {
  const char* p = in_.window_begin();
  const char* end = in_.window_end();
  for (;;) {
    while (p != end && is_space_byte(*p)) ++p;
    in_.consume_to(p);
    if (p != end) return true;
    // Only white space up to the end of the block: a terminal's next line
    // is awaited here, as it is when nothing but blanks has been typed.
    if (!in_.fill()) return false;
    p = in_.window_begin();
    end = in_.window_end();
  }
}

scan_result token_scanner::scan_number(number_text& n) {
  if (!skip_space_in_window()) return scan_result::end;
  // Fast path: the whole number lies inside the current block, so it is
  // read where it stands, in one pass.
  const char* begin = in_.window_begin();
  n.text = std::string_view(begin, 0);
  bool digits = false;
  if (find_number(begin, in_.window_end(), n, digits)) {
    in_.consume_to(begin + n.text.size());
    return digits ? scan_result::stored : scan_result::no_match;
  }
  // The number reaches the end of the block: nothing of it is consumed yet,
  // so it is taken again byte by byte, across blocks, and converted from
  // its text.
  if (!take_number()) return scan_result::no_match;
  n.text = token_;
  n.short_form = false;
  return scan_result::stored;
}

int token_scanner::skip_space() {
  return skip_space_in_window() ? static_cast<unsigned char>(*in_.window_begin()) : -1;
}

bool token_scanner::take_number() {
  // The text is kept as written up to a length no real number reaches; the
  // value of a longer one (as long as the file, say) is taken in bounded
  // memory by long_number, whose short text then stands for it.
  constexpr std::size_t written_limit = 1024;
  token_.clear();
  long_number whole;
  bool long_text = false;
  auto keep = [&](int ch) {
    if (token_.size() < written_limit) {
      token_.push_back(static_cast<char>(ch));
    } else {
      long_text = true;
    }
  };
  int c = in_.peek();
  if (c == '+' || c == '-') {
    keep(c);
    whole.sign(static_cast<char>(c));
    in_.advance();
    c = in_.peek();
  }
  bool digits = false, point = false;
  for (;;) {
    if (is_digit(c)) {
      digits = true;
      whole.digit(static_cast<char>(c));
    } else if (c == '.' && !point) {
      point = true;
      whole.point();
    } else {
      break;
    }
    keep(c);
    in_.advance();
    c = in_.peek();
  }
  if (!digits) return false;
  if (c == 'e' || c == 'E') {
    keep('e');
    in_.advance();
    c = in_.peek();
    if (c == '+' || c == '-') {
      keep(c);
      whole.exponent_sign(static_cast<char>(c));
      in_.advance();
      c = in_.peek();
    }
    while (is_digit(c)) {
      keep(c);
      whole.exponent_digit(static_cast<char>(c));
      in_.advance();
      c = in_.peek();
    }
  }
  if (long_text) token_ = whole.text();
  return true;
}

scan_result token_scanner::read_word(std::string& out) {
  int c = skip_space();
  if (c < 0) return scan_result::end;
  out.clear();
  while (c >= 0 && !is_space(c)) {
    if (out.size() < max_word_length) out.push_back(static_cast<char>(c));
    in_.advance();
    c = in_.peek();
  }
  return scan_result::stored;
}

scan_result token_scanner::read_double(double& out) {
  number_text n;
  const scan_result r = scan_number(n);
  if (r != scan_result::stored) return r;
  double magnitude;
  if (n.short_form && short_decimal_to_double(n.significand, n.power, magnitude)) {
    out = with_sign(magnitude, n.negative);
  } else {
    out = decimal_to_double(n.text);
  }
  return scan_result::stored;
}

scan_result token_scanner::read_float(float& out) {
  number_text n;
  const scan_result r = scan_number(n);
  if (r != scan_result::stored) return r;
  float magnitude;
  if (n.short_form && short_decimal_to_float(n.significand, n.power, magnitude)) {
    out = with_sign(magnitude, n.negative);
  } else {
    out = decimal_to_float(n.text);
  }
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

namespace {

// The next non-blank byte from `p`, for the blanks before the first number
// of a row, or null when more than two blanks come (or the text ends).
const char* skip_row_blanks(const char* p, const char* end) {
  if (static_cast<unsigned char>(*p) > ' ') return p;  // white space is at most ' '
  if (!is_space_byte(*p)) return p;
  if (++p == end) return nullptr;
  if (static_cast<unsigned char>(*p) > ' ') return p;
  if (!is_space_byte(*p)) return p;
  if (++p == end) return nullptr;
  if (static_cast<unsigned char>(*p) > ' ') return p;
  return is_space_byte(*p) ? nullptr : p;
}

// The digits at `p`, appended to `significand`; returns where they end.  No
// end is tested: the caller knows of a byte that is no digit further on.
const char* take_row_digits(const char* p, std::uint64_t& significand) {
  for (;; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (d >= 10) return p;
    significand = significand * 10 + d;
  }
}

// Eight bytes as one little-endian word: the first byte is the lowest.
std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) reversed = reversed << 8 | (word & 0xFF);
    word = reversed;
  }
  return word;
}

// How many of the word's bytes, from the first, are decimal digits (0 to 8).
// Each test works on 7-bit bytes, so that no sum carries into the next byte;
// bytes with the top bit set are no digits anyway.
unsigned digit_run(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t tops = ones * 0x80;
  const std::uint64_t low7 = word & ~tops;
  const std::uint64_t at_least_0 = low7 + ones * (0x80 - '0');
  const std::uint64_t above_9 = low7 + ones * (0x80 - '9' - 1);
  const std::uint64_t other = (~at_least_0 | above_9 | word) & tops;
  return static_cast<unsigned>(std::countr_zero(other)) / 8;  // 64 when none
}

// The value of the first `count` (0 to 8) digits of the word: moved to the
// top with zeros in front, then pairs, fours and the eight combined by three
// multiplications instead of a chain of eight.
std::uint64_t digits_value(std::uint64_t word, unsigned count) {
  std::uint64_t v = word - 0x3030303030303030u;
  const unsigned half_shift = 32 - 4 * count;  // two shifts: one of 64 is undefined
  v = v << half_shift << half_shift;
  v = v * 10 + (v >> 8);
  constexpr std::uint64_t pair_mask = 0x000000FF000000FFu;
  return ((v & pair_mask) * (100 + (std::uint64_t{1000000} << 32)) +
          ((v >> 16) & pair_mask) * (1 + (std::uint64_t{10000} << 32))) >>
         32;
}

constexpr std::uint64_t powers_of_ten[] = {1u,         10u,         100u,         1000u,
                                           10000u,     100000u,     1000000u,     10000000u,
                                           100000000u, 1000000000u, 10000000000u, 100000000000u};

// One number of a row, converted the quick way, as find_number() and
// read_float() would take it; the line feed ending the row stops every run,
// so no byte is compared with the end of the block.  Returns the number's
// end, or null when it is not a short number for the quick conversion.
// Inlined in each of its three places in a row: a call, with the registers
// it saves and restores, costs a tenth of a number's instructions.
[[gnu::always_inline]] inline const char* take_row_number(const char* p, float& out) {
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  std::uint64_t significand = 0;
  const char* first = p;
  p = take_row_digits(p, significand);
  long count = p - first;
  long fraction = 0;
  if (*p == '.') {
    // The fraction, the longest run, a word at a time.
    const std::uint64_t word = load_word(++p);
    const unsigned run = digit_run(word);
    significand = significand * powers_of_ten[run] + digits_value(word, run);
    const char* fraction_first = p;
    p += run;
    if (run == 8) p = take_row_digits(p, significand);
    fraction = p - fraction_first;
    count += fraction;
  }
  if (count == 0 || count > 19) return nullptr;
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negative_exponent = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // Two digits, as "%e" writes them: one step, no loop.
    const unsigned tens = static_cast<unsigned char>(p[0]) - unsigned{'0'};
    const unsigned ones = tens < 10 ? static_cast<unsigned char>(p[1]) - unsigned{'0'} : 10;
    if (ones < 10 && static_cast<unsigned char>(p[2]) - unsigned{'0'} >= 10) {
      exponent = static_cast<long>(tens * 10 + ones);
      p += 2;
    }
    for (;; ++p) {
      const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
      if (d >= 10) break;
      if (exponent < 100000) exponent = exponent * 10 + static_cast<long>(d);
    }
    if (negative_exponent) exponent = -exponent;
  }
  float magnitude;
  if (!short_decimal_to_float(significand, exponent - fraction, magnitude)) return nullptr;
  out = with_sign(magnitude, negative);
  return p;
}

// The blanks between the numbers of a row, up to its line feed.
const char* skip_inner_blanks(const char* p) {
  if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ') return p + 1;
  while (*p != '\n' && is_space_byte(*p)) ++p;
  return p;
}

}  // namespace

int token_scanner::read_float_triple(float& a, float& b, float& c) {
  // A row of a table as it comes, three short numbers on one line, all inside
  // the block: taken in one pass, without the general scanner's bookkeeping
  // per number, and with the row's line feed as the stop of every run.
  // Anything else is read again from the same place the general way:
  // nothing is consumed or stored before the whole row is taken.
  const char* p = in_.window_begin();
  const char* end = in_.window_end();
  const char* q = p != end ? skip_row_blanks(p, end) : nullptr;
  const void* feed = q != nullptr ? std::memchr(q, '\n', static_cast<std::size_t>(end - q)) : nullptr;
  if (feed != nullptr && end - static_cast<const char*>(feed) > 8) {
    const char* row_end = static_cast<const char*>(feed);
    float va, vb, vc;
    if ((q = take_row_number(q, va)) != nullptr && (q = skip_inner_blanks(q)) != row_end &&
        (q = take_row_number(q, vb)) != nullptr && (q = skip_inner_blanks(q)) != row_end &&
        (q = take_row_number(q, vc)) != nullptr) {
      in_.consume_to(q);
      a = va;
      b = vb;
      c = vc;
      return 3;
    }
  }
  scan_result r = read_float(a);
  if (r == scan_result::end) return -1;
  if (r != scan_result::stored) return 0;
  if (read_float(b) != scan_result::stored) return 1;
  if (read_float(c) != scan_result::stored) return 2;
  return 3;
}

}  // namespace ondrel
