// The picture of a rolling-spectrum map (files/map_table.h): a heat map with
// the windows' start times across, frequency up (log), and the value, the
// maximax of an SRS map or the PSD of a PSD map, in colour on a log scale
// with a colour bar.
#pragma once

#include <string>

#include "tools/files/map_table.h"
#include "tools/plots/figure.h"

namespace ondrel::tools {

// Each window is a column of cells from its start to the next window's start
// (the last as wide as the one before it, a single window 1 s wide), each
// frequency a row of cells reaching halfway, on the log axis, to its
// neighbours.  The colour scale spans the values that carry the map, at most
// map_colour_decades below the largest (or request.colour_from .. colour_to);
// values of 0 and those below the scale
// take the colour of its foot, and the picture says how many cells are 0.
// When there are more windows than the plot is pixels wide (about the
// picture's width less 180), each column of cells shows the largest value of
// the windows that share it, and the picture says how many that is.
inline constexpr double map_colour_decades = 4;
std::string map_script(const map_table& map, const std::string& file, const plot_request& request);

// Reads the map and has gnuplot draw it; tool_error for a map whose every
// value is 0 (no colour on a log scale).
void plot_map_file(const std::string& file, const plot_request& request);

}  // namespace ondrel::tools
