// Writes a time history of Gaussian random vibration whose power spectral
// density is a given profile: a measured-like record with a known PSD, for
// trying `ondrel-tools psd` against the profile it should give back.
//
//   make_random_history PROFILE [seconds sample_rate_hz seed] > history.txt
//
// PROFILE: rows of frequency (Hz) and G^2/Hz, straight lines on log-log axes
// between them, zero outside; lines that do not start with two numbers are
// passed over.  Defaults: 16 s at 8,192 Hz, seed 1.  The record's length in
// samples is rounded up to a power of two.
//
// The record is the sum of sines at every frequency k / T of the record
// (T its length), with Gaussian cosine and sine amplitudes of variance
// P(k / T) / T each, so that each contributes on average P df of power and
// the expected one-sided PSD is the profile.  It is formed by an inverse
// Fourier transform (a plain radix-2 one here, to need nothing but the
// compiler); the random numbers come from the 64-bit Mersenne Twister, fully
// specified by the C++ standard, through the Box-Muller transform, so a seed
// gives the same record everywhere.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct row {
  double f, p;
};

double density(const std::vector<row>& rows, double f) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const row& a = rows[i];
    const row& b = rows[i + 1];
    if (f < a.f || f > b.f) continue;
    if (a.p > 0 && b.p > 0 && a.f > 0) {
      return a.p * std::exp(std::log(b.p / a.p) * std::log(f / a.f) / std::log(b.f / a.f));
    }
    return a.p + (b.p - a.p) * (f - a.f) / (b.f - a.f);
  }
  return 0.0;
}

// x[n] = sum_k z[k] e^(+j 2 pi k n / N), N a power of two, in place.
void inverse_fft(std::vector<std::complex<double>>& z) {
  const std::size_t n = z.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(z[i], z[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, 2.0 * pi * static_cast<double>(k) / static_cast<double>(len));
        const std::complex<double> u = z[i + k], v = z[i + k + len / 2] * w;
        z[i + k] = u + v;
        z[i + k + len / 2] = u - v;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: make_random_history PROFILE [seconds sample_rate_hz seed] > history.txt\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "r");
  if (in == nullptr) {
    std::fprintf(stderr, "make_random_history: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<row> rows;
  char line[256];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    row r;
    if (std::sscanf(line, "%lf %lf", &r.f, &r.p) == 2) rows.push_back(r);
  }
  std::fclose(in);
  const double seconds = argc > 2 ? std::atof(argv[2]) : 16.0;
  const double fs = argc > 3 ? std::atof(argv[3]) : 8192.0;
  const unsigned long long seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  if (rows.size() < 2 || !(seconds > 0) || !(fs > 0)) {
    std::fputs("make_random_history: a profile of two rows, a length and a rate above 0\n", stderr);
    return 2;
  }
  std::size_t n = 2;
  while (static_cast<double>(n) < seconds * fs) n *= 2;
  const double length = static_cast<double>(n) / fs;

  std::mt19937_64 engine(seed);
  const double pi = std::acos(-1.0);
  const auto uniform = [&] {  // in (0, 1]
    return (static_cast<double>(engine() >> 11) + 1.0) * 0x1.0p-53;
  };
  std::vector<std::complex<double>> z(n);
  for (std::size_t k = 1; k < n / 2; ++k) {
    // Two Gaussian values (Box-Muller) of variance P / T each.
    const double radius = std::sqrt(-2.0 * std::log(uniform()));
    const double angle = 2.0 * pi * uniform();
    const double sigma = std::sqrt(density(rows, static_cast<double>(k) / length) / length);
    const double a = sigma * radius * std::cos(angle), b = sigma * radius * std::sin(angle);
    // a cos + b sin = z e^(j theta) + conj(z) e^(-j theta) with z = (a - j b) / 2.
    z[k] = {a / 2.0, -b / 2.0};
    z[n - k] = std::conj(z[k]);
  }
  inverse_fft(z);
  std::printf("# time_s acceleration_g   random vibration, %zu samples at %.9g Hz, seed %llu\n", n,
              fs, seed);
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%.9g %.9g\n", static_cast<double>(i) / fs, z[i].real());
  }
  return 0;
}
