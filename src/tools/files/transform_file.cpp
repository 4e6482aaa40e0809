#include "tools/files/transform_file.h"

#include <cmath>
#include <limits>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

bool parse_non_finite(std::string_view field, float& out) {
  const bool negative = !field.empty() && field.front() == '-';
  if (negative) field.remove_prefix(1);
  // The texts of the five-digit column, then of the four-digit ones.
  float value;
  if (field == "1.#INF" || field == "1.#IO") {
    value = std::numeric_limits<float>::infinity();
  } else if (field == "1.#IND" || field == "1.#QNB" || field == "1.#QO") {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

transform_rows parse_transform(std::string_view text, const std::string& name) {
  transform_rows rows;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) return;
    if (!splitter.split(line, fields) || fields.size() != 3) {
      throw file_error(name, number, "expected 3 columns (frequency in Hz, real and imaginary part in G)");
    }
    float v[3];
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
      if (splitter.number(fields[i], v[i])) {
        // A number written out that a float cannot hold is a fault of the
        // file, not a value: the non-finite values have their own texts.
        if (!std::isfinite(v[i])) {
          throw file_error(name, number, "a value beyond the range of a 32-bit float (" +
                                             shortest(std::numeric_limits<float>::max()) +
                                             "): " + quoted(fields[i]));
        }
      } else if (parse_non_finite(fields[i], v[i])) {
        if (finite && rows.non_finite_rows == 0) rows.first_non_finite_text = fields[i];
        finite = false;
      } else {
        throw file_error(name, number, splitter.not_a_number(fields[i]));
      }
    }
    if (!finite) {
      if (rows.non_finite_rows++ == 0) rows.first_non_finite_line = number;
    }
    rows.frequency.push_back(v[0]);
    rows.value.push_back({v[1], v[2]});
    rows.line.push_back(number);
  });
  if (rows.size() == 0) throw file_error(name, 0, "no rows (frequency, real part, imaginary part)");
  return rows;
}

transform_rows read_transform_table(const std::string& name) {
  return parse_transform(read_file(name), name);
}

double full_sided_sample_rate(const transform_rows& rows, const std::string& name) {
  const std::size_t n = rows.size();
  if (n < 2 || n > static_cast<std::size_t>(max_points) || (n & (n - 1)) != 0) {
    throw file_error(name, 0, std::to_string(n) +
                                  " rows: a full-sided transform has a power of two from 2 to " +
                                  "131,072 rows");
  }
  if (rows.non_finite_rows > 0) {
    throw file_error(name, rows.first_non_finite_line,
                     quoted(rows.first_non_finite_text) +
                         " is not a finite number (the response overflowed, or its natural "
                         "frequency or damping was not a usable number)");
  }
  const double step = rows.frequency[1];
  if (!(step > 0.0)) {
    throw file_error(name, rows.line[1], "the frequency of row 1 must be above 0 Hz");
  }
  // Five significant digits round a frequency by up to 5e-5 of it, and row
  // 1's rounding carries into every expected value: 1.5e-4 covers both.
  constexpr double tolerance = 1.5e-4;
  double sum_kf = 0.0, sum_kk = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double f = rows.frequency[k];
    const double positive = static_cast<double>(k) * step;
    const double negative = (static_cast<double>(k) - static_cast<double>(n)) * step;
    const double slack = tolerance * std::max(std::fabs(positive), step);
    const bool as_positive = std::fabs(f - positive) <= slack;
    const bool as_negative =
        2 * k >= n && std::fabs(f - negative) <= tolerance * std::fabs(negative);
    if (!as_positive && !as_negative) {
      throw file_error(name, rows.line[k],
                       "frequency " + shortest(rows.frequency[k]) + " Hz is not k*fs/N: row " +
                           std::to_string(k) + " of a table whose row 1 is at " +
                           significant(step, 8) + " Hz should be at " +
                           significant(positive, 8) + " Hz");
    }
    if (as_positive) {
      sum_kf += static_cast<double>(k) * f;
      sum_kk += static_cast<double>(k) * static_cast<double>(k);
    }
  }
  // The step fitted over the rows: row 1 alone carries a five-digit text's
  // rounding into the sample rate, the fit all but none of it.
  const double fitted_step = sum_kf / sum_kk;
  const double fitted_rate = fitted_step * static_cast<double>(n);
  // How precisely the column is written: its largest relative departure
  // from the fit (5e-5 for five digits, 6e-8 for floats written in full).
  double departure = 0.0;
  for (std::size_t k = 1; k < n; ++k) {
    const double expected = static_cast<double>(k) * fitted_step;
    const double f = rows.frequency[k];
    if (std::fabs(f - expected) <= tolerance * expected) {
      departure = std::max(departure, std::fabs(f - expected) / expected);
    }
  }
  return simplest_within(fitted_rate, departure / 4.0);
}

double simplest_within(double value, double tolerance) {
  // The fit of a five-digit column lands a few millionths off the rate the
  // table was made with (20000.009 Hz for 20 kHz); the fewest digits that
  // the column cannot tell apart from it give the times as they were
  // (5e-05 s, not 4.9999977e-05 s).
  for (int digits = 1; digits < 17; ++digits) {
    double rounded = 0.0;
    if (parse_double(significant(value, digits), rounded) &&
        std::fabs(rounded - value) <= tolerance * std::fabs(value)) {
      return rounded;
    }
  }
  return value;
}

std::string transform_text(const std::vector<complex_sample>& values, double sample_rate) {
  std::string out;
  const std::size_t n = values.size();
  out.reserve(n * 40);
  for (std::size_t k = 0; k < n; ++k) {
    const float frequency =
        static_cast<float>(static_cast<double>(k) * sample_rate / static_cast<double>(n));
    out += shortest(frequency);
    out += ' ';
    out += shortest(values[k].re);
    out += ' ';
    out += shortest(values[k].im);
    out += '\n';
  }
  return out;
}

}  // namespace ondrel::tools
