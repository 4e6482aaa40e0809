// Pictures of the companion's and the response program's files, drawn by
// gnuplot (gnuplot.h): spectra (|X(f)| of transform tables, and the transfer
// magnitude |Y/X| of a response to its input), time histories, and shock
// response spectra.  The format follows the output's name: .png (pngcairo)
// or .svg.
#pragma once

#include <string>
#include <vector>


#include "tools/plots/figure.h"

namespace ondrel::tools {

// The three kinds.  Each reads its files first (a tool_error names the file
// and line at fault), then has gnuplot draw `request.output`, which is
// written whole or not at all.
//  - spectrum: transform tables (the response program's files as they are):
//    |X(f)| over the non-negative half, rows 0 .. N/2, log-log.  Rows whose
//    value is not finite or zero cannot be on a log axis: they are left out
//    and each curve's legend says how many.  The 0 Hz row is left out as
//    well, without counting: a log frequency axis has no 0.  Each later
//    table with the same rows and frequencies as the first is taken as a
//    response to it, and its transfer magnitude |Y/X| is drawn on a second
//    axis.
//  - history: acceleration against time, one curve a file.
//  - srs: the peaks against natural frequency, log-log, with the kind and
//    unit on the axis and Q and the method from the tables' headers: the
//    positive, negative and maximax peaks of four-column tables, the primary
//    and residual peaks and the maximax of six-column ones.  The tables must
//    be of one kind in one unit.  The horizontal axis (srs_axis): natural
//    frequency; or the natural period T = 1 / fn in seconds, increasing to
//    the right, as response spectra of ground motion are read (any kind,
//    the same curves); or four-coordinate paper (tripartite.h), for
//    pseudo-velocity tables only (tool_error for others).  `linear_vertical`
//    (not on four-coordinate paper): the peaks on a linear axis from 0, and
//    peaks of 0 drawn, not left out.
enum class srs_axis { frequency, period, tripartite };
void plot_spectrum_files(const std::vector<std::string>& tables, const plot_request& request);
void plot_history_files(const std::vector<std::string>& histories, const plot_request& request);
void plot_srs_files(const std::vector<std::string>& spectra, plot_request request,
                    srs_axis across = srs_axis::frequency, bool linear_vertical = false);

}  // namespace ondrel::tools
