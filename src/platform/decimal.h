// Decimal text to binary floating point, correctly rounded (nearest, ties to
// even) straight to the target width.  A float is never produced by way of a
// double: rounding twice would change some values.
#pragma once

#include <string_view>

namespace ondrel {

// `text` is a number as the token scanner takes it: an optional sign, digits
// with at most one decimal point (at least one digit), and optionally an
// exponent letter with an optional sign and digits (which may be missing:
// "1e" and "1e+" are 1).  Magnitudes beyond the range give an infinity of the
// number's sign, those below the smallest subnormal a zero of its sign.
float decimal_to_float(std::string_view text);
double decimal_to_double(std::string_view text);

}  // namespace ondrel
