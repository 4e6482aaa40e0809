// Numbers in the companion's files: read with the program's own scanner (the
// same syntax and correctly rounded conversion as the response program, and
// no locale), written as the shortest text that reads back to the same value.
#pragma once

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
// a - b, the digits subtracted exactly and rounded once to a double (twice
// when the difference has more than 15 digits); when the two exponents are
// too far apart to line the digits up, the difference of their doubles.
double decimal_difference(const exact_decimal& a, const exact_decimal& b);

// The shortest text that reads back as exactly this value ("0.1", "1e-05").
std::string shortest(double value);
std::string shortest(float value);
// `digits` significant digits, for figures meant to be read by people.
std::string significant(double value, int digits);
// `value` with `digits` significant digits, or more, up to all a double
// has, until it no longer reads as `other` would (a sample rate of
// 20000.0004 Hz beside a limit of 20000 Hz), so that two figures a message
// sets side by side never look the same when they are not.
std::string significant_apart(double value, double other, int digits = 6);

}  // namespace ondrel::tools
