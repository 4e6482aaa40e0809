// Shock response spectrum tables: the text `srs` writes, and its reading
// back for the plotter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/srs.h"

namespace ondrel::tools {

// The table: a '#' line naming the columns, then the kind, its unit, the
// damping and the method,
//   # natural_frequency_hz primary_positive primary_negative residual_positive
//     residual_negative maximax   kind K, unit U, 5 % damping (Q = 10), method M
// (one line), then a line a natural frequency: its primary and residual
// peaks, the negative ones as magnitudes, and the largest of the four.
std::string srs_text(const std::vector<srs_point>& points, double damping_ratio,
                     const std::string& method, srs_kind kind = srs_kind::acceleration,
                     unit_system units = unit_system::si);

// A table read back (for the plotter): the six-column tables srs_text
// writes, and the four-column ones of srs before primary and residual,
//   # natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = 10, method fft
// (absolute acceleration in G).  Q, the method, the kind and the unit come
// from the header line where it has them (Q alone, "Q = 10", or with the
// percentage; `damping` is both forms, damping_text.h); `positive` and `negative` are
// the overall peaks (the larger of primary and residual), every negative a
// magnitude.  The four primary and residual columns are filled for the
// six-column tables only.
struct srs_table {
  std::string q, damping, method, kind = "acceleration", unit = "G";
  bool primary_residual = false;
  std::vector<double> frequency, positive, negative, maximax;
  std::vector<double> primary_positive, primary_negative, residual_positive, residual_negative;
};
// Throws tool_error naming the line for a line of other than four or six
// numbers, or of another count than the first row's, and for a table
// without rows.
srs_table parse_srs_table(std::string_view text, const std::string& name);
srs_table read_srs_table(const std::string& name);

}  // namespace ondrel::tools
