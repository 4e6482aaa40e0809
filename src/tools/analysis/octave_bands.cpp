#include "tools/analysis/octave_bands.h"

#include <cmath>

namespace ondrel::tools {
namespace {

// The preferred numbers of the one-third-octave series (R10): the centre
// 1000 x 10^(k/10) is named by entry k mod 10 times a power of ten.
// In hundredths, so that a name is the double nearest its decimal.
constexpr long r10[10] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};

long floor_div(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// digits x 10^power as the double nearest the decimal: one exact product or
// one correctly rounded quotient by an exact power of ten (up to 10^22).
double decimal(double digits, long power) {
  return power >= 0 ? digits * std::pow(10.0, static_cast<double>(power))
                    : digits / std::pow(10.0, static_cast<double>(-power));
}

double three_digits(double v) {
  const long power = static_cast<long>(std::floor(std::log10(v))) - 2;
  return decimal(std::round(v / std::pow(10.0, static_cast<double>(power))), power);
}

}  // namespace

bool octave_fraction(int n) { return n == 1 || n == 3 || n == 6 || n == 12; }

double octave_point(int n, long h) {
  // One power of ten of an exponent held as a ratio of whole numbers.
  return std::pow(10.0, static_cast<double>(60L * n + 3L * h) / static_cast<double>(20L * n));
}

std::vector<octave_band> octave_series(int n, double from, double to) {
  std::vector<octave_band> bands;
  if (!(from > 0.0) || !(to > from) || !std::isfinite(to)) return bands;
  // The first h whose point lies at or above `from`, from the logarithm,
  // then set right by comparing the points themselves.
  const double per = 20.0 * n / 3.0;  // h per decade
  long h = static_cast<long>(std::floor((std::log10(from) - 3.0) * per)) - 2;
  while (octave_point(n, h) < from) ++h;
  // A band's lower edge has h of the parity opposite to the centres': odd
  // for odd n, even for even n.
  const bool odd = n % 2 == 1;
  if (((h % 2) != 0) != odd) ++h;
  for (; octave_point(n, h + 2) <= to; h += 2) {
    octave_band b;
    b.lower = octave_point(n, h);
    b.centre = octave_point(n, h + 1);
    b.upper = octave_point(n, h + 2);
    if (n == 1 || n == 3) {
      // The centre's one-third-octave index k: 1000 x 10^(k/10).
      const long k = n == 3 ? (h + 1) / 2 : 3 * ((h + 1) / 2);
      const long decade = floor_div(k, 10);
      b.nominal = decimal(static_cast<double>(r10[k - 10 * decade]), decade + 1);
    } else {
      b.nominal = three_digits(b.centre);
    }
    bands.push_back(b);
  }
  return bands;
}

std::vector<octave_band> band_levels(const psd_profile& psd, int n) {
  const std::vector<double>& f = psd.frequency();
  const double from = f[0] > 0.0 ? f[0] : f[1];
  std::vector<octave_band> bands = octave_series(n, from, psd.highest());
  for (octave_band& b : bands) {
    const wide_value ms = psd.mean_square_wide(b.lower, b.upper);
    b.fits = ms.fits();
    b.mean_square = ms.value();
    b.density = b.mean_square / (b.upper - b.lower);
    b.grms = std::sqrt(b.mean_square);
  }
  return bands;
}

}  // namespace ondrel::tools
