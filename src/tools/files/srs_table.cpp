/*
 * Writes shock response spectrum tables and reads them back in either the six-column primary and
 * residual layout or the four-column layout. Reading takes each header value from the first '#'
 * line that has it. Every row must then have as many numbers as the first row. The overall
 * positive and negative peaks are filled from whichever layout was read.
 */
#include "tools/files/srs_table.h"

#include <algorithm>
#include <cmath>

#include "tools/files/damping_text.h"
#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// Seven digits, and a zero written "0": a response that never goes below
// zero has a negative peak of zero, never "-0".
std::string peak_text(double value) { return significant(value == 0.0 ? 0.0 : value, 7); }

// The value after `key` in a header line, unless `out` has one already.
void header_field(std::string_view line, std::string_view key, std::string& out) {
  // header_value gives "" when the key is absent, so a later '#' line can still fill a field that
  // earlier lines lacked, but none can overwrite one already found.
  if (out.empty()) out = header_value(line, key);
}

}  // namespace

std::string srs_text(const std::vector<srs_point>& points, double damping_ratio,
                     const std::string& method, srs_kind kind, unit_system units) {
  // Three blanks separate the column names from the notes; table_notes looks for that gap when the
  // table goes into a spectrum map.
  std::string out =
      "# natural_frequency_hz primary_positive primary_negative residual_positive "
      "residual_negative maximax   kind " +
      std::string(kind_name(kind)) + ", unit " + unit_name(kind, units) +
      ", " + damping_text(damping_ratio) + ", method " + method + "\n";
  for (const srs_point& p : points) {
    out += significant(p.natural_frequency, 7) + ' ' + peak_text(p.primary.positive) + ' ' +
           peak_text(p.primary.negative) + ' ' + peak_text(p.residual.positive) + ' ' +
           peak_text(p.residual.negative) + ' ' + peak_text(p.maximax()) + '\n';
  }
  return out;
}

srs_table parse_srs_table(std::string_view text, const std::string& name) {
  srs_table t;
  field_splitter splitter;
  std::string kind, unit;
  std::vector<std::string_view> fields;
  std::size_t columns = 0;  // of the first row
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      if (line.find('#') != std::string_view::npos) {
        header_field(line, "kind ", kind);
        header_field(line, "unit ", unit);
        // Once q holds a value, later '#' lines leave both forms of the damping alone.
        if (t.q.empty()) {
          const header_damping d = damping_in_header(line);
          t.q = d.q;
          t.damping = d.text;
        }
        header_field(line, "method ", t.method);
      }
      return;
    }
    const bool split = splitter.split(line, fields);
    if (!split || (fields.size() != 4 && fields.size() != 6) ||
        (columns != 0 && fields.size() != columns)) {
      // The message names the six-column layout once the first row had six fields, or on the first
      // row when it split into more than four. For example, a first row of five fields gets the
      // six-column message, and a bad later row in a four-column table gets the four-column one.
      throw file_error(name, number,
                       columns == 6 || (columns == 0 && split && fields.size() > 4)
                           ? "expected 6 columns (natural frequency in Hz, primary positive and "
                             "negative, residual positive and negative, and maximax peak)"
                           : "expected 4 columns (natural frequency in Hz, positive, negative "
                             "and maximax peak in G)");
    }
    columns = fields.size();
    // Six slots fit either layout; only the first `columns` of them are filled and read.
    double v[6];
    for (std::size_t i = 0; i < columns; ++i) {
      if (!splitter.number(fields[i], v[i])) {
        throw file_error(name, number, splitter.not_a_number(fields[i]));
      }
      if (!std::isfinite(v[i])) {
        throw file_error(name, number, "a value beyond the range of a double: " + quoted(fields[i]));
      }
    }
    t.frequency.push_back(v[0]);
    if (columns == 4) {
      t.positive.push_back(v[1]);
      t.negative.push_back(v[2]);
      t.maximax.push_back(v[3]);
    } else {
      t.primary_positive.push_back(v[1]);
      t.primary_negative.push_back(v[2]);
      t.residual_positive.push_back(v[3]);
      t.residual_negative.push_back(v[4]);
      // The overall peak of each sign is the larger of primary and residual: a primary of 3.2 and
      // a residual of 4.1 give 4.1.
      t.positive.push_back(std::max(v[1], v[3]));
      t.negative.push_back(std::max(v[2], v[4]));
      t.maximax.push_back(v[5]);
    }
  });
  if (t.frequency.empty()) throw file_error(name, 0, "no rows (natural frequency and its peaks)");
  // Every row has the same count, since a differing count throws, so the last row's count tells
  // the layout.
  t.primary_residual = columns == 6;
  // The four-column tables hold the absolute acceleration in G, whatever
  // their header says.
  if (t.primary_residual) {
    if (!kind.empty()) t.kind = kind;
    if (!unit.empty()) t.unit = unit;
  }
  return t;
}

srs_table read_srs_table(const std::string& name) { return parse_srs_table(read_file(name), name); }

}  // namespace ondrel::tools
