// Numbers in the companion's files: read with the program's own scanner (the
// same syntax and correctly rounded conversion as the response program, and
// no locale), written as the shortest text that reads back to the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ondrel::tools {

// True when the whole of `field` is one decimal number (optional sign,
// digits with at most one point, optional exponent of at least one digit);
// its value in `out`.  "1.5e" and "2e-" are not numbers here: the response
// program's scanner reads them as 1.5 and 2, but in a file of the companion
// they are a cut-off text, not a value.
bool parse_double(std::string_view field, double& out);
bool parse_float(std::string_view field, float& out);
// parse_double by the scanner alone, never by quick_number below: the
// reference the quick way is tested against.
bool parse_double_scanned(std::string_view field, double& out);

// The quick way for the numbers a table is made of: an optional sign, at
// most 19 significant digits with at most one point, and an exponent of at
// most four digits if any (after its sign).  scan_quick_number reads one
// from `p` and returns where it stops, or null when the text there is not
// such a number (no digit, more digits, an 'e' without digits): then the
// callers take the slow way, which decides.  A number it accepts has the
// syntax parse_double reads, and its digits and power are the exact
// decimal's.
struct quick_number {
  bool negative = false;
  std::uint64_t digits = 0;  // all the digits as one integer
  long power = 0;            // the power of ten of the last digit
};
const char* scan_quick_number(const char* p, const char* end, quick_number& out);
// The value of a quick number, correctly rounded, when one exact product or
// quotient gives it (digits below 2^53, power from -22 to 22); otherwise
// false.
bool quick_to_double(const quick_number& n, double& out);

// A decimal number kept exactly as written: +-digits * 10^exponent, the
// first 36 significant digits (the rest are far below anything a double can
// tell).  Times in seconds since 1970 with nanosecond digits keep their
// steps here, where a double has only about 0.2 microseconds.
struct exact_decimal {
  bool negative = false;
  unsigned __int128 digits = 0;
  long exponent = 0;
};
// The same syntax as parse_double; false for a field that is not a number.
bool parse_decimal(std::string_view field, exact_decimal& out);
// The exact decimal of a quick number.
inline exact_decimal exact_of(const quick_number& n) {
  exact_decimal d;
  d.negative = n.negative;
  d.digits = n.digits;
  d.exponent = n.power;
  return d;
}
// a - b, the digits subtracted exactly and rounded once to a double (twice
// when the difference has more than 15 digits); when the two exponents are
// too far apart to line the digits up, the difference of their doubles.
double decimal_difference(const exact_decimal& a, const exact_decimal& b);
// The double nearest to the decimal.
double decimal_to_double(const exact_decimal& d);

// The shortest text that reads back as exactly this value ("0.1", "1e-05").
std::string shortest(double value);
std::string shortest(float value);
// `digits` significant digits, for figures meant to be read by people.
// A NaN is "nan" here as in shortest(), whatever its sign bit.
std::string significant(double value, int digits);
// The value whose log10 is given, with `digits` significant digits in
// exponent form ("1.2e+400"): for naming a value beyond the doubles.
std::string significant_of_log10(double log10_value, int digits);
// `value` with `digits` significant digits, or more, up to all a double
// has, until it no longer reads as `other` would (a sample rate of
// 20000.0004 Hz beside a limit of 20000 Hz), so that two figures a message
// sets side by side never look the same when they are not.
std::string significant_apart(double value, double other, int digits = 6);

}  // namespace ondrel::tools
