// Input tables for the benchmarks: the full-sided transform of a 10 G, 11 ms
// half-sine pulse sampled at 2,000 Hz, like the bundled example, but of any
// length.  The bundled generator sums the DFT directly, which takes hours for
// 131,072 points; this one evaluates the pulse's transform in closed form,
//   X(f) = A (pi/T) (1 + exp(-j 2 pi f T)) / ((pi/T)^2 - (2 pi f)^2),
// divided by the record length as the bundled table is.  Rows past N/2 hold
// the conjugates of the first half in reverse order, at the frequencies
// k fs / N, as a full-sided transform lists them.
//
// Each line is "%.9g %.9g %.9g" with a CR LF end: about 44 bytes a line for
// the larger tables, the text a spreadsheet or an analysis program exports.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

inline std::string half_sine_table(long rows) {
  const double peak = 10.0, duration = 0.011, rate = 2000.0;
  const double pi = std::acos(-1.0);
  const double record = rows / rate;
  const double w0 = pi / duration;
  std::string text;
  text.reserve(static_cast<std::size_t>(rows) * 48);
  auto value = [&](long k, double& re, double& im) {
    const double f = k * rate / rows;
    const double w = 2.0 * pi * f;
    const double d = w0 * w0 - w * w;
    if (std::fabs(d) < 1e-9) {
      // The pole of the formula cancels: the limit there is A T / 2 e^{-j pi f T}.
      re = peak * duration / 2.0 * std::cos(pi * f * duration) / record;
      im = -peak * duration / 2.0 * std::sin(pi * f * duration) / record;
      return;
    }
    const double s = peak * w0 / d / record;
    re = s * (1.0 + std::cos(w * duration));
    im = -s * std::sin(w * duration);
  };
  char line[128];
  for (long k = 0; k < rows; ++k) {
    double re, im;
    if (k < rows / 2) {
      value(k, re, im);
    } else {
      value(rows - k, re, im);
      im = -im;
    }
    const int n = std::snprintf(line, sizeof line, "%.9g %.9g %.9g\r\n",
                                k * rate / rows, re, im);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace bench
