// Numbers in the companion's files: read with the program's own scanner (the
// same syntax and correctly rounded conversion as the response program, and
// no locale), written as the shortest text that reads back to the same value.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tools {

// True when the whole of `field` is one decimal number (optional sign,
// digits with at most one point, optional exponent); its value in `out`.
bool parse_double(std::string_view field, double& out);
bool parse_float(std::string_view field, float& out);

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
