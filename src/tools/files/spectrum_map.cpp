/*
 * Builds the text of a map of rolling spectra by appending each window's table, each row led by
 * the window's start time. The map's single header comes from the first window's '#' line,
 * followed by the notes every window shares.
 */
#include "tools/files/spectrum_map.h"

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"

namespace ondrel::tools {

std::string table_notes(std::string_view table) {
  const std::string_view first = table.substr(0, table.find('\n'));
  // The notes begin at the first run of three blanks on the first line; any extra leading blanks
  // and a trailing CR from CR LF text are dropped.
  const std::size_t at = first.find("   ");
  if (first.find('#') == std::string_view::npos || at == std::string_view::npos) return "";
  std::string_view rest = first.substr(at);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return std::string(rest);
}

void spectrum_map::add(double window_start, std::string_view table) {
  const std::string start = shortest(window_start) + ' ';
  // The blank line is written before every window but the first, so the text never ends with a
  // blank line.
  if (windows_ > 0) text_ += '\n';
  for_each_line(table, [&](long, std::string_view line) {
    if (is_blank_or_comment(line)) {
      const std::size_t hash = line.find('#');
      // Only the first '#' line of the first window builds the header; every later table's '#'
      // line, which carries that table's own GRMS, is dropped.
      if (windows_ == 0 && hash != std::string_view::npos && text_.empty()) {
        text_ += "# window_start_s ";
        std::string_view rest = line.substr(hash + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        text_.append(rest.substr(0, rest.find("   ")));
        if (!notes_.empty()) text_.append("   ").append(notes_);
        text_.push_back('\n');
      }
      return;
    }
    const std::size_t end = line.find(' ');
    double frequency = 0.0;
    // A row whose first field reads as 0, such as a PSD's row at 0 Hz, is left out; a first field
    // that does not parse is kept as written.
    if (parse_double(line.substr(0, end), frequency) && frequency == 0.0) return;
    text_.append(start).append(line).push_back('\n');
  });
  ++windows_;
}

}  // namespace ondrel::tools
