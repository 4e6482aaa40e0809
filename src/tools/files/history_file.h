// Time histories as text: time (s) in the first column, the acceleration
// (G) in the second or in the one chosen (history_options).
//
// Read: columns separated by blanks, tabs or one comma, or by semicolons
// with decimal commas (text_file.h's field_splitter); blank lines and lines
// that begin with '#' are passed over, and so is one header line before the
// first sample whose first field is not a number (its names are what
// --column NAME chooses from).  LF or CR LF, a UTF-8 byte-order mark at the
// start passed over.  Every row has as many columns as the first.  The time
// step must be uniform: a step that differs from the first by more than a
// thousandth of it is an error naming its line.  The steps are taken from
// the times' digits as written, less the first time, so that timestamps in
// seconds since 1970 with nanosecond digits keep their steps at 100 kHz.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/time_history.h"
#include "tools/files/history_source.h"

namespace ondrel::tools {

// How far a step may differ from the first, as a fraction of it.
inline constexpr double step_tolerance = 1e-3;

// The whole history, through a history_source: of a text in memory, or of
// a file of any kind (text or WAV).  `name` is used in messages.  Throws
// tool_error (file and line) for a field that is not a number, a row of
// another count of fields than the first, a non-uniform or non-increasing
// step, a value that is not finite or beyond options.largest, and a file
// of fewer than two samples.  The step is the whole record's.
time_history parse_history(std::string_view text, const std::string& name,
                           const history_options& options = {});
time_history read_history(const std::string& name, const history_options& options = {});
// The rest of `source`, whole; at most `limit` samples (a tool_error
// naming `what`, that holds no more, beyond it).
time_history read_whole(history_source& source, std::size_t limit, const std::string& what);

// The text of a history sampled at `sample_rate` (Hz) from time 0: a '#'
// line naming the columns, then "time acceleration" per sample, each number
// the shortest text that reads back to the same double.
std::string history_text(const std::vector<double>& acceleration, double sample_rate);
// Its rows for samples `first` .. `first + count - 1`, appended to `out`
// (the '#' line is history_text's): a history written a block at a time.
void append_history_rows(std::string& out, const double* acceleration, std::size_t count,
                         std::uint64_t first, double sample_rate);

}  // namespace ondrel::tools
