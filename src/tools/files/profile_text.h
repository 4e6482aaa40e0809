// The notation of a requirement's breakpoints, as requirements are written:
//
//   20 Hz +3 dB/oct, 80-350 Hz 0.04 G^2/Hz, -3 dB/oct to 2000 Hz
//
// Items are separated by commas, semicolons or line ends ('#' to the line's
// end is a comment).  An item is
//   F Hz [LEVEL UNIT] [SLOPE dB/oct [to F2 Hz]]   a breakpoint, with or
//                                                 without its level, and the
//                                                 slope after it
//   F1-F2 Hz LEVEL UNIT [SLOPE dB/oct [to F3 Hz]] a flat level from F1 to F2
//   SLOPE dB/oct [to F Hz]                        a slope from the breakpoint
//                                                 before to F, or to the next
//                                                 item's first frequency
// UNIT is G^2/Hz for a PSD profile, G for an SRS requirement (one kind in a
// profile); SLOPE carries its sign (+3, -6, 0), "dB/oct" may be written
// "dB/octave"; units and words are read without regard to case.  Between
// two breakpoints with no slope the table runs straight on log-log axes.  An
// item may start at the frequency where the one before ended: the same
// breakpoint.
#pragma once

#include <string>
#include <string_view>

#include "tools/analysis/profiles.h"

namespace ondrel::tools {

// Throws tool_error with one line naming the item (its number and text) and
// what is wrong in it.
profile_breakpoints parse_profile(std::string_view text);

// The table of a profile: a '#' line naming the columns, the profile as
// written and its GRMS (a PSD's), then "frequency level" rows, each number
// the shortest text that reads back as the same double (vrs, synth and the
// other readers of a PSD table read it).
std::string profile_table_text(profile_kind kind, const std::vector<double>& frequency,
                               const std::vector<double>& level, const std::string& note);

}  // namespace ondrel::tools
