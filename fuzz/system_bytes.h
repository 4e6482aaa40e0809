// The arbitrary bytes of the engines' fuzz targets as one system and a
// short history: the first byte chooses the kind, the next two the natural
// frequency (on a log scale from fs / 2000 to `highest`), the fourth Q (0.6
// to 100, log scale), the rest are 16-bit samples in thousandths of a G, at
// most `most` of them.  fs is 1000 Hz.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/analysis/srs.h"

namespace fuzzing {

struct system_bytes {
  static constexpr double fs = 1000.0;
  ondrel::tools::srs_kind kind{};
  int kind_index = 0;
  double fn = 0.0, q = 0.0, zeta = 0.0;
  std::vector<double> input;
  // False where the bytes hold no sample.
  bool read(const std::uint8_t* data, std::size_t size, double highest, std::size_t most) {
    if (size < 5) return false;
    constexpr ondrel::tools::srs_kind kinds[] = {
        ondrel::tools::srs_kind::acceleration, ondrel::tools::srs_kind::displacement,
        ondrel::tools::srs_kind::velocity, ondrel::tools::srs_kind::pseudo_velocity,
        ondrel::tools::srs_kind::pseudo_acceleration};
    kind_index = data[0] % 5;
    kind = kinds[kind_index];
    const double lowest = fs / 2000.0;
    fn = lowest * std::pow(highest / lowest, (data[1] | data[2] << 8) / 65535.0);
    q = 0.6 * std::pow(100.0 / 0.6, data[3] / 255.0);
    zeta = 1.0 / (2.0 * q);
    input.clear();
    for (std::size_t i = 4; i + 1 < size && input.size() < most; i += 2) {
      std::int16_t v;
      std::memcpy(&v, data + i, 2);
      input.push_back(v / 1000.0);
    }
    return !input.empty();
  }
};

}  // namespace fuzzing
