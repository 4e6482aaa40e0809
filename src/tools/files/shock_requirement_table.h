// An SRS requirement as typed in: rows of `natural_frequency level` (Hz,
// G), '#' lines and blank lines passed over, one header line allowed
// before the first row.
#pragma once

#include <string>
#include <string_view>

#include "tools/analysis/shock_synthesis.h"

namespace ondrel::tools {

// Throws tool_error naming the file and line for a line of other than two
// fields, a field that is not a finite number, a frequency not above 0 or
// not above the row before's, a level not above 0, and for fewer than two
// rows.
shock_requirement parse_shock_requirement(std::string_view text, const std::string& name);
shock_requirement read_shock_requirement(const std::string& name);

}  // namespace ondrel::tools
