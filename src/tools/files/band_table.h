// The table of fractional-octave band levels that `bands` and `psd
// --octave` write.
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/octave_bands.h"

namespace ondrel::tools {

// A '#' line naming the columns and `note`, then a line a band:
//   centre_hz nominal_hz lower_edge_hz upper_edge_hz band_psd_g2_per_hz band_grms_g
// each number the shortest text that reads back as the same double.
std::string band_table_text(const std::vector<octave_band>& bands, const std::string& note);

}  // namespace ondrel::tools
