// Envelopes and averages of several spectra (PSDs or SRSs), each a table
// read as every command reads it: a straight line on log-log axes between
// its rows, nothing outside them.
#pragma once

#include <cstddef>
#include <vector>

namespace ondrel::tools {

struct spectrum_curve {
  std::vector<double> frequency;  // Hz, above 0, increasing
  std::vector<double> level;      // above 0
};

// The level of a curve at f within its rows (log-log between them).
double curve_at(const spectrum_curve& c, double f);

// The maximax envelope: at every frequency the largest level of the inputs
// that cover it.  Its rows are every input's rows and every frequency
// where two inputs' lines cross, so that between its rows it is exactly
// the largest line, except where an input begins or ends inside another's
// range: a table cannot step, so the envelope's line to (or from) such a
// row rises to the level there from the row before (after), above every
// input.  Inputs as the readers check them (two rows at least).
spectrum_curve maximax_envelope(const std::vector<spectrum_curve>& inputs);

// The power average: at every row of the inputs within the range they all
// cover, the mean of their levels there.  Empty when they share no range.
spectrum_curve power_average(const std::vector<spectrum_curve>& inputs);

// A PSD envelope simplified to at most `segments` straight log-log segments
// lying on or above it, of least mean square among a family searched
// whole: the segments' corners lie at the envelope's rows (its first and
// last always among them), each corner's level the envelope's level there
// raised by a whole number of `step_db` steps from 0 to `max_db` dB (the
// ladder).  Between corners at rows both the envelope and the segment are
// straight lines, so a segment on or above the envelope at every row of its
// span lies on or above it throughout.  The search is a dynamic program
// over (row, ladder level, segments used): from each corner the rows ahead
// are walked keeping the least slope that clears the rows passed, which
// gives the lowest ladder level allowed at each row ahead; every allowed
// pair is tried, so the least mean square of the family is found, not an
// approximation of it.  Work: segments x (corner rows)^2 x (ladder
// levels)^2 / 2, and segments x corner rows x ladder levels x rows for the
// walks.
// Empty when no member of the family has `segments` or fewer.  Of the
// members of least mean square (to the last bit), the one of fewest
// segments.
struct segment_envelope {
  spectrum_curve curve;  // the corners; empty when none fits
  int segments = 0;
};
// `corners`: the rows a corner may take, increasing, the first (0) and last
// rows among them; empty for every row.  The segments clear every row all
// the same.
segment_envelope simplified_envelope(const spectrum_curve& envelope, int segments, double step_db,
                                     double max_db, const std::vector<std::size_t>& corners = {});
// The rows nearest to `per_octave` points an octave from the first row's
// frequency (f0 2^(n / per_octave)), with the first and last rows.
std::vector<std::size_t> corner_rows(const spectrum_curve& envelope, int per_octave);

}  // namespace ondrel::tools
