// The response file: one line per row, " %12.5g  %12.4g  %12.4g" and CR LF,
// 43 bytes whatever the values, no header.
#pragma once

#include <cstddef>

#include "platform/streams.h"
#include "shared/shared.h"

namespace ondrel {

// Characters of a line before text-mode translation: 41 and a line feed.
inline constexpr std::size_t response_line_length = 42;

// Writes the line of one row (ending in a line feed) to `out`.
void format_response_line(float frequency, complex_sample value,
                          char out[response_line_length]);

// Forms each row's product and writes its line, rows 0 .. count-1 in order,
// then closes `out`.  Stops at the first failed write.  Returns false when a
// write or the close failed.
bool write_rows(const transform_table& table, const transfer_table& transfer, text_output& out);

// The run's step on the shared state.  A failed write ends the process with
// status 1 after its message, the closing message and a key wait.
void write_response();

}  // namespace ondrel
