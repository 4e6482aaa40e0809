/*
 * Reads an SRS requirement through the shared two-column reader, which adds the rule that
 * frequency and level are both above zero, and moves its columns into a shock_requirement.
 * read_shock_requirement loads the whole file first and then parses it the same way.
 */
#include "tools/files/shock_requirement_table.h"

#include <cmath>
#include <vector>

#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

shock_requirement parse_shock_requirement(std::string_view text, const std::string& name) {
  two_column_rows rows = parse_two_columns(
      text, name, "natural frequency in Hz, level in G", "natural frequency", [&](long number, double f, double level) {
        // The negated comparison refuses NaN as well as zero and negative values, and it does so
        // before the reader checks that frequencies increase.
        if (!(f > 0.0)) throw file_error(name, number, "natural frequency " + shortest(f) + " Hz is not above 0");
        if (!(level > 0.0)) throw file_error(name, number, "level " + shortest(level) + " G is not above 0");
      });
  // rows.line.front() exists here because a table of no rows has already thrown, so a single row
  // is the only short count that reaches this line.
  if (rows.x.size() < 2) throw file_error(name, rows.line.front(), "one row only: a requirement needs two at least");
  shock_requirement r;
  r.frequency = std::move(rows.x);
  r.level = std::move(rows.y);
  return r;
}

shock_requirement read_shock_requirement(const std::string& name) {
  return parse_shock_requirement(read_file(name), name);
}

}  // namespace ondrel::tools
