// A measured spectrum judged against a requirement with tolerance and abort
// bands in dB: a PSD (the bands on its level, 10 log10 of a ratio of
// densities) or a shock response spectrum (the bands on its maximax,
// 20 log10 of a ratio of peaks).
//
// The requirement is a straight line on log-log axes between its rows (as
// profiles are written: levels at breakpoints, constant dB/octave between),
// and is judged over its own range only.  Each measured row inside that
// range is judged on its own: its deviation from the requirement at its
// frequency, and which band holds it.
//
// "A per cent of the band" (--allow) is measured in log frequency, as
// octaves are: each judged row stands for the band from halfway (in log f)
// between it and the judged row below to halfway between it and the one
// above, the lowest from the requirement's lowest frequency, the highest to
// its highest.  The rows' shares so add up to the whole band.  By log
// frequency and not by rows, because a measured PSD's rows are evenly spaced
// in Hz: counting rows, the decade from 200 to 2000 Hz would weigh nine
// tenths of a 20 to 2000 Hz band, and a fault over the lowest octave would
// be lost in the allowance.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ondrel::tools {

// What the spectrum holds: its dB are 10 log10 (power) for a PSD,
// 20 log10 (amplitude) for the peaks of an SRS.
enum class spectrum_quantity { psd, srs };
double decibel_factor(spectrum_quantity quantity);

// A band about the requirement, in dB: from `lower` (<= 0) to `upper`
// (>= 0), the limits themselves inside.
struct db_band {
  double upper = 0.0;
  double lower = 0.0;
  bool holds(double deviation_db) const { return deviation_db >= lower && deviation_db <= upper; }
};

struct tolerance_limits {
  db_band tolerance;
  std::optional<db_band> abort;  // enclosing `tolerance`
  double allowed_percent = 0.0;  // of the band, outside the tolerance (never the abort limits)
  db_band grms_tolerance{1.5, -1.5};  // a PSD's GRMS against the requirement's
};

enum class row_verdict { within, outside_tolerance, outside_abort };

struct judged_row {
  std::size_t row = 0;      // its index in the measured table
  double frequency = 0.0;   // Hz
  double requirement = 0.0; // interpolated at `frequency`
  double measured = 0.0;
  double deviation_db = 0.0;
  double band_share = 0.0;  // the fraction of the band (in log f) the row stands for
  row_verdict verdict = row_verdict::within;
};

// A PSD's GRMS over the requirement's band against the requirement's own.
struct grms_comparison {
  double requirement = 0.0, measured = 0.0;  // G
  double deviation_db = 0.0;                 // 20 log10 of their ratio
  bool within = false;
};

struct tolerance_check {
  spectrum_quantity quantity = spectrum_quantity::psd;
  double band_from = 0.0, band_to = 0.0;  // the requirement's range, Hz
  std::vector<judged_row> rows;           // increasing frequency
  std::size_t outside_tolerance = 0;      // rows outside the tolerance, within the abort limits
  std::size_t outside_abort = 0;          // rows outside the abort limits
  double outside_percent = 0.0;           // of the band, rows outside the tolerance (abort ones too)
  std::size_t worst = 0;  // index into rows: furthest past (or nearest to) its tolerance limit
  std::optional<grms_comparison> grms;    // for a PSD
  bool pass = false;
};

// The dB past the tolerance on the deviation's side: negative inside (how
// far from the nearer limit), positive outside.
double excess_db(double deviation_db, const db_band& tolerance);

// The requirement's value at f by straight log-log lines between its rows;
// f within its range.  The rows: frequencies above 0 and increasing,
// values above 0 (std::invalid_argument otherwise).
class log_log_line {
 public:
  log_log_line(std::vector<double> frequency, std::vector<double> value);
  double at(double f) const;
  double lowest() const { return frequency_.front(); }
  double highest() const { return frequency_.back(); }
  const std::vector<double>& frequency() const { return frequency_; }
  const std::vector<double>& value() const { return value_; }

 private:
  std::vector<double> frequency_, value_;
};

// The mean square (G^2) of a PSD table over [from, to], within its rows:
// the exact integral of the curve every command takes through its rows
// (random_vibration.h: log-log between rows of densities above 0, linear
// otherwise), the rows cut at `from` and `to` by that same curve.  Throws
// std::domain_error when the value is beyond a double.
double band_mean_square(const std::vector<double>& frequency, const std::vector<double>& density,
                        double from, double to);

// Judges `measured` (rows of increasing frequency, values >= 0) against
// `requirement`.  Throws std::domain_error, its message naming the
// frequency, where a judgement has no value: the measured rows do not reach
// both ends of the requirement's range (the band would be judged in part;
// an SRS's rows may stop short of an end by one row at the spacing of its
// two outermost judged ones), or a measured value inside it is 0 (no dB).  For a PSD the GRMS over the
// band is compared as well.  The limits: tolerance upper >= 0 >= lower, the
// abort band enclosing it, allowed_percent from 0 to 100
// (std::invalid_argument otherwise).
tolerance_check check_tolerance(spectrum_quantity quantity, const std::vector<double>& frequency,
                                const std::vector<double>& measured, const log_log_line& requirement,
                                const tolerance_limits& limits);

}  // namespace ondrel::tools
