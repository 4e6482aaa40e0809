// The extreme response spectrum's table, as `ers` writes it and `tailor`
// and `plot ers` read it: a '#' line naming the columns, the damping (both
// forms, and the ratio's shortest text after "damping ratio = ", so that a
// reader gets the very double) and what the peaks are, then
// "natural_frequency pseudo_acceleration relative_displacement" rows
// (Hz, G, mm).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

struct ers_point {
  double natural_frequency = 0.0;      // Hz
  double pseudo_acceleration = 0.0;    // G
  double relative_displacement = 0.0;  // mm
};

std::string ers_text(const std::vector<ers_point>& points, double damping_ratio, const std::string& note);

struct ers_table {
  double damping_ratio = 0.0;  // 0 when the header gives none
  std::string damping;         // "5 % damping (Q = 10)", "" when none
  std::string note;            // what the header says of the peaks
  std::vector<ers_point> points;
};
// Throws tool_error naming the file and line for a row of other than three
// finite numbers, natural frequencies not above 0 or not increasing, a
// negative peak, and for a table without rows.
ers_table parse_ers_table(std::string_view text, const std::string& name);
ers_table read_ers_table(const std::string& name);

}  // namespace ondrel::tools
