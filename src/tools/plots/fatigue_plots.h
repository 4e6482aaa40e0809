// Pictures of the extreme response spectrum (files/ers_table.h), drawn
// with figure.h like the others: the pseudo-acceleration peaks against
// natural frequency, log-log, a curve a table, the damping and what the
// peaks are in the legend.  Given a `limit_db` (>= 0), the first table is
// taken as the service's and drawn with its limit, the service's peaks
// raised by that many dB, dashed: the comparison `tailor --ers` makes.
#pragma once

#include <string>
#include <vector>

#include "tools/plots/figure.h"

namespace ondrel::tools {

void plot_ers_files(const std::vector<std::string>& spectra, const plot_request& request,
                    double limit_db = -1.0);

}  // namespace ondrel::tools
