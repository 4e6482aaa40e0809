/*
 * Reads back the fatigue damage spectrum's table. The first '#' line holding "# fatigue damage
 * spectrum:" is taken apart by between() into method, kind, unit, damping ratio, duration, C and
 * the slopes. The number of slopes then fixes every row's column count. A row before that header
 * is an error, and once the header is read every later comment line, including a second header, is
 * passed over.
 */
#include "tools/files/fds_table.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// The text after `key` up to `end` (or the line's end), trimmed.
std::string between(std::string_view line, std::string_view key, std::string_view end) {
  // For example, between(line, "C = ", ",") on "..., C = 1, b = 5 8" gives "1". An empty `end`
  // takes the text to the line's end, and a missing key gives "".
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return "";
  const std::size_t from = at + key.size();
  std::size_t to = end.empty() ? line.size() : line.find(end, from);
  if (to == std::string_view::npos) to = line.size();
  std::string_view v = line.substr(from, to - from);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace

fds_table parse_fds_table(std::string_view text, const std::string& name) {
  fds_table t;
  bool header = false;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      // Before the header, comment lines without the marker are passed over as well.
      if (header || line.find("# fatigue damage spectrum:") == std::string_view::npos) return;
      t.method = between(line, "method ", ",");
      const std::string kind = between(line, "kind ", ",");
      // "pseudo-velocity (m/s)" gives kind "pseudo-velocity" and unit "m/s". The substring starts
      // after " (" and leaves off the ")": with size 21 and open 15, it starts at 17 and is 3
      // long. Without a parenthesis the unit stays "".
      const std::size_t open = kind.find(" (");
      t.kind = kind.substr(0, open);
      if (open != std::string::npos && kind.back() == ')') t.unit = kind.substr(open + 2, kind.size() - open - 3);
      // The damping ratio is read inside the parentheses after Q, and the duration ends at " s".
      // Any field missing or out of range gives one error for the whole header.
      const bool ok = parse_double(between(line, "(zeta = ", ")"), t.damping_ratio) &&
                      parse_double(between(line, "duration = ", " s"), t.duration) &&
                      parse_double(between(line, "C = ", ","), t.c);
      if (!ok || !(t.damping_ratio > 0.0 && t.damping_ratio < 1.0) || !(t.duration > 0.0) || !(t.c > 0.0) ||
          t.method.empty() || t.kind.empty()) {
        throw file_error(name, number, "the fatigue damage spectrum's header cannot be read (method, kind, "
                                       "zeta, duration, C and b, as fds writes them)");
      }
      // The slopes are the rest of the line after ", b =", split at single spaces. Empty pieces
      // from doubled spaces are skipped by end > at: " 5 8" gives 5 and 8.
      std::string slopes = between(line, ", b =", "");
      std::size_t at = 0;
      while (at < slopes.size()) {
        std::size_t end = slopes.find(' ', at);
        if (end == std::string::npos) end = slopes.size();
        if (end > at) {
          double b = 0.0;
          if (!parse_double(slopes.substr(at, end - at), b) || !(b > 0.0)) {
            throw file_error(name, number, "a slope b in the header is not a number above 0");
          }
          t.slopes.push_back(b);
        }
        at = end + 1;
      }
      if (t.slopes.empty()) throw file_error(name, number, "the header names no slope b");
      header = true;
      return;
    }
    // Rows need the header first, for its slope count.
    if (!header) {
      throw file_error(name, number, "a row before the '# fatigue damage spectrum: ...' header (a table of fds?)");
    }
    // With two slopes, each row must hold 3 columns.
    if (!splitter.split(line, fields) || fields.size() != t.slopes.size() + 1) {
      throw file_error(name, number, "expected " + std::to_string(t.slopes.size() + 1) +
                                         " columns (natural frequency in Hz, a damage for each b)");
    }
    std::vector<double> v(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!splitter.number(fields[i], v[i])) throw file_error(name, number, splitter.not_a_number(fields[i]));
      if (!std::isfinite(v[i])) throw file_error(name, number, quoted(fields[i]) + " is not a finite number");
    }
    if (!(v[0] > 0.0)) throw file_error(name, number, "natural frequency " + shortest(v[0]) + " Hz is not above 0");
    if (!t.natural_frequency.empty() && !(v[0] > t.natural_frequency.back())) {
      throw file_error(name, number, "natural frequency " + shortest(v[0]) + " Hz does not increase from the row before");
    }
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (v[i] < 0.0) throw file_error(name, number, "damage " + shortest(v[i]) + " is negative");
    }
    t.natural_frequency.push_back(v[0]);
    // The row's damages are kept in the header's slope order.
    t.damage.emplace_back(v.begin() + 1, v.end());
  });
  if (!header) throw file_error(name, 0, "no '# fatigue damage spectrum: ...' header (a table of fds?)");
  if (t.natural_frequency.empty()) throw file_error(name, 0, "no rows");
  return t;
}

fds_table read_fds_table(const std::string& name) { return parse_fds_table(read_file(name), name); }

}  // namespace ondrel::tools
