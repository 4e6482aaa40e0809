// Writes a record of a few shocks in random vibration as a WAV file of
// 32-bit floats, one channel, the acceleration in G:
//
//   make_shocks_in_vibration FILE.wav
//
// 30 s at 10 kHz.  The vibration is Gaussian noise through a band-pass
// filter from about 20 Hz to 2 kHz (two second-order sections), scaled to
// 1 G RMS; over it, four shocks:
//   at  5 s  a half-sine of 30 G, 2 ms
//   at 12 s  a half-sine of 15 G, 11 ms
//   at 21 s  a half-sine of 50 G, 0.5 ms
//   at 26 s  a decaying sine of 20 G at 800 Hz (a time constant of 10 ms)
// The same bytes on every machine: the noise comes from std::mt19937_64,
// whose sequence the C++ standard fixes, turned into Gaussian values by the
// Box-Muller formula written out here (std::normal_distribution is not the
// same everywhere).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// A second-order section of the bilinear transform (direct form I).
struct section {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Butterworth high-pass (high = false: low-pass) of second order at `fc`.
section butterworth(double fc, double fs, bool high) {
  const double k = std::tan(pi * fc / fs);
  const double q = std::sqrt(2.0) / 2.0;
  const double norm = 1.0 / (1.0 + k / q + k * k);
  section s{};
  if (high) {
    s.b0 = norm;
    s.b1 = -2.0 * norm;
  } else {
    s.b0 = k * k * norm;
    s.b1 = 2.0 * k * k * norm;
  }
  s.b2 = s.b0;
  s.a1 = 2.0 * (k * k - 1.0) * norm;
  s.a2 = (1.0 - k / q + k * k) * norm;
  return s;
}

void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shocks_in_vibration FILE.wav\n");
    return 2;
  }
  const double fs = 10000.0;
  const std::size_t n = 300000;
  std::mt19937_64 random(20261212);
  const auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) / 9007199254740992.0; };
  section high = butterworth(20.0, fs, true), low = butterworth(2000.0, fs, false);
  std::vector<double> a(n);
  double power = 0.0;
  for (std::size_t i = 0; i < n; i += 2) {
    const double r = std::sqrt(-2.0 * std::log(uniform())), angle = 2.0 * pi * uniform();
    a[i] = low.run(high.run(r * std::cos(angle)));
    if (i + 1 < n) a[i + 1] = low.run(high.run(r * std::sin(angle)));
  }
  for (double v : a) power += v * v;
  const double scale = 1.0 / std::sqrt(power / static_cast<double>(n));
  for (double& v : a) v *= scale;

  struct half_sine {
    double at, peak, duration;
  };
  for (const half_sine& s : {half_sine{5.0, 30.0, 0.002}, half_sine{12.0, 15.0, 0.011},
                             half_sine{21.0, 50.0, 0.0005}}) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / fs - s.at;
      if (t >= 0.0 && t <= s.duration) a[i] += s.peak * std::sin(pi * t / s.duration);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / fs - 26.0;
    if (t >= 0.0 && t < 0.1) a[i] += 20.0 * std::exp(-t / 0.01) * std::sin(2.0 * pi * 800.0 * t);
  }

  // RIFF header, a format chunk for IEEE floats, then the data.
  std::string out = "RIFF";
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(n * 4);
  put(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, 3, 2);  // IEEE float
  put(out, 1, 2);  // one channel
  put(out, static_cast<std::uint32_t>(fs), 4);
  put(out, static_cast<std::uint32_t>(fs) * 4, 4);
  put(out, 4, 2);
  put(out, 32, 2);
  out += "data";
  put(out, data_bytes, 4);
  for (double v : a) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put(out, bits, 4);
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "make_shocks_in_vibration: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
