// A measured spectrum drawn against its requirement (files/check_table.h,
// analysis/tolerance.h): the requirement's line, its tolerance band shaded
// (and the abort band beyond it, in another shade), the measured curve, and
// each judged row outside the tolerance marked (outside the abort limits
// with a mark of its own).  Log-log; the horizontal axis spans the
// requirement's range unless the request gives another.  Between rows the
// requirement and its bands are straight lines on these axes, as the
// judgement takes them.
#pragma once

#include <string>

#include "tools/files/check_table.h"
#include "tools/plots/figure.h"

namespace ondrel::tools {

// Draws `judged` (the two tables and the check) as request.output.
// `verdict`: the title says PASS or FAIL after the names (for check
// --plot; plot draws the bands without a verdict of its own).
void plot_requirement(const judged_files& judged, const tolerance_limits& limits,
                      const std::string& measured_name, const std::string& requirement_name,
                      const plot_request& request, bool verdict);

// plot psd|srs MEASURED --requirement REQ --tolerance ...: both files read
// (input_text), judged and drawn; a tool_error when the measured table is
// not of the `quantity` the plot's kind names.
void plot_requirement_files(spectrum_quantity quantity, const std::string& measured,
                            const std::string& requirement, const tolerance_limits& limits,
                            const plot_request& request);

}  // namespace ondrel::tools
