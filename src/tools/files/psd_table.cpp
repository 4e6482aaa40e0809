/*
 * Reads and writes the PSD and VRS text tables. parse_two_columns is the shared reader for "x y"
 * rows: it allows one header line, requires finite fields and a strictly rising x, and runs a
 * per-row check given by the caller. parse_psd_table is built on it. psd_text, response_psd_text
 * and vrs_text each write a '#' line of summary figures and then the rows. parse_vrs_table reads
 * vrs_text's output back, taking the damping from a header comment and accepting the "nan" that
 * vrs_text writes for missing Miles' and peak values.
 */
#include "tools/files/psd_table.h"

#include <cmath>
#include <limits>

#include "tools/files/damping_text.h"
#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// A finite number, or a tool_error naming the line.
double finite_field(const field_splitter& splitter, std::string_view field, const std::string& name,
                    long line) {
  double v = 0.0;
  // Syntax first, then finiteness, so a well-formed field that overflows gets its own message.
  if (!splitter.number(field, v)) throw file_error(name, line, splitter.not_a_number(field));
  if (!std::isfinite(v)) throw file_error(name, line, quoted(field) + " is beyond the range of a double");
  return v;
}

// Matches the "nan" that parse_vrs_table accepts in its last two columns.
std::string number_or_nan(double v) { return std::isnan(v) ? "nan" : significant(v, 7); }

}  // namespace

two_column_rows parse_two_columns(std::string_view text, const std::string& name, const std::string& columns,
                                  const std::string& first,
                                  const std::function<void(long, double, double)>& check) {
  two_column_rows t;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  // Only the first data line may be a header, and only when its first field is not a number. A
  // second such line reaches finite_field and throws.
  bool header_allowed = true;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) return;
    if (!splitter.split(line, fields)) {
      throw file_error(name, number, std::string("empty field: columns are separated by ") +
                                         splitter.separators());
    }
    double probe = 0.0;
    if (header_allowed && !splitter.number(fields[0], probe)) {
      header_allowed = false;  // one header line, before the first row
      return;
    }
    header_allowed = false;
    // Counted after the header test, so a header with any number of words passes.
    if (fields.size() != 2) {
      throw file_error(name, number, "expected 2 columns (" + columns + "), found " + std::to_string(fields.size()));
    }
    const double x = finite_field(splitter, fields[0], name, number);
    const double y = finite_field(splitter, fields[1], name, number);
    // Runs before the increase test, so a negative frequency is reported as negative, not as out
    // of order.
    check(number, x, y);
    // Strictly rising: a repeated frequency fails, naming both values.
    if (!t.x.empty() && !(x > t.x.back())) {
      throw file_error(name, number, first + " " + shortest(x) + " Hz does not increase from the row before (" +
                                         shortest(t.x.back()) + " Hz)");
    }
    t.x.push_back(x);
    t.y.push_back(y);
    // Kept so callers can name a row's line later, as parse_psd_table does for a one-row table.
    t.line.push_back(number);
  });
  if (t.x.empty()) throw file_error(name, 0, "no rows (" + columns + ")");
  return t;
}

psd_table parse_psd_table(std::string_view text, const std::string& name) {
  two_column_rows rows =
      parse_two_columns(text, name, "frequency in Hz, PSD in G^2/Hz", "frequency", [&](long number, double f, double p) {
        // Only negatives are refused, so a row at 0 Hz is accepted.
        if (f < 0.0) throw file_error(name, number, "frequency " + shortest(f) + " Hz is negative");
        if (p < 0.0) throw file_error(name, number, "PSD " + shortest(p) + " G^2/Hz is negative");
      });
  if (rows.x.size() < 2) throw file_error(name, rows.line.front(), "one row only: a PSD needs two at least");
  psd_table t;
  t.frequency = std::move(rows.x);
  t.density = std::move(rows.y);
  t.line = std::move(rows.line);
  return t;
}

psd_table read_psd_table(const std::string& name) { return parse_psd_table(read_file(name), name); }

// The frequencies are not passed in: row k is at psd_frequency(k, resolution), one row for each
// density value.
std::string psd_text(const std::vector<double>& density, const psd_notes& n) {
  std::string out = "# frequency_hz psd_g2_per_hz   GRMS = " + significant(n.grms, 6) +
                    " G, Welch sum = " + significant(n.welch_grms, 6) + " G, df = " + significant(n.resolution, 9) + " Hz, " +
                    std::to_string(n.segments) + (n.segments == 1 ? " segment" : " segments") +
                    " of " + std::to_string(n.segment) + " samples overlapping by " +
                    std::to_string(n.overlap) + ", window " + n.window +
                    (n.mean_removed ? ", mean removed" : ", mean kept") + "\n";
  // About 40 characters a row, so the text rarely grows while it is built.
  out.reserve(out.size() + density.size() * 40);
  for (std::size_t k = 0; k < density.size(); ++k) {
    out += shortest(psd_frequency(k, n.resolution));
    out += ' ';
    out += shortest(density[k]);
    out += '\n';
  }
  return out;
}

std::string response_psd_text(const std::vector<double>& frequency,
                              const std::vector<double>& density, double fn, double zeta,
                              double table_grms, double response_grms, double input_grms) {
  std::string out = "# frequency_hz psd_g2_per_hz   GRMS = " + significant(table_grms, 6) +
                    " G; response of fn = " + significant(fn, 7) + " Hz, " + damping_text(zeta) +
                    ": response GRMS = " +
                    significant(response_grms, 6) + " G; input GRMS = " +
                    significant(input_grms, 6) + " G\n";
  // Row i pairs frequency[i] and density[i], so density needs at least as many entries as
  // frequency.
  for (std::size_t i = 0; i < frequency.size(); ++i) {
    out += shortest(frequency[i]) + ' ' + shortest(density[i]) + '\n';
  }
  return out;
}

std::string vrs_text(const std::vector<vrs_point>& points, double zeta, double input_grms,
                     const std::string& peak_note) {
  // Values are rounded to 7 significant digits, not shortest, so a table read back differs from
  // the computed values in the later digits.
  std::string out = "# natural_frequency_hz response_grms_g miles_grms_g expected_peak_g   " +
                    damping_text(zeta) + ", input GRMS = " +
                    significant(input_grms, 6) + " G, " + peak_note + "\n";
  for (const vrs_point& p : points) {
    out += significant(p.natural_frequency, 7) + ' ' + significant(p.response_grms, 7) + ' ' +
           number_or_nan(p.miles_grms) + ' ' + number_or_nan(p.expected_peak) + '\n';
  }
  return out;
}

vrs_table parse_vrs_table(std::string_view text, const std::string& name) {
  vrs_table t;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      // Damping is taken from comment lines containing '#' until one gives a non-empty Q, and kept
      // from then on.
      if (t.q.empty() && line.find('#') != std::string_view::npos) {
        const header_damping d = damping_in_header(line);
        t.q = d.q;
        t.damping = d.text;
      }
      return;
    }
    // Exactly four columns. Unlike the PSD reader there is no header line and no rising-frequency
    // check.
    if (!splitter.split(line, fields) || fields.size() != 4) {
      throw file_error(name, number,
                       "expected 4 columns (natural frequency in Hz, response GRMS, Miles' GRMS "
                       "and expected peak in G)");
    }
    double v[4];
    for (int i = 0; i < 4; ++i) {
      // Only the exact text "nan", and only in the last two columns; the frequency and response
      // GRMS must be finite.
      v[i] = i >= 2 && fields[i] == "nan" ? std::numeric_limits<double>::quiet_NaN()
                                          : finite_field(splitter, fields[i], name, number);
    }
    t.points.push_back({v[0], v[1], v[2], v[3]});
  });
  if (t.points.empty()) throw file_error(name, 0, "no rows (natural frequency and three GRMS values)");
  return t;
}

vrs_table read_vrs_table(const std::string& name) { return parse_vrs_table(read_file(name), name); }

}  // namespace ondrel::tools
