#include "tools/files/shock_requirement_table.h"

#include <cmath>
#include <vector>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

shock_requirement parse_shock_requirement(std::string_view text, const std::string& name) {
  shock_requirement r;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  bool header_allowed = true;
  long first_line = 0;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) return;
    if (!splitter.split(line, fields)) {
      throw file_error(name, number, std::string("empty field: columns are separated by ") +
                                         splitter.separators());
    }
    double probe = 0.0;
    if (header_allowed && !splitter.number(fields[0], probe)) {
      header_allowed = false;  // one header line, before the first row
      return;
    }
    header_allowed = false;
    if (fields.size() != 2) {
      throw file_error(name, number, "expected 2 columns (natural frequency in Hz, level in G), found " +
                                         std::to_string(fields.size()));
    }
    double v[2];
    for (int i = 0; i < 2; ++i) {
      if (!splitter.number(fields[i], v[i])) throw file_error(name, number, splitter.not_a_number(fields[i]));
      if (!std::isfinite(v[i])) throw file_error(name, number, quoted(fields[i]) + " is beyond the range of a double");
    }
    if (!(v[0] > 0.0)) throw file_error(name, number, "natural frequency " + shortest(v[0]) + " Hz is not above 0");
    if (!(v[1] > 0.0)) throw file_error(name, number, "level " + shortest(v[1]) + " G is not above 0");
    if (!r.frequency.empty() && !(v[0] > r.frequency.back())) {
      throw file_error(name, number, "natural frequency " + shortest(v[0]) +
                                         " Hz does not increase from the row before (" +
                                         shortest(r.frequency.back()) + " Hz)");
    }
    if (r.frequency.empty()) first_line = number;
    r.frequency.push_back(v[0]);
    r.level.push_back(v[1]);
  });
  if (r.frequency.empty()) throw file_error(name, 0, "no rows (natural frequency in Hz, level in G)");
  if (r.frequency.size() < 2) throw file_error(name, first_line, "one row only: a requirement needs two at least");
  return r;
}

shock_requirement read_shock_requirement(const std::string& name) {
  return parse_shock_requirement(read_file(name), name);
}

}  // namespace ondrel::tools
