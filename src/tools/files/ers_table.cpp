/*
 * Writes the extreme response spectrum's table and reads it back. ers_text puts the column names,
 * both damping forms, the ratio's shortest text and the note on one '#' line, then three numbers a
 * row to nine significant digits. parse_ers_table takes the ratio, the damping text and the note
 * from a '#' line that gives a ratio strictly between 0 and 1, and checks each row as it comes.
 * read_ers_table is parse_ers_table on a file's text.
 */
#include "tools/files/ers_table.h"

#include <cmath>

#include "tools/files/damping_text.h"
#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

std::string ers_text(const std::vector<ers_point>& points, double damping_ratio, const std::string& note) {
  // The note comes after the ratio and one ", ", which is where parse_ers_table looks for it, so a
  // note holding commas of its own still reads back whole.
  std::string out = "# natural_frequency_hz pseudo_acceleration_g relative_displacement_mm   extreme response, " +
                    damping_text(damping_ratio) + ", damping ratio = " + shortest(damping_ratio) + ", " + note +
                    "\n";
  for (const ers_point& p : points) {
    out += significant(p.natural_frequency, 9) + ' ' + significant(p.pseudo_acceleration, 9) + ' ' +
           significant(p.relative_displacement, 9) + '\n';
  }
  return out;
}

ers_table parse_ers_table(std::string_view text, const std::string& name) {
  ers_table t;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      // A '#' line is tried only while t.damping is still "", so a later header line does not
      // overwrite the damping once it is set.
      if (t.damping.empty() && line.find('#') != std::string_view::npos) {
        const std::string ratio = header_value(line, "damping ratio = ");
        double zeta = 0.0;
        if (!ratio.empty() && parse_double(ratio, zeta) && zeta > 0.0 && zeta < 1.0) {
          t.damping_ratio = zeta;
          t.damping = damping_in_header(line).text;
          // The note is the rest of the line after the first ", " past the ratio: "..., damping
          // ratio = 0.05, maximax" gives "maximax".
          const std::size_t at = line.find("damping ratio = ");
          const std::size_t after = line.find(", ", at);
          if (after != std::string_view::npos) t.note = std::string(line.substr(after + 2));
        }
      }
      return;
    }
    // A row of 2 or 4 fields, or one the splitter cannot split, is an error on its own line.
    if (!splitter.split(line, fields) || fields.size() != 3) {
      throw file_error(name, number,
                       "expected 3 columns (natural frequency in Hz, pseudo-acceleration in G, "
                       "relative displacement in mm)");
    }
    double v[3];
    for (int i = 0; i < 3; ++i) {
      if (!splitter.number(fields[i], v[i])) throw file_error(name, number, splitter.not_a_number(fields[i]));
      if (!std::isfinite(v[i])) throw file_error(name, number, quoted(fields[i]) + " is not a finite number");
    }
    if (!(v[0] > 0.0)) throw file_error(name, number, "natural frequency " + shortest(v[0]) + " Hz is not above 0");
    // The increase is strict: a row at 10 Hz after a row at 10 Hz is an error.
    if (!t.points.empty() && !(v[0] > t.points.back().natural_frequency)) {
      throw file_error(name, number, "natural frequency " + shortest(v[0]) + " Hz does not increase from the row before");
    }
    if (v[1] < 0.0 || v[2] < 0.0) throw file_error(name, number, "a peak is negative");
    t.points.push_back({v[0], v[1], v[2]});
  });
  if (t.points.empty()) throw file_error(name, 0, "no rows (natural frequency, pseudo-acceleration, relative displacement)");
  return t;
}

ers_table read_ers_table(const std::string& name) { return parse_ers_table(read_file(name), name); }

}  // namespace ondrel::tools
