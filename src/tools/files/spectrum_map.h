// Rolling spectra written as a map: the table of one spectrum (as srs or
// psd writes it) for every window, each row led by its window's start,
//   # window_start_s <the table's column names>   <notes>
//   0 10 4.05 ...
//   0 11.2 4.53 ...
//   (a blank line)
//   0.5 10 3.98 ...
// window by window, a blank line between windows (as gnuplot's surface
// plots take them; every reader of the companion passes blank lines over).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace ondrel::tools {

// The notes of a table's '#' line: what follows its column names after
// three blanks ("kind acceleration, unit G, 5 % damping (Q = 10), method
// recursive").
std::string table_notes(std::string_view table);

class spectrum_map {
 public:
  // `notes` follow the column names in the header: what every window shares
  // (Q and method, or resolution and taper, and the windows' length and
  // step), where a table's header says what is its own (its GRMS).
  explicit spectrum_map(std::string notes) : notes_(std::move(notes)) {}

  // Appends one window's table: `table` as srs_text or psd_text writes it
  // (the column names of its '#' line go into the map's header, once);
  // rows whose frequency, the first column, is 0 are left out (a map's
  // frequency axis is logarithmic).
  void add(double window_start, std::string_view table);
  std::size_t windows() const { return windows_; }
  const std::string& text() const { return text_; }

 private:
  std::string notes_;
  std::string text_;
  std::size_t windows_ = 0;
};

}  // namespace ondrel::tools
