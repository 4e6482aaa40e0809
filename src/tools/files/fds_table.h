// The fatigue damage spectrum's table, as `fds` writes it and as a command
// that inverts it reads it back:
//
//   # fatigue damage spectrum: method dirlik, kind pseudo-velocity (m/s), Q = 10 (zeta = 0.05), duration = 3600 s, C = 1, b = 4 8
//   # natural_frequency_hz damage_b4 damage_b8
//   10 1.2e-05 3.4e-09
//   ...
//
// method: rainflow (a history's cycles counted), narrow-band or dirlik (a
// PSD's formula); duration in seconds; C the S-N constant the damage is
// divided by; b the Basquin slopes, a damage column each (damage.h's
// convention: D = sum n (S/2)^b / C, S a range in the kind's unit).  Every
// number is the shortest text that reads back as the same double.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/srs.h"

namespace ondrel::tools {

struct fds_table {
  std::string method;                 // "rainflow", "narrow-band" or "dirlik"
  srs_kind kind = srs_kind::pseudo_velocity;
  std::string unit;                   // as unit_name() writes it
  double q = 0.0, zeta = 0.0;         // both as written
  double duration = 0.0, c = 1.0;     // s; the S-N constant
  std::vector<double> slopes;
  std::vector<double> frequency;      // Hz, one per row
  std::vector<std::vector<double>> damage;  // [row][slope]
};

// The table's text.  The damage values must be finite doubles (the
// command refuses others before).
std::string fds_text(const fds_table& table);

// Reads a table fds_text wrote.  Throws tool_error naming the file and line
// for a first line that is not the header above, a row of other than
// 1 + slopes fields, a field that is not a finite number, a negative damage
// or a frequency that does not increase, and for a table of no rows.
fds_table parse_fds_table(std::string_view text, const std::string& name);
fds_table read_fds_table(const std::string& name);

}  // namespace ondrel::tools
