// The tables of random vibration: power spectral densities (PSD, two
// columns, frequency in Hz and G^2/Hz, as `psd` and `psd-response` write
// them or as a profile's breakpoints are typed in), and the vibration
// response spectrum that `vrs` writes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

// The rows of a two-column table as every typed-in table is read (PSDs,
// profiles, SRS requirements): '#' lines and blank lines passed over, one
// header line allowed before the first row whose first field is not a
// number, two finite numbers a row, the first increasing from row to row.
// `columns` names the two for messages ("frequency in Hz, PSD in G^2/Hz"),
// `first` the first alone ("frequency"); `check(line, x, y)` throws for a
// row the table's kind refuses, before the increase is checked.  Throws
// tool_error naming the file and line, and for a table of no rows.
struct two_column_rows {
  std::vector<double> x, y;
  std::vector<long> line;
};
two_column_rows parse_two_columns(std::string_view text, const std::string& name, const std::string& columns,
                                  const std::string& first,
                                  const std::function<void(long, double, double)>& check);

// A PSD table read: rows in the file's order, with the file's line of each.
struct psd_table {
  std::vector<double> frequency, density;
  std::vector<long> line;
};

// Reads two columns separated by blanks, tabs or one comma; '#' lines and
// blank lines are passed over, and so is one header line before the first
// row whose first field is not a number.  Throws tool_error naming the file
// and line for a line of other than two fields, a field that is not a
// finite number, a negative frequency or density, a frequency that does not
// increase from the row before, and for a table of fewer than two rows.
psd_table parse_psd_table(std::string_view text, const std::string& name);
psd_table read_psd_table(const std::string& name);

// What the header of an estimated PSD tells beside its columns.
struct psd_notes {
  double grms = 0.0;           // G: the table's, as its readers take it (table_grms)
  double welch_grms = 0.0;     // G: sqrt(resolution x the sum of the rows), the record's
  double resolution = 0.0;     // Hz between rows
  std::size_t segments = 0, segment = 0, overlap = 0;  // counts, and samples
  std::string window;          // "hann" or "rect"
  bool mean_removed = true;
};

// A '#' line naming the columns and giving the notes ("GRMS = " the table's,
// "Welch sum = " the other), then a "frequency density" line per row, row k
// at psd_frequency(k, resolution), each number the shortest text that reads
// back as the same double.
inline double psd_frequency(std::size_t k, double resolution) {
  return static_cast<double>(k) * resolution;
}
std::string psd_text(const std::vector<double>& density, const psd_notes& notes);

// A response PSD: the '#' line names the columns, the table's own GRMS
// ("GRMS = ", as its readers take its rows), the system, the response's GRMS
// ("response GRMS = ", the integral that vrs gives) and the input's, then
// "frequency density" rows.
std::string response_psd_text(const std::vector<double>& frequency,
                              const std::vector<double>& density, double natural_frequency,
                              double damping_ratio, double table_grms, double response_grms,
                              double input_grms);

// The vibration response spectrum.
struct vrs_point {
  double natural_frequency = 0.0;  // Hz
  double response_grms = 0.0;      // G
  double miles_grms = 0.0;         // G, NaN where fn is outside the PSD's rows
  double expected_peak = 0.0;      // G, NaN where the cycles are too few
};

// A '#' line naming the columns, the damping ("5 % damping (Q = 10)"), the
// input GRMS and how the peak is expected (`peak_note`), then a line per
// natural frequency; NaN is "nan".
std::string vrs_text(const std::vector<vrs_point>& points, double damping_ratio, double input_grms,
                     const std::string& peak_note);

// A table as vrs_text writes it, read back (for the plotter), with Q from
// its header where it has one (and the damping in both forms,
// damping_text.h).  "nan" stands for a missing value in the
// Miles and peak columns.
struct vrs_table {
  std::string q, damping;
  std::vector<vrs_point> points;
};
vrs_table parse_vrs_table(std::string_view text, const std::string& name);
vrs_table read_vrs_table(const std::string& name);

}  // namespace ondrel::tools
