// Writes the full-sided Fourier transform of a half-sine shock pulse as an
// input table for ondrel: frequency (Hz), real part (G), imaginary part (G).
//
//   make_half_sine [peak_g duration_s points sample_rate_hz] > table.txt
//
// Defaults: a 10 G, 11 ms half-sine sampled at 2,000 Hz, 1,024 points
// (0.512 s, so 1.953125 Hz between rows).  The transform is the discrete
// Fourier transform divided by the number of points,
//   X[k] = (1/N) sum_n x[n] exp(-j 2 pi k n / N),
// listed for k = 0 .. N-1 at the frequencies k * fs / N, so the rows past
// N/2 hold the negative-frequency half (the conjugates of the first half, in
// reverse order).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const double peak = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double duration = argc > 2 ? std::atof(argv[2]) : 0.011;
  const int n = argc > 3 ? std::atoi(argv[3]) : 1024;
  const double fs = argc > 4 ? std::atof(argv[4]) : 2000.0;
  if (n < 2 || fs <= 0 || duration <= 0) {
    std::fprintf(stderr, "usage: make_half_sine [peak_g duration_s points sample_rate_hz]\n");
    return 2;
  }
  const double pi = std::acos(-1.0);
  std::vector<double> x(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double t = i / fs;
    if (t <= duration) x[i] = peak * std::sin(pi * t / duration);
  }
  for (int k = 0; k < n; ++k) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      const double angle = -2.0 * pi * static_cast<double>(k) * i / n;
      re += x[i] * std::cos(angle);
      im += x[i] * std::sin(angle);
    }
    std::printf("%.9g %.7g %.7g\n", k * fs / n, re / n, im / n);
  }
  return 0;
}
