// Pictures of random vibration tables (files/psd_table.h), drawn with
// figure.h like the others:
//  - psd: each table's density against frequency, log-log (the straight
//    lines between rows are the log-log interpolation the computations use),
//    its GRMS in the legend; rows at 0 Hz or of zero density have no place
//    on log axes and are left out, and the legend says how many.
//  - vrs: the response GRMS and Miles' estimate against natural frequency,
//    log-log, with Q from the header.
#pragma once

#include <string>
#include <vector>

#include "tools/plots/figure.h"

namespace ondrel::tools {

// `linear`: the GRMS in the legend with straight lines on linear axes
// between rows, as `vrs --linear` takes them.
void plot_psd_files(const std::vector<std::string>& tables, const plot_request& request,
                    bool linear = false);
void plot_vrs_files(const std::vector<std::string>& spectra, const plot_request& request);

}  // namespace ondrel::tools
