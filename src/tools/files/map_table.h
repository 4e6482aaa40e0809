// Rolling-spectrum maps: one spectrum a window of a long record, read back
// for the plotter.  A '#' line names the columns (and may carry what the
// spectra are: "kind K", "unit U", "5 % damping (Q = 10)" or "Q = 10",
// "method M", after the names), then
// the rows window by window, every window with the same frequencies:
//   SRS map: window_start_s natural_frequency primary_positive primary_negative
//            residual_positive residual_negative maximax
//   PSD map: window_start_s frequency_hz psd
// The two are told apart by the header's column names where it names them
// ("maximax", "psd"), or else by the number of columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

struct map_table {
  enum class kind { srs, psd };
  enum kind kind = kind::srs;
  std::vector<double> window_start;  // s, one a window, rising
  std::vector<double> frequency;     // Hz, the same in every window, rising, above 0
  // The value drawn: the maximax of an SRS map, the PSD of a PSD map, window
  // by window: value[w * frequency.size() + f].  Finite and 0 or above.
  std::vector<double> value;
  // From the header where it says them ("" when not).
  std::string spectrum_kind, unit, q, method;
  std::string damping;  // both forms, "5 % damping (Q = 10)" (damping_text.h)

  double at(std::size_t window, std::size_t f) const { return value[window * frequency.size() + f]; }
};

// Throws tool_error naming the line for a row of another number of columns
// than the first, a field that is not a finite number, a negative value, a
// frequency of 0 or below, frequencies that do not rise or differ from the
// first window's, a window that starts before the one above it, or that
// stops short; and for a map without rows.
map_table parse_map_table(std::string_view text, const std::string& name);
map_table read_map_table(const std::string& name);

}  // namespace ondrel::tools
