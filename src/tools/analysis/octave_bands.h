// Fractional-octave bands on the base-10 series of acoustics and vibration
// standards, and the band levels of a PSD table.
//
// With G = 10^(3/10) (the base-10 octave, a little under 2) and 1000 Hz the
// reference, the bands of 1/N octave have their centres at
// 1000 G^(x/N) for N odd (1, 3) and 1000 G^((2x+1)/(2N)) for N even (6, 12),
// x any whole number, and their edges at centre x G^(-+1/(2N)): every centre
// and edge is 1000 x 10^(3h / (20 N)) for a whole h (h = 2x for the centres
// of odd N, 2x + 1 of even N, the edges the h on either side), which is how
// they are computed here, each by one power of ten, so that a band's upper
// edge is the next band's lower edge to the bit.
#pragma once

#include <vector>

#include "tools/analysis/random_vibration.h"

namespace ondrel::tools {

struct octave_band {
  double centre = 0.0;   // Hz, exact
  double nominal = 0.0;  // Hz, the name: for N = 1 and 3 the preferred number
                         // (31.5, 63, 125, ...), for 6 and 12 the centre to 3
                         // significant digits
  double lower = 0.0, upper = 0.0;  // Hz, exact edges
  double mean_square = 0.0;         // G^2: the integral of the table over the band
  double density = 0.0;             // G^2/Hz: mean_square / (upper - lower)
  double grms = 0.0;                // G: sqrt(mean_square)
  bool fits = true;                 // whether a double holds the mean square
};

// Whether N is one of the fractions taken: 1, 3, 6, 12.
bool octave_fraction(int n);
// 1000 x 10^(3h / (20 n)).
double octave_point(int n, long h);
// The bands of 1/n octave whose edges lie both within [from, to] (from > 0),
// in increasing order, without their levels.
std::vector<octave_band> octave_series(int n, double from, double to);
// The same with the levels of `psd` over each band (its mean_square_wide
// over the band): the bands within the table's rows above 0 Hz.  A value
// beyond a double is infinite here; the caller checks.
std::vector<octave_band> band_levels(const psd_profile& psd, int n);

}  // namespace ondrel::tools
