// Formatted input as ondrel has read it since version 1.0: tokens, never lines.
// Every conversion first skips white space (space, tab, line feed, vertical
// tab, form feed, carriage return), then takes the longest text that can
// continue its token, and leaves the character that stopped it in the stream
// for the next conversion.  One scanner serves the console dialog and the
// transform file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/streams.h"

namespace ondrel {

// What one conversion found.
enum class scan_result {
  stored,    // a token was converted and stored
  no_match,  // the text there cannot start the token; nothing stored
  end,       // the data ended before the token began; nothing stored
};

class token_scanner {
 public:
  explicit token_scanner(input_stream& in) : in_(in) {}

  // "%s": the longest run of characters that are not white space.  All of
  // it is consumed, but only its first max_word_length characters are kept:
  // no system takes a longer file name, and an endless run of characters
  // must not take all the memory.
  static constexpr std::size_t max_word_length = std::size_t{1} << 20;
  scan_result read_word(std::string& out);
  // "%lf" and "%f": an optional sign, digits with at most one decimal point,
  // then optionally an exponent.  A sign or point taken before the scanner
  // finds that no digit follows is consumed.
  scan_result read_double(double& out);
  scan_result read_float(float& out);
  // "%ld": an optional sign and decimal digits, accumulated as value * 10 +
  // digit in 32-bit two's complement with the sign applied last.
  scan_result read_long(std::int32_t& out);

  // " %f %f %f": up to three numbers.  Returns how many were stored (0 to 3),
  // or -1 when the data ended before the first number.  Targets that get no
  // number keep their values.
  int read_float_triple(float& a, float& b, float& c);

  static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
  }

  // A number as scan_number found it.
  struct number_text {
    std::string_view text;  // sign, digits, point, exponent as written
    bool negative;
    // At most 19 digits, all in `significand`; otherwise only `text` counts.
    bool short_form;
    std::uint64_t significand;  // the digits read as one integer
    long power;                 // the power of ten of the last digit
  };

 private:
  // Skips white space; returns the next byte or -1 at the end.
  int skip_space();
  // Skips white space a block at a time; false at the end of the data,
  // otherwise the window starts at the next character.
  bool skip_space_in_window();
  // The text of the number for "%lf" and "%f", and its parts when short.
  scan_result scan_number(number_text& n);
  // Takes the text of one decimal number into token_.  False when no digit
  // came before the exponent (what was taken is consumed all the same).
  bool take_number();

  input_stream& in_;
  std::string token_;
};

}  // namespace ondrel
