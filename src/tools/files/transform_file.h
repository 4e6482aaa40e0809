// Transform tables: frequency (Hz), real part (G), imaginary part (G), one
// row a line.  The response program reads them (as a full-sided transform,
// rows N/2 .. N-1 the negative frequencies) and writes its response in the
// same three columns, with the classic C runtime's texts for values that are
// not finite (1.#INF, -1.#IND, 1.#QNB, 1.#IO, 1.#QO, ...).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shared/shared.h"

namespace ondrel::tools {

struct transform_rows {
  std::vector<float> frequency;
  std::vector<complex_sample> value;
  std::vector<long> line;  // the file's line of each row
  // Rows with a value or frequency that is not finite (a non-finite text),
  // and the first of them.
  std::size_t non_finite_rows = 0;
  long first_non_finite_line = 0;
  std::string first_non_finite_text;

  std::size_t size() const { return frequency.size(); }
};

// The value a non-finite text stands for (+-infinity or not-a-number), or
// false when `field` is not one of those texts.
bool parse_non_finite(std::string_view field, float& out);

// Parses a table: three fields a line, blank and '#' lines passed over
// (the separators and decimal mark of text_file.h's field_splitter).  A
// non-finite text is read as its value and counted.  Throws tool_error
// naming the line for a field that is not a number, a number beyond the
// float range (4e39: a table holds floats), or a line of other than three
// fields; and for a file without rows.
transform_rows parse_transform(std::string_view text, const std::string& name);
transform_rows read_transform_table(const std::string& name);

// The checks before an inverse transform: a count of rows from 2 to
// max_points that is a power of two, every value finite, and a frequency
// column of k * fs / N (rows N/2 .. N-1 may also be written as the negative
// frequencies (k - N) * fs / N).  Each within the rounding of a five-digit
// text, as the response file writes frequencies.  Returns the sample rate
// fs, fitted to the whole column and given with no more digits than the
// column's precision can tell; throws tool_error naming the line at fault.
double full_sided_sample_rate(const transform_rows& rows, const std::string& name);

// The value with the fewest significant digits within `tolerance` (a
// fraction of `value`) of it: the sample rate a table was made with, from
// one fitted to a column of rounded frequencies.
double simplest_within(double value, double tolerance);

// The text of a full-sided transform of `values.size()` rows for a history
// sampled at `sample_rate`: row k at k * fs / N, as float, each number the
// shortest text that reads back as the same float.
std::string transform_text(const std::vector<complex_sample>& values, double sample_rate);

}  // namespace ondrel::tools
