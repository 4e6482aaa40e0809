// Writes a ground-motion-like acceleration record as a time history for
// ondrel-tools: time (s), acceleration (G), one sample a line.
//
//   make_ground_motion [peak_g seconds sample_rate_hz seed] > history.txt
//
// Defaults: 0.3 G peak, 40 s at 100 samples a second, seed 1.  White noise
// from the program's own generator (the same numbers on every machine and
// compiler), filtered as firm ground filters bedrock motion (a
// single-degree-of-freedom filter of 2.5 Hz and 60 % damping, the ground's
// absolute acceleration, as in the Kanai-Tajimi model), under an envelope
// that rises over 2 s, holds 8 s and then decays with a time constant of
// 6 s; the long-period drift that such a record has is taken out with a
// second-order high-pass at 0.1 Hz, and the record is scaled to its peak.
// Not a recorded earthquake: a stand-in with the same kind of spectrum, for
// the worked example of the README.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A 64-bit linear congruential generator (Knuth's MMIX constants) and the
// Box-Muller transform: standard normal numbers that do not depend on the
// library.
struct normal_source {
  std::uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
  }
  double next() {
    const double pi = std::acos(-1.0);
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
  }
};

// A second-order section by the bilinear transform of
// (b0 + b1 s + b2 s^2) / (w^2 + 2 zeta w s + s^2), run over x in place.
void analogue_filter(std::vector<double>& x, double fs, double w, double zeta, double b0,
                     double b1, double b2) {
  const double k = 2.0 * fs;  // s = k (1 - z^-1) / (1 + z^-1)
  const double a0 = w * w + 2.0 * zeta * w * k + k * k;
  const double a1 = 2.0 * w * w - 2.0 * k * k;
  const double a2 = w * w - 2.0 * zeta * w * k + k * k;
  const double n0 = b0 + b1 * k + b2 * k * k, n1 = 2.0 * b0 - 2.0 * b2 * k * k,
               n2 = b0 - b1 * k + b2 * k * k;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (double& v : x) {
    const double y = (n0 * v + n1 * x1 + n2 * x2 - a1 * y1 - a2 * y2) / a0;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = y;
    v = y;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double peak = argc > 1 ? std::atof(argv[1]) : 0.3;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 40.0;
  const double fs = argc > 3 ? std::atof(argv[3]) : 100.0;
  const long seed = argc > 4 ? std::atol(argv[4]) : 1;
  if (!(peak > 0) || !(seconds > 0) || !(fs > 0) || seconds * fs < 2 || seconds * fs > 1e8) {
    std::fprintf(stderr, "usage: make_ground_motion [peak_g seconds sample_rate_hz seed]\n");
    return 2;
  }
  const double pi = std::acos(-1.0);
  const std::size_t n = static_cast<std::size_t>(std::llround(seconds * fs));
  normal_source noise{static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull + 1};
  std::vector<double> a(n);
  for (double& v : a) v = noise.next();
  // The ground: (wg^2 + 2 zg wg s) / (wg^2 + 2 zg wg s + s^2).
  const double wg = 2.0 * pi * 2.5, zg = 0.6;
  analogue_filter(a, fs, wg, zg, wg * wg, 2.0 * zg * wg, 0.0);
  // The envelope.
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / fs;
    const double e = t < 2.0 ? (t / 2.0) * (t / 2.0) : t < 10.0 ? 1.0 : std::exp(-(t - 10.0) / 6.0);
    a[i] *= e;
  }
  // The drift out: s^2 / (wc^2 + 2 0.707 wc s + s^2).
  const double wc = 2.0 * pi * 0.1;
  analogue_filter(a, fs, wc, std::sqrt(0.5), 0.0, 0.0, 1.0);
  double top = 0.0;
  for (const double v : a) top = std::fmax(top, std::fabs(v));
  std::printf("# time_s acceleration_g   ground-motion-like record: make_ground_motion %g %g %g %ld\n",
              peak, seconds, fs, seed);
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%.9g %.7g\n", static_cast<double>(i) / fs, a[i] * peak / top);
  }
  return 0;
}
