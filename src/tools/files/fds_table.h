// The fatigue damage spectrum's table, as `fds` writes it, read back (for
// `tailor` and `plot fds`): its header
//   # fatigue damage spectrum: method M, kind K (unit), Q = .. (zeta = Z),
//     duration = T s, C = C, b = B1 B2 ...
// then a line naming the columns and a row per natural frequency, its
// damage for each slope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

struct fds_table {
  std::string method;  // rainflow, narrow-band or dirlik
  std::string kind;    // pseudo-velocity, ...
  std::string unit;    // m/s, in/s, mm, in, G
  double damping_ratio = 0.0, duration = 0.0, c = 1.0;
  std::vector<double> slopes;
  std::vector<double> natural_frequency;
  std::vector<std::vector<double>> damage;  // [row][slope]
};

// Throws tool_error naming the file (and line) for a table without that
// header, a row of other than 1 + slopes finite numbers, natural
// frequencies not above 0 or not increasing, a negative damage, and no
// rows.
fds_table parse_fds_table(std::string_view text, const std::string& name);
fds_table read_fds_table(const std::string& name);

}  // namespace ondrel::tools
