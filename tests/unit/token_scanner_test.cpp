// The token scanner: what each conversion takes, what it stores, and what it
// leaves in the stream for the next one.  Every case is run over the whole
// text at once and again with the text handed out in small pieces, the way a
// pipe or a terminal delivers it, so that tokens straddle the blocks.
#include "platform/token_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/decimal.h"

namespace ondrel {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// One conversion and what it should give.
struct step {
  char conversion;  // 's' word, 'l' long, 'd' double, 'f' float
  scan_result result;
  double number = 0;       // the value stored by 'l', 'd', 'f'
  const char* word = "";   // the value stored by 's'
  const char* rest = nullptr;  // the unread text afterwards, when checked
};

struct scan_case {
  const char* name;
  std::string input;
  std::vector<step> steps;
};

constexpr scan_result stored = scan_result::stored;
constexpr scan_result no_match = scan_result::no_match;
constexpr scan_result end = scan_result::end;

std::string drain(input_stream& in) {
  std::string rest;
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    rest.push_back(static_cast<char>(c));
    in.advance();
  }
  return rest;
}

// What a case leaves unread after a given step.  Draining consumes, so the
// case is replayed on a fresh stream up to that step and then drained.
std::string rest_after(const scan_case& c, std::size_t chunk, std::size_t last_step);

void run_step(token_scanner& scanner, const step& s, const std::string& where) {
  SCOPED_TRACE(where);
  // Sentinels: a conversion that stores nothing must leave them untouched.
  const double sentinel = 12345.25;
  switch (s.conversion) {
    case 's': {
      std::string word = "unchanged";
      ASSERT_EQ(scanner.read_word(word), s.result);
      EXPECT_EQ(word, s.result == stored ? std::string(s.word) : "unchanged");
      break;
    }
    case 'l': {
      std::int32_t value = 777;
      ASSERT_EQ(scanner.read_long(value), s.result);
      EXPECT_EQ(value, s.result == stored ? static_cast<std::int32_t>(s.number) : 777);
      break;
    }
    case 'd': {
      double value = sentinel;
      ASSERT_EQ(scanner.read_double(value), s.result);
      double expected = s.result == stored ? s.number : sentinel;
      EXPECT_EQ(value, expected);
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
      break;
    }
    case 'f': {
      float value = static_cast<float>(sentinel);
      ASSERT_EQ(scanner.read_float(value), s.result);
      float expected = s.result == stored ? static_cast<float>(s.number)
                                          : static_cast<float>(sentinel);
      EXPECT_EQ(value, expected);
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
      break;
    }
    default:
      FAIL() << "bad conversion " << s.conversion;
  }
}

std::string rest_after(const scan_case& c, std::size_t chunk, std::size_t last_step) {
  input_stream in(c.input, chunk);
  token_scanner scanner(in);
  for (std::size_t i = 0; i <= last_step; ++i) {
    run_step(scanner, c.steps[i], "replay");
  }
  return drain(in);
}

std::vector<scan_case> scan_cases() {
  return {
      // Dialog answers: a format code read with %ld, then the next answer
      // taken at once from what the code left behind.
      {"format_2_5", "2.5\n", {{'l', stored, 2, "", ".5\n"}, {'d', stored, 0.5, "", "\n"}}},
      {"format_1_9", "1.9\n", {{'l', stored, 1, "", ".9\n"}, {'d', stored, 0.9, "", "\n"}}},
      {"no_hex_prefix", "0x1\n",
       {{'l', stored, 0, "", "x1\n"},
        {'d', no_match, 0, "", "x1\n"},
        {'l', no_match, 0, "", "x1\n"},
        {'s', stored, 0, "x1", "\n"}}},
      {"hex_for_double", "0x10", {{'d', stored, 0, "", "x10"}}},
      // %ld accumulates in 32 bits and applies the sign last.
      {"wrap_2_32_plus_1", "4294967297", {{'l', stored, 1, "", ""}}},
      {"wrap_negative", "-4294967297", {{'l', stored, -1, "", ""}}},
      {"wrap_2_31", "2147483648", {{'l', stored, int_min}}},
      {"int_min", "-2147483648", {{'l', stored, int_min}}},
      {"wrap_all_ones", "4294967295", {{'l', stored, -1}}},
      {"wrap_long_run", "99999999999999999999", {{'l', stored, 1661992959}}},
      {"long_plus_sign", "+7 -0 0012", {{'l', stored, 7}, {'l', stored, 0}, {'l', stored, 12, "", ""}}},
      {"long_sign_without_digit", "- 5", {{'l', no_match, 0, "", " 5"}, {'l', stored, 5}}},
      {"long_exponent_left", "3e2", {{'l', stored, 3, "", "e2"}}},
      // A word stops every numeric answer that follows it.
      {"word_blocks_numbers", "abc\n",
       {{'d', no_match, 0, "", "abc\n"},
        {'l', no_match, 0, "", "abc\n"},
        {'f', no_match, 0, "", "abc\n"},
        {'d', no_match, 0, "", "abc\n"}}},
      {"infinity_and_nan_words", "inf nan infinity",
       {{'d', no_match, 0, "", "inf nan infinity"},
        {'s', stored, 0, "inf"},
        {'f', no_match, 0, "", "nan infinity"}}},
      // Out of range: infinity or zero of the sign, no report.
      {"double_overflow", "1e400", {{'d', stored, inf, "", ""}}},
      {"double_underflow", "1e-400", {{'d', stored, 0.0, "", ""}}},
      {"double_overflow_negative", "-1e400", {{'d', stored, -inf}}},
      {"double_underflow_negative", "-1e-400", {{'d', stored, -0.0}}},
      {"double_huge_exponent", "1e99999999999999999999 -1e-99999999999999999999",
       {{'d', stored, inf}, {'d', stored, -0.0}}},
      {"double_zero_huge_exponent", "0e99999 0.000e-99999", {{'d', stored, 0.0}, {'d', stored, 0.0}}},
      {"double_largest", "1.7976931348623157e308", {{'d', stored, 1.7976931348623157e308}}},
      {"double_smallest_subnormal", "4.9406564584124654e-324", {{'d', stored, 4.9406564584124654e-324}}},
      {"float_overflow", "1e39 -1e39", {{'f', stored, inf}, {'f', stored, -inf}}},
      {"float_underflow", "1e-46 -1e-46", {{'f', stored, 0.0}, {'f', stored, -0.0}}},
      // An exponent letter and its sign are taken even without digits.
      {"exponent_without_digits", "1e", {{'d', stored, 1, "", ""}}},
      {"exponent_sign_without_digits", "1e+", {{'d', stored, 1, "", ""}}},
      {"exponent_minus_without_digits", "2E-\n", {{'d', stored, 2, "", "\n"}}},
      {"exponent_then_letter", "1ex", {{'d', stored, 1, "", "x"}}},
      {"exponent_sign_then_letter", "1e-x", {{'f', stored, 1, "", "x"}}},
      {"exponent_then_point", "1e5.5", {{'d', stored, 1e5, "", ".5"}, {'d', stored, 0.5, "", ""}}},
      {"exponent_forms", "1E5 1.5e+3 25e-1 .5e1 5.e-1",
       {{'d', stored, 1e5}, {'d', stored, 1500}, {'d', stored, 2.5}, {'d', stored, 5}, {'d', stored, 0.5, "", ""}}},
      // A sign or point with no digit after it is consumed, nothing stored.
      {"lone_minus", "-", {{'d', no_match, 0, "", ""}}},
      {"lone_point", ".", {{'d', no_match, 0, "", ""}}},
      {"minus_point", "-.", {{'f', no_match, 0, "", ""}}},
      {"minus_point_letter", "-.x", {{'d', no_match, 0, "", "x"}}},
      {"two_signs", "+-1", {{'d', no_match, 0, "", "-1"}, {'d', stored, -1, "", ""}}},
      {"two_minus", "--1", {{'d', no_match, 0, "", "-1"}}},
      {"point_then_exponent", ".e5", {{'d', no_match, 0, "", "e5"}}},
      {"sign_then_space", "- 1", {{'d', no_match, 0, "", " 1"}, {'d', stored, 1}}},
      {"lone_minus_then_line_feed", "-\n7", {{'f', no_match, 0, "", "\n7"}, {'f', stored, 7, "", ""}}},
      // A number ends where it cannot go on; the next starts right there.
      {"one_minus_two", "1-2", {{'d', stored, 1, "", "-2"}, {'d', stored, -2, "", ""}}},
      {"two_points", "1.2.3", {{'d', stored, 1.2, "", ".3"}, {'d', stored, 0.3, "", ""}}},
      {"decimal_comma", "1,5 2,5", {{'f', stored, 1, "", ",5 2,5"}, {'f', no_match, 0, "", ",5 2,5"}}},
      {"plus_sign", "+2.5", {{'d', stored, 2.5, "", ""}}},
      {"negative_zero", "-0 -0.0", {{'d', stored, -0.0}, {'f', stored, -0.0}}},
      {"zeros", "0 000.000 0.", {{'d', stored, 0.0}, {'d', stored, 0.0}, {'d', stored, 0.0, "", ""}}},
      {"leading_zeros", "007.50", {{'d', stored, 7.5, "", ""}}},
      {"float_rounds_once", "0.1 16777217", {{'f', stored, 0.1f}, {'f', stored, 16777216.0f}}},
      // White space: every kind is skipped before a conversion, none after.
      {"blank_lines", "\n\n  \t\r\n 42 \n", {{'l', stored, 42, "", " \n"}}},
      {"every_white_space", " \t\n\v\f\r3.5\v", {{'d', stored, 3.5, "", "\v"}}},
      {"crlf_answers", "100\r\n1\r\n0.05\r\n",
       {{'d', stored, 100, "", "\r\n1\r\n0.05\r\n"}, {'l', stored, 1}, {'d', stored, 0.05, "", "\r\n"}}},
      // %s takes everything up to white space, exactly as typed.
      {"two_names_one_line", "in.txt out.txt\n",
       {{'s', stored, 0, "in.txt", " out.txt\n"}, {'s', stored, 0, "out.txt", "\n"}, {'s', end, 0, "", ""}}},
      {"word_stops_at_any_white_space", "a\vb c\fd e\rf",
       {{'s', stored, 0, "a", "\vb c\fd e\rf"}, {'s', stored, 0, "b"}, {'s', stored, 0, "c"},
        {'s', stored, 0, "d"}, {'s', stored, 0, "e"}, {'s', stored, 0, "f", ""}}},
      {"word_takes_odd_bytes", "\xEF\xBB\xBF" "12\x1A-x \x01",
       {{'s', stored, 0, "\xEF\xBB\xBF" "12\x1A-x", " \x01"}, {'s', stored, 0, "\x01", ""}}},
      {"word_of_digits", "  12.5e3x ", {{'s', stored, 0, "12.5e3x", " "}}},
      {"long_name", "  " + std::string(300, 'n') + "\n", {{'s', stored, 0, nullptr, "\n"}}},
      // The end of the data before a token: `end`, nothing stored.
      {"empty", "", {{'s', end}, {'d', end}, {'f', end}, {'l', end, 0, "", ""}}},
      {"white_space_only", "  \n\t\r\n", {{'d', end, 0, "", ""}, {'l', end}, {'s', end}}},
      {"end_after_number", "5", {{'l', stored, 5, "", ""}, {'l', end}, {'d', end}}},
  };
}

class token_scanner_cases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(token_scanner_cases, conversions_store_and_leave_the_expected_text) {
  const std::size_t chunk = GetParam();
  for (scan_case c : scan_cases()) {
    // The long name is checked against the text it was built from.
    std::string long_name(300, 'n');
    for (step& s : c.steps) {
      if (s.conversion == 's' && s.word == nullptr) s.word = long_name.c_str();
    }
    input_stream in(c.input, chunk);
    token_scanner scanner(in);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::string where = std::string(c.name) + " step " + std::to_string(i) +
                          " chunk " + std::to_string(chunk);
      run_step(scanner, c.steps[i], where);
      if (::testing::Test::HasFatalFailure()) break;
      if (c.steps[i].rest != nullptr) {
        EXPECT_EQ(rest_after(c, chunk, i), c.steps[i].rest) << where;
      }
    }
  }
}

// 1: every byte its own block; 2, 3, 7: tokens cut at every place; large:
// the whole text in one window.
INSTANTIATE_TEST_SUITE_P(chunks, token_scanner_cases,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3},
                                           std::size_t{7}, std::size_t{1} << 20));

// " %f %f %f": how many numbers were stored, which targets kept their value,
// and where the next group starts.
TEST(token_scanner, float_triple_counts_and_leaves_the_rest) {
  struct triple_case {
    const char* input;
    int result;
    float a, b, c;  // after the call, each starting at 9
    const char* rest;
  };
  const triple_case cases[] = {
      {"1 2 3\n4", 3, 1, 2, 3, "\n4"},
      // Rows of a table, and rows that only look like them.
      {"1 2 3\r\n", 3, 1, 2, 3, "\r\n"},
      {"\r\n1 2 3 4\n", 3, 1, 2, 3, " 4\n"},
      {"1 2\n3 4\n", 3, 1, 2, 3, " 4\n"},
      {"1\n2 3\n", 3, 1, 2, 3, "\n"},
      {"1e 2e+ 3E-\n", 3, 1, 2, 3, "\n"},
      {"-.5 +.5e1 5.\n", 3, -0.5, 5, 5, "\n"},
      {"1.5.5 2 3\n", 3, 1.5, 0.5, 2, " 3\n"},
      {"12345678901234567890 1e-50 2e50\n", 3, 1.2345679e19f, 0, INFINITY, "\n"},
      {"1 2 x\n", 2, 1, 2, 9, "x\n"},
      {"1   2 3\n", 3, 1, 2, 3, "\n"},
      {"1\t2\r\n3 x", 3, 1, 2, 3, " x"},
      {"1 2", 2, 1, 2, 9, ""},
      {"1 2\n", 2, 1, 2, 9, ""},
      {"1", 1, 1, 9, 9, ""},
      {"1 x 3", 1, 1, 9, 9, "x 3"},
      {"1 2 -\n4 5 6", 2, 1, 2, 9, "\n4 5 6"},
      {"1 2 .x", 2, 1, 2, 9, "x"},
      {"1-2-3-4", 3, 1, -2, -3, "-4"},
      {"x 1 2", 0, 9, 9, 9, "x 1 2"},
      {"- 1 2", 0, 9, 9, 9, " 1 2"},
      {"\x1A", 0, 9, 9, 9, "\x1A"},
      {"", -1, 9, 9, 9, ""},
      {" \r\n\t ", -1, 9, 9, 9, ""},
  };
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    for (const triple_case& t : cases) {
      SCOPED_TRACE(::testing::Message() << '"' << t.input << "\" chunk " << chunk);
      input_stream in(t.input, chunk);
      token_scanner scanner(in);
      float a = 9, b = 9, c = 9;
      EXPECT_EQ(scanner.read_float_triple(a, b, c), t.result);
      EXPECT_EQ(a, t.a);
      EXPECT_EQ(b, t.b);
      EXPECT_EQ(c, t.c);
      EXPECT_EQ(drain(in), t.rest);
    }
  }
}

// Rows read from the whole text at once (where a row that lies in the block
// is taken in one pass) against the same text a byte at a time (where every
// number goes through the general scanner): the same counts, the same bits,
// the same text left.  The rows are mostly table-like, with every kind of
// number, blank and break mixed in, and blocks of 61 bytes cut rows too.
TEST(token_scanner, rows_in_one_pass_match_rows_a_byte_at_a_time) {
  std::mt19937_64 rng(0x7a61e5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto number = [&] {
    std::string text;
    switch (pick(0, 9)) {
      case 0: text += '-'; break;
      case 1: text += '+'; break;
      case 2: text += "-"; break;
      default: break;
    }
    const int integer = pick(0, 9) == 0 ? pick(0, 22) : pick(0, 4);
    for (int i = 0; i < integer; ++i) text += static_cast<char>('0' + pick(0, 9));
    if (pick(0, 5) != 0) text += '.';
    const int fraction = pick(0, 9) == 0 ? pick(0, 22) : pick(0, 12);
    for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + pick(0, 9));
    if (pick(0, 1) == 0) {
      text += pick(0, 5) == 0 ? 'E' : 'e';
      if (pick(0, 4) != 0) text += pick(0, 2) == 0 ? '+' : '-';
      const int digits = pick(0, 9) == 0 ? pick(0, 8) : pick(1, 3);
      for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 60) == 0) text += ".5";
    if (pick(0, 200) == 0) text += "x";
    return text;
  };
  const char* blanks[] = {" ", " ", " ", "\t", "  ", "\r\n", "\n", " \r\n"};
  std::string text;
  for (int row = 0; row < 6000; ++row) {
    const int columns = pick(0, 20) == 0 ? pick(1, 5) : 3;
    for (int k = 0; k < columns; ++k) {
      if (k > 0) text += blanks[pick(0, 20) == 0 ? pick(0, 7) : 0];
      text += number();
    }
    text += pick(0, 9) == 0 ? "\n" : "\r\n";
  }
  text.resize(text.size() - 2);  // no line feed after the last row
  for (std::size_t chunk : {std::size_t{61}, text.size()}) {
    input_stream fast_in(text, chunk), slow_in(text, 1);
    token_scanner fast(fast_in), slow(slow_in);
    for (int row = 0;; ++row) {
      float fa = 9, fb = 9, fc = 9, sa = 9, sb = 9, sc = 9;
      const int fast_count = fast.read_float_triple(fa, fb, fc);
      const int slow_count = slow.read_float_triple(sa, sb, sc);
      ASSERT_EQ(fast_count, slow_count) << "row " << row << " chunk " << chunk;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fa), std::bit_cast<std::uint32_t>(sa)) << "row " << row;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fb), std::bit_cast<std::uint32_t>(sb)) << "row " << row;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(fc), std::bit_cast<std::uint32_t>(sc)) << "row " << row;
      if (fast_count < 3) {
        // The text a failed row stops at: skipped the same way by both.
        ASSERT_EQ(fast_in.peek(), slow_in.peek()) << "row " << row;
        if (fast_in.peek() < 0) break;
        fast_in.advance();
        slow_in.advance();
      }
    }
  }
}

// Fractions of every length from none to 21 digits (a word of eight digits,
// one short of it, one over it, two words), with the row at every place of
// the block, up to its last bytes: the same numbers as the general scanner
// takes a byte at a time, and as the conversion of the text.
TEST(token_scanner, row_fractions_of_every_length_anywhere_in_the_block) {
  std::string text;
  std::vector<std::string> numbers;
  const std::string digits = "918273645546372819009";
  for (int length = 0; length <= 21; ++length) {
    for (const char* form : {"", "e-05", "E+3", "e"}) {
      for (const char* integer : {"0", "7", "1998", ""}) {
        if (*integer == '\0' && length == 0) continue;
        const std::string n = std::string(length % 2 == 0 ? "-" : "") + integer + "." +
                              digits.substr(0, static_cast<std::size_t>(length)) + form;
        numbers.push_back(n);
      }
    }
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += numbers[i];
    text += i % 3 == 2 ? "\r\n" : " ";
  }
  for (std::size_t chunk = 40; chunk <= 72; ++chunk) {
    input_stream fast_in(text, chunk), slow_in(text, 1);
    token_scanner fast(fast_in), slow(slow_in);
    std::size_t next = 0;
    for (;;) {
      float f[3] = {9, 9, 9}, s[3] = {9, 9, 9};
      const int fast_count = fast.read_float_triple(f[0], f[1], f[2]);
      ASSERT_EQ(fast_count, slow.read_float_triple(s[0], s[1], s[2])) << "chunk " << chunk;
      if (fast_count <= 0) break;
      for (int k = 0; k < fast_count; ++k, ++next) {
        ASSERT_LT(next, numbers.size());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f[k]), std::bit_cast<std::uint32_t>(s[k]))
            << numbers[next] << " chunk " << chunk;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f[k]),
                  std::bit_cast<std::uint32_t>(decimal_to_float(numbers[next])))
            << numbers[next] << " chunk " << chunk;
      }
    }
    EXPECT_EQ(next, numbers.size()) << "chunk " << chunk;
  }
}

// Every byte value right after a fraction's digits, at each place in the
// word the fraction is read with: only the ten digits go on, every other
// byte (those with the top bit set, '/' and ':' included) ends the number.
TEST(token_scanner, every_byte_after_a_row_fraction) {
  for (int byte = 0; byte < 256; ++byte) {
    for (int length = 0; length <= 9; ++length) {
      std::string text = "1.";
      text.append(static_cast<std::size_t>(length), '5');
      text += static_cast<char>(byte);
      text += " 2 3\n";
      text.append(16, ' ');
      input_stream fast_in(text), slow_in(text, 1);
      token_scanner fast(fast_in), slow(slow_in);
      float f[3] = {9, 9, 9}, s[3] = {9, 9, 9};
      ASSERT_EQ(fast.read_float_triple(f[0], f[1], f[2]), slow.read_float_triple(s[0], s[1], s[2]))
          << byte << " after " << length;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(f[k], s[k]) << byte << " after " << length;
      EXPECT_EQ(drain(fast_in), drain(slow_in)) << byte << " after " << length;
    }
  }
}

// A terminal hands over one line per read, and the next read waits for the
// user.  A conversion whose token ends inside the current block must not ask
// for the next block, or the prompt after it would never be shown.
TEST(token_scanner, conversion_does_not_fetch_past_its_terminator) {
  const std::string typed = "12\n" "2.5\n" "name\n" "x";
  // Blocks of 3, 4 and 5 bytes: exactly the three lines, then "x".
  input_stream in(typed, 3);
  token_scanner scanner(in);
  std::int32_t code = 0;
  ASSERT_EQ(scanner.read_long(code), stored);
  EXPECT_EQ(code, 12);
  // Only the line feed of the first block is left: the second is unread.
  EXPECT_EQ(in.window_end() - in.window_begin(), 1);
  EXPECT_EQ(*in.window_begin(), '\n');

  input_stream lines("2.5\nname\n", 4);
  token_scanner answers(lines);
  double value = 0;
  ASSERT_EQ(answers.read_double(value), stored);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(std::string(lines.window_begin(), lines.window_end()), "\n");

  input_stream words("name\nnext", 5);
  token_scanner names(words);
  std::string word;
  ASSERT_EQ(names.read_word(word), stored);
  EXPECT_EQ(word, "name");
  EXPECT_EQ(std::string(words.window_begin(), words.window_end()), "\n");
}

// Long tokens, longer than any block, and numbers of many digits come out
// whole and correctly rounded.
TEST(token_scanner, long_tokens_across_many_blocks) {
  std::string digits = "1." + std::string(340, '0') + "1";  // 344 characters
  std::string text = "  " + digits + " -" + digits + "e-2 " + std::string(5000, 'w') + " ";
  for (std::size_t chunk : {std::size_t{1}, std::size_t{16}, std::size_t{4096}}) {
    input_stream in(text, chunk);
    token_scanner scanner(in);
    double d = 0;
    float f = 0;
    std::string w;
    ASSERT_EQ(scanner.read_double(d), stored);
    EXPECT_EQ(d, 1.0);
    ASSERT_EQ(scanner.read_float(f), stored);
    EXPECT_EQ(f, -0.01f);
    ASSERT_EQ(scanner.read_word(w), stored);
    EXPECT_EQ(w, std::string(5000, 'w'));
    EXPECT_EQ(drain(in), " ");
  }
}

// The scanner converts the common short numbers itself, while it finds
// their end; every number must come out exactly as the decimal conversion
// (checked against exact arithmetic in its own test) gives it, whether the
// number lies inside one block or straddles two.
TEST(token_scanner, numbers_match_the_decimal_conversion) {
  std::mt19937_64 rng(0x5ca77e5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> numbers = {
      // The nearest double of these is a float midpoint; they are not.
      "1.00000005960464478", "1.00000005960464477", "-3.40282356779733661e38",
      "0.5282756984233856", "0.5457923710346222", "-0.8679849803447723", "6061094105243683e-16",
      "9007199254740993", "18446744073709551615", "18446744073709551616", "0.0000000000000000000001",
      "1e22", "1e23", "1e-22", "1e-23", "4.7e-38", "-0", "0e400", "12345678901234567890123",
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (pick(0, 2) == 0) text += pick(0, 1) == 0 ? '-' : '+';
    const int digits = pick(0, 9) == 0 ? pick(16, 26) : pick(1, 12);
    const int point = pick(-1, digits);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + pick(d == 0 && pick(0, 3) != 0 ? 1 : 0, 9));
    }
    if (point == digits) text += '.';
    if (pick(0, 2) != 0) {
      text += pick(0, 3) == 0 ? 'E' : 'e';
      const int exponent = pick(-45, 40);
      text += exponent < 0 ? "-" : pick(0, 1) == 0 ? "+" : "";
      text += std::to_string(std::abs(exponent));
    }
    numbers.push_back(text);
  }
  std::string all;
  for (const std::string& n : numbers) all += n + (all.size() % 3 == 0 ? "\r\n" : " ");
  for (std::size_t chunk : {std::size_t{5}, std::size_t{4096}}) {
    input_stream floats(all, chunk), doubles(all, chunk);
    token_scanner float_scanner(floats), double_scanner(doubles);
    for (const std::string& n : numbers) {
      float f = 0;
      double d = 0;
      ASSERT_EQ(float_scanner.read_float(f), stored) << n;
      ASSERT_EQ(double_scanner.read_double(d), stored) << n;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(decimal_to_float(n)))
          << n << " chunk " << chunk;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(d), std::bit_cast<std::uint64_t>(decimal_to_double(n)))
          << n << " chunk " << chunk;
    }
    float f = 0;
    EXPECT_EQ(float_scanner.read_float(f), end);
  }
}

}  // namespace
}  // namespace ondrel
