#include "tools/analysis/tolerance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/analysis/message_figures.h"
#include "tools/analysis/random_vibration.h"

namespace ondrel::tools {
namespace {

// A frequency or value for a message: seven significant digits.
std::string figure(double v) { return message_figure(v); }

// factor x log10(a / b), a and b above 0: the quotient where it is a normal
// double, the difference of the logarithms where it would overflow or
// underflow (tables of 1e-300 against 1e300).
double decibels(double factor, double a, double b) {
  const double ratio = a / b;
  if (std::isnormal(ratio)) return factor * std::log10(ratio);
  return factor * (std::log10(a) - std::log10(b));
}

}  // namespace

double decibel_factor(spectrum_quantity quantity) {
  return quantity == spectrum_quantity::psd ? 10.0 : 20.0;
}

double excess_db(double deviation_db, const db_band& tolerance) {
  return deviation_db >= 0.0 ? deviation_db - tolerance.upper : tolerance.lower - deviation_db;
}

log_log_line::log_log_line(std::vector<double> frequency, std::vector<double> value)
    : frequency_(std::move(frequency)), value_(std::move(value)) {
  if (frequency_.size() < 2 || frequency_.size() != value_.size()) {
    throw std::invalid_argument("log_log_line: two rows at least, as many values as frequencies");
  }
  for (std::size_t i = 0; i < frequency_.size(); ++i) {
    const bool increasing = i == 0 || frequency_[i] > frequency_[i - 1];
    if (!(frequency_[i] > 0.0) || !std::isfinite(frequency_[i]) || !increasing || !(value_[i] > 0.0) ||
        !std::isfinite(value_[i])) {
      throw std::invalid_argument("log_log_line: frequencies above 0 and increasing, values above 0");
    }
  }
}

double log_log_line::at(double f) const {
  // The segment [f_k, f_k+1] holding f; a row's own frequency gives its own
  // value, to the last bit.
  const auto above = std::lower_bound(frequency_.begin(), frequency_.end(), f);
  if (above == frequency_.end()) {
    throw std::invalid_argument("log_log_line: " + figure(f) + " Hz is beyond the rows");
  }
  const std::size_t k = static_cast<std::size_t>(above - frequency_.begin());
  if (*above == f) return value_[k];
  if (k == 0) throw std::invalid_argument("log_log_line: " + figure(f) + " Hz is below the rows");
  const double f1 = frequency_[k - 1], f2 = frequency_[k];
  const double v1 = value_[k - 1], v2 = value_[k];
  // v1 (f / f1)^b with b = log(v2 / v1) / log(f2 / f1): in logarithms, so
  // that values of any size neither overflow nor lose their digits.
  const double t = std::log(f / f1) / std::log(f2 / f1);
  return std::exp(std::log(v1) + t * (std::log(v2) - std::log(v1)));
}

double band_mean_square(const std::vector<double>& frequency, const std::vector<double>& density,
                        double from, double to) {
  if (!(from < to) || from < frequency.front() || to > frequency.back()) {
    throw std::invalid_argument("band_mean_square: the band must lie within the rows");
  }
  // The rows cut at the band's ends by the table's own curve: a piece of a
  // power law is the same power law, so the integral over the piece is that
  // of the whole table's curve there.
  // The curve at x from the two rows about it alone (the same model as the
  // whole table's, without building the whole table's integration rules).
  const auto at = [&](double x) {
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(frequency.begin(), frequency.end(), x) -
                                                   frequency.begin());
    if (frequency[k] == x) return density[k];
    return psd_profile({frequency[k - 1], frequency[k]}, {density[k - 1], density[k]}).at(x);
  };
  std::vector<double> f{from}, p{at(from)};
  for (std::size_t i = 0; i < frequency.size(); ++i) {
    if (frequency[i] > from && frequency[i] < to) {
      f.push_back(frequency[i]);
      p.push_back(density[i]);
    }
  }
  f.push_back(to);
  p.push_back(at(to));
  const wide_value m = psd_profile(std::move(f), std::move(p)).mean_square_wide();
  if (!m.fits()) {
    throw std::domain_error("the mean square from " + figure(from) + " to " + figure(to) +
                            " Hz is beyond the range of a double");
  }
  return m.value();
}

tolerance_check check_tolerance(spectrum_quantity quantity, const std::vector<double>& frequency,
                                const std::vector<double>& measured, const log_log_line& requirement,
                                const tolerance_limits& limits) {
  const db_band& tol = limits.tolerance;
  if (!(tol.upper >= 0.0) || !(tol.lower <= 0.0) || !std::isfinite(tol.upper) || !std::isfinite(tol.lower)) {
    throw std::invalid_argument("check_tolerance: the tolerance must hold 0 dB");
  }
  if (limits.abort && !(limits.abort->upper >= tol.upper && limits.abort->lower <= tol.lower &&
                        std::isfinite(limits.abort->upper) && std::isfinite(limits.abort->lower))) {
    throw std::invalid_argument("check_tolerance: the abort limits must enclose the tolerance");
  }
  if (!(limits.allowed_percent >= 0.0 && limits.allowed_percent <= 100.0)) {
    throw std::invalid_argument("check_tolerance: the allowance is from 0 to 100 %");
  }
  if (frequency.size() != measured.size() || frequency.empty()) {
    throw std::invalid_argument("check_tolerance: as many values as frequencies, one at least");
  }

  tolerance_check c;
  c.quantity = quantity;
  c.band_from = requirement.lowest();
  c.band_to = requirement.highest();
  const auto first = std::lower_bound(frequency.begin(), frequency.end(), c.band_from);
  const auto last = std::upper_bound(frequency.begin(), frequency.end(), c.band_to);
  if (first == last) {
    throw std::domain_error("no measured row lies within the requirement's range, " + figure(c.band_from) +
                            " to " + figure(c.band_to) + " Hz (the measured rows run from " +
                            figure(frequency.front()) + " to " + figure(frequency.back()) + " Hz)");
  }
  const std::size_t lo = static_cast<std::size_t>(first - frequency.begin());
  const std::size_t hi = static_cast<std::size_t>(last - frequency.begin());  // one past

  // The band is judged whole or not at all: the measured rows reach each of
  // its ends.  An SRS may also stop one row short of an end, at the spacing
  // of its two outermost judged rows: its rows are natural frequencies on a
  // grid of their own (at 1/6 octave from 100 Hz the last is at 1796 Hz,
  // the next would be at 2016: they cover a band to 2000 Hz).  A PSD is a
  // curve between its rows, and its GRMS is compared over the whole band:
  // its rows must reach both ends.
  const std::size_t n = hi - lo;
  const bool grid = quantity == spectrum_quantity::srs && n >= 2;
  const bool low_covered =
      frequency.front() <= c.band_from || (grid && frequency[lo] * (frequency[lo] / frequency[lo + 1]) <= c.band_from);
  const bool high_covered =
      frequency.back() >= c.band_to ||
      (grid && frequency[hi - 1] * (frequency[hi - 1] / frequency[hi - 2]) >= c.band_to);
  if (!low_covered || !high_covered) {
    throw std::domain_error("the measured rows run from " + figure(frequency.front()) + " to " +
                            figure(frequency.back()) + " Hz: they do not reach the requirement's " +
                            figure(low_covered ? c.band_to : c.band_from) + " Hz (its range is " +
                            figure(c.band_from) + " to " + figure(c.band_to) + " Hz)");
  }

  const double factor = decibel_factor(quantity);
  const double band_log = std::log(c.band_to / c.band_from);
  double outside_log = 0.0;
  c.rows.reserve(n);
  for (std::size_t i = lo; i < hi; ++i) {
    judged_row r;
    r.row = i;
    r.frequency = frequency[i];
    r.measured = measured[i];
    if (!(r.measured > 0.0) || !std::isfinite(r.measured)) {
      throw std::domain_error("the measured value at " + figure(r.frequency) + " Hz is " + figure(r.measured) +
                              ": it has no level in dB against the requirement");
    }
    r.requirement = requirement.at(r.frequency);
    r.deviation_db = decibels(factor, r.measured, r.requirement);
    // The row's share of the band: from halfway in log f to the judged row
    // below (or the band's start) to halfway to the one above (or its end).
    const double from_log = i == lo ? std::log(c.band_from) : 0.5 * (std::log(frequency[i - 1]) + std::log(r.frequency));
    const double to_log = i + 1 == hi ? std::log(c.band_to) : 0.5 * (std::log(r.frequency) + std::log(frequency[i + 1]));
    const double share_log = std::max(0.0, to_log - from_log);
    r.band_share = share_log / band_log;
    if (limits.abort && !limits.abort->holds(r.deviation_db)) {
      r.verdict = row_verdict::outside_abort;
      ++c.outside_abort;
    } else if (!tol.holds(r.deviation_db)) {
      r.verdict = row_verdict::outside_tolerance;
      ++c.outside_tolerance;
    }
    if (r.verdict != row_verdict::within) outside_log += share_log;
    c.rows.push_back(r);
  }
  c.outside_percent = 100.0 * outside_log / band_log;
  for (std::size_t k = 1; k < c.rows.size(); ++k) {
    if (excess_db(c.rows[k].deviation_db, tol) > excess_db(c.rows[c.worst].deviation_db, tol)) c.worst = k;
  }

  bool pass = c.outside_abort == 0 &&
              (c.outside_tolerance == 0 ||
               (limits.allowed_percent > 0.0 && c.outside_percent <= limits.allowed_percent));
  if (quantity == spectrum_quantity::psd) {
    // Over the requirement's band, which the measured rows cover.
    const double from = c.band_from, to = c.band_to;
    grms_comparison g;
    g.measured = std::sqrt(band_mean_square(frequency, measured, from, to));
    g.requirement = std::sqrt(band_mean_square(requirement.frequency(), requirement.value(), from, to));
    if (!(g.measured > 0.0)) {
      throw std::domain_error("the measured GRMS from " + figure(from) + " to " + figure(to) +
                              " Hz is 0: it has no level in dB against the requirement");
    }
    g.deviation_db = decibels(20.0, g.measured, g.requirement);
    g.within = limits.grms_tolerance.holds(g.deviation_db);
    pass = pass && g.within;
    c.grms = g;
  }
  c.pass = pass;
  return c;
}

}  // namespace ondrel::tools
