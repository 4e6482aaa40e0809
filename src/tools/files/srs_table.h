// Shock response spectrum tables: the text `srs` writes, and its reading
// back for the plotter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/srs.h"

namespace ondrel::tools {

// The table: a '#' line naming the columns, Q and the method, then
// "natural_frequency positive_peak negative_peak maximax" a line, the
// negative peak as a magnitude.
std::string srs_text(const std::vector<srs_point>& points, double damping_ratio,
                     const std::string& method);

// A table as srs_text writes it, read back (for the plotter): its columns,
// and Q and the method from the header line where it has them.
struct srs_table {
  std::string q, method;
  std::vector<double> frequency, positive, negative, maximax;  // negative: a magnitude
};
// Throws tool_error naming the line for a line of other than four numbers,
// and for a table without rows.
srs_table parse_srs_table(std::string_view text, const std::string& name);
srs_table read_srs_table(const std::string& name);

}  // namespace ondrel::tools
