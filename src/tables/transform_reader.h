// The input transform table: white-space-separated numbers taken three at a
// time (frequency in Hz, real and imaginary part in G), and the check that
// the count of points is a power of two from 2 to max_points.
#pragma once

#include <cstdint>

#include "platform/token_scanner.h"
#include "shared/shared.h"

namespace ondrel {

// Reads groups of three numbers until the data ends or a group yields no
// number.  A group with one or two numbers counts as a full point with its
// missing columns zero.  Groups beyond max_rows are counted but not stored,
// so the count stays true.  Returns the count; table.count is set to it.
std::int64_t read_rows(token_scanner& in, transform_table& table);

// True for 2, 4, 8, ..., max_points.
bool count_accepted(std::int64_t count);

// The run's step: announces the reading, reads the shared input stream,
// closes it and reports the count.  A read error of the file, or a rejected
// count, ends the process with status 1 after its message, the closing
// message and a key wait.
void read_transform();

}  // namespace ondrel
