// Number text of the response file, in the classic Windows C runtime's
// "%12.<P>g" style: the value's first 17 significant digits rounded half up,
// then P digits rounded half up from those (ties go away from zero),
// three-digit exponents with a sign, and "1.#INF"-style texts for infinities
// and not-a-number values.  No current library writes this, so it is built
// here from integer digits.
#pragma once

#include <cstddef>

namespace ondrel {

// Longest text of the response file: a negative number in exponent form with
// five digits, "-1.2346e+005".
inline constexpr std::size_t number_field_width = 12;
// The room format_number needs at `out`: the longest text has 24 characters
// (17 digits), and bytes past the text may be written as scratch.
inline constexpr std::size_t number_text_capacity = 32;

// Writes the text of `value` (a 32-bit value, widened exactly) with
// `precision` significant digits to `out` (number_text_capacity bytes),
// without padding, and returns its length: at most 12 for precision 1 to 5,
// at most 24 in general.  A
// precision outside 1 to 17 is taken as the nearer of the two.
std::size_t format_number(float value, int precision, char* out);

// Writes the text right-aligned in a field of 12 characters (blank-padded).
// Meant for precision 1 to 5, whose texts always fit; longer texts are cut
// to their first 12 characters.
void format_field(float value, int precision, char out[number_field_width]);

// Bytes after a field that put_field_5 and put_field_4 may overwrite: the
// text is stored in whole words.
inline constexpr std::size_t field_scratch = 8;
// The field of format_field for the response file's two precisions, 5 and
// 4, written at `field`, and up to field_scratch bytes after it overwritten.
// Meant for building a line in place, field after field, each one's spill
// covered by what follows it.
void put_field_5(float value, char* field);
void put_field_4(float value, char* field);

}  // namespace ondrel
