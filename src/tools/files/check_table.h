// The tables of `check` (a measured spectrum judged against a requirement,
// analysis/tolerance.h): the measured table, a PSD or a shock response
// spectrum told apart by its header and columns; the requirement, of the
// same quantity; and the table of verdicts written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/tolerance.h"

namespace ondrel::tools {

// A spectrum as check judges it: one value a row.
struct judged_table {
  spectrum_quantity quantity = spectrum_quantity::psd;
  std::vector<double> frequency, value;
  std::vector<long> line;  // each row's line in its file
  std::string unit;        // "G^2/Hz", or the SRS's ("G", "m/s^2", ...)
  std::string kind;        // the SRS's kind ("acceleration", ...); "" for a PSD
};

// The measured table: by the columns of its first row,
//  - 4 or 6 (the tables srs writes, files/srs_table.h): an SRS, its maximax
//    judged, with its kind and unit from the header;
//  - 2: a PSD (files/psd_table.h: frequency and G^2/Hz), unless the '#'
//    line before the first row names "natural_frequency_hz" first: then an
//    SRS of one peak a row (an envelope of maximax peaks), in G.
// Throws tool_error naming the file and line for any other count, and as
// the readers of those tables do.
judged_table parse_measured_table(std::string_view text, const std::string& name);

// The requirement for `measured`: for a PSD a PSD table (a profile's
// breakpoints); for an SRS two columns (natural frequency in Hz, the peak
// required, in the measured table's unit) or a table srs writes (its
// maximax; its kind and unit must be the measured one's).  Every frequency
// and value above 0 (the requirement is a straight line on log-log axes),
// two rows at least: tool_error naming the line otherwise.
judged_table parse_requirement_table(std::string_view text, const std::string& name,
                                     const judged_table& measured);

// Both tables read from their texts and the measured one judged
// (check_tolerance), every fault as a tool_error naming its file: a
// judgement without a value (the measured rows short of the requirement's
// range, a measured value of 0 in it) names the measured file.
struct judged_files {
  judged_table measured, requirement;
  tolerance_check check;
};
judged_files judge_texts(std::string_view measured_text, const std::string& measured_name,
                         std::string_view requirement_text, const std::string& requirement_name,
                         const tolerance_limits& limits);

// "+3,-3 dB" (upper, lower), six significant digits each.
std::string db_band_text(const db_band& band);
// A deviation in dB with its sign, six significant digits ("+2.9", "-0.1",
// "0").
std::string signed_db(double deviation_db);
// "within", "outside_tolerance", "outside_abort": one word each, for a
// column of the table.
const char* verdict_word(row_verdict verdict);

// The table: '#' lines naming the columns and giving the quantity, the
// limits and the verdict, then for each judged row
//   frequency_hz requirement measured deviation_db band_percent verdict
// (band_percent: the row's share of the band in log frequency, in %).
std::string check_text(const tolerance_check& check, const tolerance_limits& limits,
                       const judged_table& measured, const std::string& measured_name,
                       const std::string& requirement_name);

}  // namespace ondrel::tools
