// A requirement written as breakpoints: levels at frequencies and slopes in
// dB per octave between them, turned into the rows of a table.  Between two
// rows the table is a straight line on log-log axes, which is what a
// constant slope in dB per octave is, so the rows are the breakpoints
// themselves and nothing is lost between them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ondrel::tools {

// A PSD profile (G^2/Hz, a power: 10 log10 per dB) or an SRS requirement
// (G, an amplitude: 20 log10 per dB).
enum class profile_kind { psd, srs };

// The decibels of a level ratio of this kind: 10 per decade of a power, 20 of
// an amplitude.
double decibels_per_decade(profile_kind kind);
// The exponent b of the power law L = L1 (f / f1)^b of a slope in dB/octave.
double slope_exponent(double db_per_octave, profile_kind kind);
// The level at `to` on a slope of `db_per_octave` through `level` at `from`.
double level_on_slope(double level, double from, double to, double db_per_octave, profile_kind kind);
// The level ratio of a shift of `db` decibels.
double level_ratio(double db, profile_kind kind);

// The breakpoints as written: frequencies (Hz, above 0, increasing), the
// levels given at some of them, and between breakpoint i and i + 1 either a
// slope in dB/octave or nothing (a straight log-log line between the two
// levels, flat where they are equal).
struct profile_breakpoints {
  profile_kind kind = profile_kind::psd;
  std::vector<double> frequency;
  std::vector<std::optional<double>> level;
  std::vector<std::optional<double>> slope;  // frequency.size() - 1 of them
};

// The level at every breakpoint: each level not given follows from a given
// one along the slopes between them.  Throws std::domain_error (the message
// names the frequency) where a level follows from nothing (no slope leads
// to it from a given level), where two ways to it disagree (a slope between
// two given levels, or two slopes from two given levels meeting) by more
// than 1e-9 of the level, and where a level leaves the doubles.
std::vector<double> resolve_levels(const profile_breakpoints& points);

}  // namespace ondrel::tools
