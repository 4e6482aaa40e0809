/*
 * Formats octave bands as text: a '#' line naming the columns and ending in the note, then one
 * space-separated row of six numbers for each band.
 */
#include "tools/files/band_table.h"

#include "tools/files/numbers.h"

namespace ondrel::tools {

std::string band_table_text(const std::vector<octave_band>& bands, const std::string& note) {
  std::string out =
      "# centre_hz nominal_hz lower_edge_hz upper_edge_hz band_psd_g2_per_hz band_grms_g   " + note + "\n";
  for (const octave_band& b : bands) {
    for (const double v : {b.centre, b.nominal, b.lower, b.upper, b.density}) {
      out += shortest(v);
      out += ' ';
    }
    out += shortest(b.grms);
    out += '\n';
  }
  return out;
}

}  // namespace ondrel::tools
