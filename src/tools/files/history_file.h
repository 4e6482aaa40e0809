// Time histories: two columns, time (s) and acceleration (G).
//
// Read: columns separated by blanks, tabs or one comma; blank lines and lines
// that begin with '#' are passed over, and so is one header line before the
// first sample whose first field is not a number.  LF or CR LF.  The time
// step must be uniform: a step that differs from the first by more than a
// thousandth of it is an error naming its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/time_history.h"

namespace ondrel::tools {

// How far a step may differ from the first, as a fraction of it.
inline constexpr double step_tolerance = 1e-3;

// Parses the text of a history file; `name` is used in messages.  Throws
// tool_error (file and line) for a field that is not a number, a line of
// other than two fields, a non-uniform or non-increasing step, a value that
// is not finite, and a file of fewer than two samples.
time_history parse_history(std::string_view text, const std::string& name);
time_history read_history(const std::string& name);

// The text of a history sampled at `sample_rate` (Hz) from time 0: a '#'
// line naming the columns, then "time acceleration" per sample, each number
// the shortest text that reads back to the same double.
std::string history_text(const std::vector<double>& acceleration, double sample_rate);

}  // namespace ondrel::tools
