// Damping as the companion writes it in table headers, summaries, legends
// and titles: the damping ratio as a percentage, as earthquake engineers
// read it, and the amplification factor Q = 1/(2 zeta), as shock and
// vibration engineers do, "5 % damping (Q = 10)".  The "Q = 10" token stays
// as tables before this form had it, so that every reader finds Q where it
// always was.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tools {

// The damping ratio as a percentage, the text alone ("5", "2.5", "0.5"):
// the ratio's shortest text with its point moved two places, so that it
// reads back as the ratio given (--zeta 0.07 is "7", not 7.000000000000001);
// a ratio of more than six significant digits (the one of --q 3, 1/6) to six
// ("16.6667").
std::string damping_percent(double damping_ratio);
// Q = 1/(2 zeta) to six significant digits ("10", "7.14286").
std::string q_text(double damping_ratio);
// "5 % damping (Q = 10)".
std::string damping_text(double damping_ratio);

// The damping a table's '#' line gives: Q's text (q, "10") and both forms
// (text, "5 % damping (Q = 10)"), from the form above or from the "Q = 10"
// that headers had before it, the percentage then worked out from Q; a Q
// that is not a number above 0.5 is shown as written ("Q = x").  Both ""
// when the line gives no Q.
struct header_damping {
  std::string q, text;
};
header_damping damping_in_header(std::string_view line);

}  // namespace ondrel::tools
