/*
 * Converts between dB slopes and level ratios for power (PSD) and amplitude (SRS) profiles, and
 * fills in a breakpoint list's missing levels. resolve_levels works on a copy of the given levels.
 * A forward pass carries each set level rightwards along the slopes, and a backward pass fills
 * unset levels leftwards. A third pass checks every slope whose two ends are set, and a last pass
 * throws for any level still unset. Every failure is a std::domain_error, with its frequencies
 * formatted by message_figure.
 */
#include "tools/analysis/profiles.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "tools/analysis/message_figures.h"

namespace ondrel::tools {
namespace {

std::string hz(double f) { return message_figure(f) + " Hz"; }

}  // namespace

double decibels_per_decade(profile_kind kind) { return kind == profile_kind::psd ? 10.0 : 20.0; }

// For a PSD, +3 dB/oct gives 3 / (10 x 0.30103), about 0.9966, so the level nearly doubles per
// octave; for an SRS, +6 dB/oct gives the same exponent.
double slope_exponent(double db_per_octave, profile_kind kind) {
  // S dB over an octave is a ratio 10^(S / dbd) over a ratio 2 of frequency.
  return db_per_octave / (decibels_per_decade(kind) * std::log10(2.0));
}

double level_on_slope(double level, double from, double to, double db_per_octave, profile_kind kind) {
  // For example, 0.01 at 20 Hz on +3 dB/oct (PSD) reaches 0.01 x 4^0.9966, about 0.0398, at 80 Hz.
  return level * std::pow(to / from, slope_exponent(db_per_octave, kind));
}

// 3 dB is 10^0.3, about 1.995, for a PSD, and 10^0.15, about 1.413, for an SRS.
double level_ratio(double db, profile_kind kind) { return std::pow(10.0, db / decibels_per_decade(kind)); }

std::vector<double> resolve_levels(const profile_breakpoints& p) {
  const std::size_t n = p.frequency.size();
  std::vector<std::optional<double>> level = p.level;
  // Outwards from each given level along the slopes, right then left; a
  // level reached twice must agree.
  const auto meet = [&](std::size_t i, double value, std::size_t from) {
    // Non-finite values and values outside 1e-300 to 1e300 are refused, so the later ratios and
    // logarithms stay within the doubles.
    if (!(std::isfinite(value) && value >= 1e-300 && value <= 1e300)) {
      throw std::domain_error("the level at " + hz(p.frequency[i]) + " that the slope from " +
                              hz(p.frequency[from]) + " gives is beyond the doubles");
    }
    // Agreement is relative: a set level of 2 accepts a value within 2e-9 of it. The message
    // states the gap in dB of this profile's kind.
    if (level[i] && std::fabs(*level[i] - value) > 1e-9 * *level[i]) {
      char text[200];
      std::snprintf(text, sizeof text, "%.7g by the slope from %s, %.7g otherwise, %.3g dB apart", value,
                    hz(p.frequency[from]).c_str(), *level[i],
                    std::fabs(decibels_per_decade(p.kind) * std::log10(value / *level[i])));
      throw std::domain_error("the level at " + hz(p.frequency[i]) + " is given twice and they differ: " + text +
                              " (give a level or a slope, not both)");
    }
    level[i] = value;
  };
  // A level set here is read as level[i] on the next step, so one given level reaches a whole run
  // of slopes to its right.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (level[i] && p.slope[i]) {
      meet(i + 1, level_on_slope(*level[i], p.frequency[i], p.frequency[i + 1], *p.slope[i], p.kind), i);
    }
  }
  // Fills only unset levels. With only level 2 given and slopes 0 and 1, i = 2 sets level 1, and
  // then i = 1 sets level 0.
  for (std::size_t i = n - 1; i > 0; --i) {
    // A level already set is checked below, slope by slope.
    if (level[i] && p.slope[i - 1] && !level[i - 1]) {
      meet(i - 1, level_on_slope(*level[i], p.frequency[i], p.frequency[i - 1], *p.slope[i - 1], p.kind), i);
    }
  }
  // Every slope, now with both ends set, agrees with them (a slope between
  // two given levels, or one reached from each side).
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Without a slope, the two levels are joined by a straight log-log line, so there is nothing
    // to check.
    if (!p.slope[i] || !level[i] || !level[i + 1]) continue;
    const double ahead = level_on_slope(*level[i], p.frequency[i], p.frequency[i + 1], *p.slope[i], p.kind);
    if (std::fabs(ahead - *level[i + 1]) > 1e-9 * *level[i + 1]) {
      char text[240];
      std::snprintf(text, sizeof text, "%+.6g dB/oct from %.7g at %s gives %.7g at %s, not %.7g (%.3g dB apart)",
                    *p.slope[i], *level[i], hz(p.frequency[i]).c_str(), ahead, hz(p.frequency[i + 1]).c_str(),
                    *level[i + 1], std::fabs(decibels_per_decade(p.kind) * std::log10(ahead / *level[i + 1])));
      throw std::domain_error(std::string("the levels and slopes disagree: ") + text +
                              " (give a level or a slope, not both)");
    }
  }
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Still unset means no chain of slopes connects this breakpoint to any given level.
    if (!level[i]) {
      throw std::domain_error("the level at " + hz(p.frequency[i]) +
                              " follows from no given level: give it, or a slope to it from a level");
    }
    out[i] = *level[i];
  }
  return out;
}

}  // namespace ondrel::tools
