// Number text of the response file, as the old Windows C runtime wrote
// "%12.<P>g": the value's first 17 significant digits rounded half up, then P
// digits rounded half up from those (ties go away from zero), three-digit
// exponents with a sign, and "1.#INF"-style texts for infinities and
// not-a-number values.  No current library writes this, so it is built here
// from integer digits.
#pragma once

#include <cstddef>

namespace ondrel {

// Longest text: a negative number in exponent form with five digits,
// "-1.2346e+005".
inline constexpr std::size_t number_field_width = 12;

// Writes the text of `value` (a 32-bit value, widened exactly) with
// `precision` significant digits (1 to 9) to `out`, without padding, and
// returns its length (at most 12 for precision 4 and 5).
std::size_t format_number(float value, int precision, char* out);

// Writes the text right-aligned in a field of 12 characters (blank-padded).
void format_field(float value, int precision, char out[number_field_width]);

}  // namespace ondrel
