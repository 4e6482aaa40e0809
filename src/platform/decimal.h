// Decimal text to binary floating point, correctly rounded (nearest, ties to
// even) straight to the target width.  A float is never produced by way of a
// double: rounding twice would change some values.
#pragma once

#include <cstdint>
#include <string_view>

namespace ondrel {

// `text` is a number as the token scanner takes it: an optional sign, digits
// with at most one decimal point (at least one digit), and optionally an
// exponent letter with an optional sign and digits (which may be missing:
// "1e" and "1e+" are 1).  Magnitudes beyond the range give an infinity of the
// number's sign, those below the smallest subnormal a zero of its sign.
float decimal_to_float(std::string_view text);
double decimal_to_double(std::string_view text);

// The quick way for a number the scanner has already taken apart: the
// magnitude digits * 10^power, where `digits` is the number's digits read as
// one integer and `power` the power of ten of its last digit.  When a quick
// computation gives the correctly rounded value, stores it and returns true;
// otherwise returns false, and the text must go to the functions above.  A
// double is taken when one exact multiplication or division gives it (digits
// up to 2^53 and a power of ten from -22 to 22: the numbers a table is made
// of); a float for any digits and a power from -64 to 38 with a normal
// result, but for about one in 2^37 that lies too near a rounding tie, and
// otherwise as a double is.
bool short_decimal_to_float(std::uint64_t digits, long power, float& out);
bool short_decimal_to_double(std::uint64_t digits, long power, double& out);

}  // namespace ondrel
