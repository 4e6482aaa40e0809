/*
 * Reads a measured spectrum and a requirement from text, checks the measured one against the
 * requirement, and formats the result as a table. The kind of the measured table, PSD or SRS, is
 * taken from its first data row: its count of fields, and for two columns the last '#' line before
 * that row. The requirement is then read as the same kind and unit, and every one of its points
 * must be above zero. judge_texts chains these steps and hands check_tolerance a log-log line
 * through the requirement; check_text writes the result as '#' summary lines followed by one line
 * per judged row.
 */
#include "tools/files/check_table.h"

#include <cmath>
#include <stdexcept>

#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/srs_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr const char* psd_unit = "G^2/Hz";

// What a table's first row tells of it: its count of fields, and whether
// the '#' line last before it names a natural frequency first (an SRS).
struct first_row {
  std::size_t fields = 0;
  long line = 0;
  bool srs_header = false;
};

first_row look_at_first_row(std::string_view text) {
  first_row r;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  bool header_passed = false;
  bool stop = false;
  for_each_line(text, [&](long number, std::string_view line) {
    if (stop) return;
    if (is_blank_or_comment(line)) {
      const std::size_t hash = line.find('#');
      if (hash == std::string_view::npos) return;
      std::string_view rest = line.substr(hash + 1);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      // Each '#' line overwrites this flag, so only the last one before the first row decides; a
      // blank line leaves it unchanged.
      r.srs_header = rest.starts_with("natural_frequency");
      return;
    }
    double probe = 0.0;
    // A line that does not split: the reader of PSDs names the fault.
    if (!splitter.split(line, fields)) {
      // fields stays 0 here, so parse_measured_table hands such a text to the PSD reader, which
      // reports the fault.
      r.line = number;
      stop = true;
      return;
    }
    // A first field that is no number: the one header line the PSD tables
    // allow (or, again, a fault the readers name).
    if (!header_passed && !splitter.number(fields[0], probe)) {
      // Only the first non-numeric line is skipped. A second one is counted as the first row, and
      // its field count decides the kind.
      header_passed = true;
      return;
    }
    r.fields = fields.size();
    r.line = number;
    stop = true;
  });
  return r;
}

// A two-column table of an SRS: natural frequency (Hz) and a peak, one
// header line allowed before the first row, as the PSD tables are read.
judged_table parse_srs_columns(std::string_view text, const std::string& name, const std::string& unit) {
  two_column_rows rows = parse_two_columns(
      text, name, "natural frequency in Hz, peak in " + unit, "natural frequency", [&](long number, double f, double v) {
        // A zero is let through here; parse_requirement_table refuses it for a requirement.
        if (f < 0.0) throw file_error(name, number, "natural frequency " + shortest(f) + " Hz is negative");
        if (v < 0.0) throw file_error(name, number, "peak " + shortest(v) + " " + unit + " is negative");
      });
  judged_table t;
  t.quantity = spectrum_quantity::srs;
  t.unit = unit;
  t.frequency = std::move(rows.x);
  t.value = std::move(rows.y);
  t.line = std::move(rows.line);
  return t;
}

// An SRS table as srs writes it: its maximax.  Its rows' lines are not kept
// by its reader: they are numbered as the rows come.
judged_table srs_maximax(std::string_view text, const std::string& name) {
  const srs_table s = parse_srs_table(text, name);
  judged_table t;
  t.quantity = spectrum_quantity::srs;
  t.frequency = s.frequency;
  t.value = s.maximax;
  t.unit = s.unit;
  t.kind = s.kind;
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    // The negated comparison refuses equal frequencies and NaN as well as decreasing ones.
    if (i > 0 && !(t.frequency[i] > t.frequency[i - 1])) {
      throw file_error(name, 0, "natural frequency " + shortest(t.frequency[i]) +
                                    " Hz does not increase from the row before (" +
                                    shortest(t.frequency[i - 1]) + " Hz)");
    }
    if (t.frequency[i] < 0.0 || t.value[i] < 0.0) {
      throw file_error(name, 0, "natural frequency " + shortest(t.frequency[i]) + " Hz, maximax " +
                                    shortest(t.value[i]) + ": a negative value");
    }
  }
  return t;
}

}  // namespace

judged_table parse_measured_table(std::string_view text, const std::string& name) {
  const first_row first = look_at_first_row(text);
  // Four or six fields mean an SRS table as srs writes it. Two fields under a '#' line beginning
  // "natural_frequency" mean a two-column SRS, whose peaks are in G.
  if (first.fields == 4 || first.fields == 6) return srs_maximax(text, name);
  if (first.fields == 2 && first.srs_header) return parse_srs_columns(text, name, "G");
  // No row (fields 0) or two columns without that header: read as a PSD.
  if (first.fields == 2 || first.fields == 0) {
    // No row at all: the PSD reader says so.
    psd_table p = parse_psd_table(text, name);
    judged_table t;
    t.quantity = spectrum_quantity::psd;
    t.frequency = std::move(p.frequency);
    t.value = std::move(p.density);
    t.line = std::move(p.line);
    t.unit = psd_unit;
    return t;
  }
  throw file_error(name, first.line,
                   "expected 2 columns (a PSD: frequency in Hz, G^2/Hz) or 4 or 6 (an SRS as srs "
                   "writes it), found " +
                       std::to_string(first.fields));
}

judged_table parse_requirement_table(std::string_view text, const std::string& name,
                                     const judged_table& measured) {
  judged_table t;
  // When the measured data is a PSD, the requirement is read as a PSD whatever its columns.
  if (measured.quantity == spectrum_quantity::psd) {
    psd_table p = parse_psd_table(text, name);
    t.quantity = spectrum_quantity::psd;
    t.frequency = std::move(p.frequency);
    t.value = std::move(p.density);
    t.line = std::move(p.line);
    t.unit = psd_unit;
  } else {
    const first_row first = look_at_first_row(text);
    if (first.fields == 4 || first.fields == 6) {
      t = srs_maximax(text, name);
      // A full SRS table must match the measured table's kind and unit exactly. A two-column
      // requirement takes both from the measured table instead.
      if (t.kind != measured.kind || t.unit != measured.unit) {
        throw file_error(name, 0, "an SRS of " + t.kind + " in " + t.unit + ", the measured one of " +
                                      measured.kind + " in " + measured.unit +
                                      ": a requirement is of the measured kind and unit");
      }
    } else {
      t = parse_srs_columns(text, name, measured.unit);
      t.kind = measured.kind;
    }
  }
  const char* what = t.quantity == spectrum_quantity::psd ? "level" : "peak";
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    const long line = i < t.line.size() ? t.line[i] : 0;
    // The negated comparison refuses zero, negative values and NaN alike, since a log-log line
    // needs positive frequencies and levels.
    if (!(t.frequency[i] > 0.0)) {
      throw file_error(name, line, "a requirement's frequency is above 0 Hz (it is a straight line on "
                                   "log-log axes), not " + shortest(t.frequency[i]));
    }
    if (!(t.value[i] > 0.0)) {
      throw file_error(name, line, std::string("a requirement's ") + what + " is above 0 (the tolerance is in dB "
                                   "about it), not " + shortest(t.value[i]) + " at " +
                                   shortest(t.frequency[i]) + " Hz");
    }
  }
  if (t.frequency.size() < 2) {
    throw file_error(name, t.line.empty() ? 0 : t.line.front(),
                     "one row only: a requirement needs two at least (its range)");
  }
  return t;
}

judged_files judge_texts(std::string_view measured_text, const std::string& measured_name,
                         std::string_view requirement_text, const std::string& requirement_name,
                         const tolerance_limits& limits) {
  judged_files j;
  j.measured = parse_measured_table(measured_text, measured_name);
  // The requirement is read after the measured table because its kind and unit come from it.
  j.requirement = parse_requirement_table(requirement_text, requirement_name, j.measured);
  try {
    j.check = check_tolerance(j.measured.quantity, j.measured.frequency, j.measured.value,
                              log_log_line(j.requirement.frequency, j.requirement.value), limits);
  } catch (const std::domain_error& e) {
    throw file_error(measured_name, 0, e.what());
  }
  return j;
}

std::string signed_db(double deviation_db) {
  // Exactly zero prints "0", without a sign.
  if (deviation_db == 0.0) return "0";
  // A positive deviation gets an explicit '+'; a negative one keeps whatever sign significant
  // writes.
  return (deviation_db > 0.0 ? "+" : "") + significant(deviation_db, 6);
}

std::string db_band_text(const db_band& band) {
  // A zero upper limit, including -0, prints as 0, and a zero lower limit prints as "-0", so the
  // text keeps the "+U,-L" shape: the band {3, 0} reads "+3,-0 dB".
  return "+" + significant(band.upper == 0.0 ? 0.0 : band.upper, 6) + "," +
         (band.lower == 0.0 ? std::string("-0") : significant(band.lower, 6)) + " dB";
}

const char* verdict_word(row_verdict verdict) {
  switch (verdict) {
    case row_verdict::within: return "within";
    case row_verdict::outside_tolerance: return "outside_tolerance";
    case row_verdict::outside_abort: return "outside_abort";
  }
  // Reached only for a value outside the three enumerators; it gives an empty word.
  return "";
}

std::string check_text(const tolerance_check& c, const tolerance_limits& limits,
                       const judged_table& measured, const std::string& measured_name,
                       const std::string& requirement_name) {
  const bool psd = c.quantity == spectrum_quantity::psd;
  std::string out = "# frequency_hz requirement measured deviation_db band_percent verdict   ";
  out += psd ? "PSD in G^2/Hz, deviation 10 log10(measured / requirement)"
             : "SRS maximax of " + measured.kind + " in " + measured.unit +
                   ", deviation 20 log10(measured / requirement)";
  out += "; " + measured_name + " against " + requirement_name + "\n";
  out += "# tolerance " + db_band_text(limits.tolerance);
  if (limits.abort) out += ", abort " + db_band_text(*limits.abort);
  out += "; " + significant(limits.allowed_percent, 6) +
         " % of the band from " + significant(c.band_from, 7) + " to " + significant(c.band_to, 7) +
         " Hz (in log frequency) allowed outside the tolerance\n";
  // The count of rows outside the tolerance includes those outside the abort limits, and the noun
  // is singular only when the total is exactly one.
  out += "# " + std::string(c.pass ? "PASS" : "FAIL") + ": " +
         std::to_string(c.outside_tolerance + c.outside_abort) +
         (c.outside_tolerance + c.outside_abort == 1 ? " row" : " rows") + " outside the tolerance (" +
         std::to_string(c.outside_abort) + " of them outside the abort limits), " +
         significant(c.outside_percent, 6) + " % of the band; worst " +
         signed_db(c.rows[c.worst].deviation_db) + " dB at " + shortest(c.rows[c.worst].frequency) + " Hz";
  if (c.grms) {
    out += "; GRMS " + significant(c.grms->measured, 6) + " G against " + significant(c.grms->requirement, 6) +
           " G (" + signed_db(c.grms->deviation_db) + " dB, tolerance " + db_band_text(limits.grms_tolerance) +
           (c.grms->within ? ", within" : ", outside") + ")";
  }
  out += "\n";
  for (const judged_row& r : c.rows) {
    // band_share is multiplied by 100 to fill the band_percent column. The rows are written in the
    // order of c.rows.
    out += shortest(r.frequency) + ' ' + significant(r.requirement, 7) + ' ' + shortest(r.measured) + ' ' +
           signed_db(r.deviation_db) + ' ' + significant(100.0 * r.band_share, 6) + ' ' +
           verdict_word(r.verdict) + '\n';
  }
  return out;
}

}  // namespace ondrel::tools
