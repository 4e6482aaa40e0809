// Pictures of the fatigue damage spectrum (files/fds_table.h): the damage
// against natural frequency, log-log, a curve for each slope b of each
// table; of the extreme response spectrum (files/ers_table.h), drawn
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

void plot_fds_files(const std::vector<std::string>& spectra, const plot_request& request);

// The tailoring's pictures: damage spectra side by side (the service's
// first, solid; the others dashed), and the service's extreme response
// spectrum, its limit (margin_db above it, dashed) and the test's.
struct named_values {
  std::string title;
  std::vector<double> values;
};
void plot_fds_comparison(const plot_request& request, const std::vector<double>& fns,
                         const std::vector<named_values>& spectra, const std::string& y_label);
struct ers_point;
void plot_ers_comparison(const plot_request& request, const std::vector<ers_point>& service,
                         const std::vector<ers_point>& test, double margin_db, const std::string& service_name,
                         const std::string& test_name);

void plot_ers_files(const std::vector<std::string>& spectra, const plot_request& request,
                    double limit_db = -1.0);

}  // namespace ondrel::tools
