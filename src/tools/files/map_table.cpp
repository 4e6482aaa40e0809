/*
 * Parses a map text (SRS or PSD, one row per window start and frequency) into a map_table,
 * checking each row as it comes so an error names its line. The first comment line holding a '#'
 * is the header: it gives the spectrum kind, unit, Q and method, and may name the map's kind. The
 * first data row fixes the column count, and the rows of the first window fix the frequency list,
 * which every later window must repeat in the same order and length. Only each row's last column
 * is kept, so values run window by window, frequency by frequency.
 */
#include "tools/files/map_table.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr std::size_t srs_columns = 7, psd_columns = 3;

const char* columns_of(enum map_table::kind k) {
  return k == map_table::kind::srs
             ? "7 columns (window start, natural frequency, primary positive and negative, "
               "residual positive and negative, maximax)"
             : "3 columns (window start, frequency, PSD)";
}

// The kind a header's column names say, if they say one.
bool kind_from_header(std::string_view line, enum map_table::kind& k) {
  // Words after the first '#'; the first that begins with "maximax" or "psd" decides the kind,
  // matched case-sensitively.
  std::vector<std::string_view> words;
  split_fields(line.substr(line.find('#') + 1), words);
  for (std::string_view w : words) {
    if (w.starts_with("maximax")) {
      k = map_table::kind::srs;
      return true;
    }
    if (w.starts_with("psd")) {
      k = map_table::kind::psd;
      return true;
    }
  }
  return false;
}

// A tolerance relative to a: 1000 Hz and 1000.0000005 Hz match (difference 5e-7, limit 1e-6), 1000
// and 1000.01 do not.
bool same_frequency(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::fabs(a); }

}  // namespace

map_table parse_map_table(std::string_view text, const std::string& name) {
  map_table m;
  bool header_seen = false, header_says_kind = false, kind_known = false;
  std::size_t columns = 0;
  std::size_t in_window = 0;  // rows of the current window so far
  long window_line = 0;       // the line where it began
  field_splitter splitter;
  std::vector<std::string_view> fields;
  std::vector<double> v;

  // Checks a window that has just ended against the first one's row count; the first window is
  // never checked, as it sets the count. With a first window of 3 rows and a second of 2, it
  // throws at the row that starts the third window or at the end of the text.
  const auto window_complete = [&](long number) {
    if (m.window_start.size() > 1 && in_window != m.frequency.size()) {
      throw file_error(name, number,
                       "the window starting at " + significant(m.window_start.back(), 9) +
                           " s (line " + std::to_string(window_line) + ") has " +
                           std::to_string(in_window) + (in_window == 1 ? " row" : " rows") + ", the first has " +
                           std::to_string(m.frequency.size()));
    }
  };

  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      // Only the first comment line with a '#' is a header; blank lines and later comments are
      // skipped.
      if (!header_seen && line.find('#') != std::string_view::npos) {
        header_seen = true;
        header_says_kind = kind_known = kind_from_header(line, m.kind);
        m.spectrum_kind = header_value(line, "kind ");
        m.unit = header_value(line, "unit ");
        m.q = header_value(line, "Q = ");
        m.method = header_value(line, "method ");
      }
      return;
    }
    if (!splitter.split(line, fields)) {
      throw file_error(name, number, std::string("an empty field: columns are separated by ") +
                                         splitter.separators());
    }
    if (columns == 0) {
      columns = fields.size();
      // Without a kind from the header, 7 columns mean SRS and 3 mean PSD; any other count is
      // refused below.
      if (!kind_known && (columns == srs_columns || columns == psd_columns)) {
        m.kind = columns == srs_columns ? map_table::kind::srs : map_table::kind::psd;
        kind_known = true;
      }
      // A kind named by the header wins over the column count: a "psd" header above 7-column rows
      // is refused.
      if (!kind_known || columns != (m.kind == map_table::kind::srs ? srs_columns : psd_columns)) {
        std::string what = kind_known ? std::string("expected ") + columns_of(m.kind)
                                      : std::string("expected 7 columns (an SRS map) or 3 (a PSD map)");
        if (header_says_kind) what += ", as the header's column names say";
        throw file_error(name, number, what + ", not " + std::to_string(fields.size()));
      }
    }
    if (fields.size() != columns) {
      throw file_error(name, number, std::string("expected ") + columns_of(m.kind) + " as the rows above, not " +
                                         std::to_string(fields.size()));
    }
    v.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      if (!splitter.number(fields[i], v[i])) throw file_error(name, number, splitter.not_a_number(fields[i]));
      if (!std::isfinite(v[i])) {
        throw file_error(name, number, "a value beyond the range of a double: " + quoted(fields[i]));
      }
    }
    // Columns 0 and 1 are window start and frequency; the values after them must not be negative.
    for (std::size_t i = 2; i < columns; ++i) {
      if (v[i] < 0) throw file_error(name, number, quoted(fields[i]) + " is below 0");
    }
    const double start = v[0], f = v[1];
    if (!(f > 0)) throw file_error(name, number, "frequency " + quoted(fields[1]) + " is not above 0 Hz");
    // The start of the window above again, and its rows again from the first
    // frequency once it has them all: a window repeated, not a frequency out
    // of order.
    const bool last_full = m.window_start.size() == 1 ? !m.frequency.empty() && !(f > m.frequency.back())
                                                      : in_window >= m.frequency.size();
    // A full last window is one whose frequencies stopped rising (first window) or that has all
    // its rows (later ones); starting over at its first frequency with the same start then reads
    // as a repeated window. Rows 0 s at 10, 20, 30 Hz, then 0 s at 10 Hz, give that error rather
    // than a frequency out of order.
    if (!m.window_start.empty() && start == m.window_start.back() &&
        last_full && same_frequency(m.frequency.front(), f)) {
      throw file_error(name, number, "window start " + quoted(fields[0]) +
                                         " s repeated: the window above (line " +
                                         std::to_string(window_line) + ") starts there too");
    }
    // A changed start begins a new window; starts must strictly increase.
    if (m.window_start.empty() || start != m.window_start.back()) {
      if (!m.window_start.empty()) {
        if (!(start > m.window_start.back())) {
          throw file_error(name, number, "window start " + quoted(fields[0]) +
                                             " s is not after the window above (" +
                                             significant(m.window_start.back(), 9) + " s)");
        }
        // The window just ended must be complete before the next one begins.
        window_complete(number);
      }
      m.window_start.push_back(start);
      in_window = 0;
      window_line = number;
    }
    // The first window builds the frequency list, strictly increasing.
    if (m.window_start.size() == 1) {
      if (!m.frequency.empty() && !(f > m.frequency.back())) {
        throw file_error(name, number, "frequency " + quoted(fields[1]) +
                                           " Hz does not increase from the row before (" +
                                           significant(m.frequency.back(), 9) + " Hz)");
      }
      m.frequency.push_back(f);
    } else if (in_window >= m.frequency.size() || !same_frequency(m.frequency[in_window], f)) {
      throw file_error(name, number,
                       "frequency " + quoted(fields[1]) + " Hz where the first window has " +
                           (in_window < m.frequency.size()
                                ? significant(m.frequency[in_window], 9) + " Hz"
                                : std::string("no more rows")));
    }
    ++in_window;
    // The last column only: maximax for an SRS map, the PSD value for a PSD map.
    m.value.push_back(v[columns - 1]);
  });
  if (m.window_start.empty()) throw file_error(name, 0, "no rows (a window start, a frequency and its values)");
  // The last window gets its check here, as no new start follows it.
  window_complete(0);
  return m;
}

map_table read_map_table(const std::string& name) { return parse_map_table(read_file(name), name); }

}  // namespace ondrel::tools
