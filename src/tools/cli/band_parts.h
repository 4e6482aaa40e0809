// What `bands` and `psd --octave` share: the --octave option, the band
// levels of a table checked, and the summary's figures.
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/octave_bands.h"
#include "tools/analysis/random_vibration.h"
#include "tools/cli/args.h"

namespace ondrel::tools {

// --octave N: 1, 3, 6 or 12 (default 3).
int octave_option(const command_line& line);
// The bands of `psd` in `bands`, each value checked to be a double (one line
// naming `input` otherwise, and where no band lies within the rows); returns
// the note of the table's header.
std::string bands_of(const psd_profile& psd, int n, const std::string& input, std::vector<octave_band>& bands);
// The summary's figures: the range, the largest band, the GRMS of the bands
// and of the table.
std::vector<std::string> band_facts(const std::vector<octave_band>& bands, const psd_profile& psd, int n);

}  // namespace ondrel::tools
