// WAV files written byte by byte, as the format lays them out, without the
// library the program reads them with: a reference of its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tools_test {

enum class wav_kind { pcm16, pcm24, pcm32, float32, float64 };

inline int wav_bits(wav_kind k) {
  switch (k) {
    case wav_kind::pcm16: return 16;
    case wav_kind::pcm24: return 24;
    case wav_kind::pcm32: case wav_kind::float32: return 32;
    case wav_kind::float64: return 64;
  }
  return 0;
}

inline bool wav_is_float(wav_kind k) { return k == wav_kind::float32 || k == wav_kind::float64; }

inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header of a WAV file whose samples take `data_bytes`.
inline std::string wav_header(wav_kind kind, unsigned rate, unsigned channels, std::uint64_t data_bytes) {
  const int bits = wav_bits(kind);
  const unsigned block = channels * static_cast<unsigned>(bits / 8);
  std::string out = "RIFF";
  put_le(out, 4 + 8 + 16 + 8 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, wav_is_float(kind) ? 3 : 1, 2);  // 1: integer PCM, 3: IEEE float
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, rate * block, 4);
  put_le(out, block, 2);
  put_le(out, static_cast<unsigned>(bits), 2);
  out += "data";
  put_le(out, data_bytes, 4);
  return out;
}

// A WAV file of `frames` (frame by frame, one value per channel): integers
// for the PCM kinds (within their bits), values for the float kinds.
inline std::string wav_file(wav_kind kind, unsigned rate,
                            const std::vector<std::vector<double>>& frames) {
  const unsigned channels = frames.empty() ? 1u : static_cast<unsigned>(frames[0].size());
  const int bits = wav_bits(kind);
  std::string data;
  for (const auto& frame : frames) {
    for (double v : frame) {
      if (kind == wav_kind::float32) {
        const float f = static_cast<float>(v);
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        put_le(data, u, 4);
      } else if (kind == wav_kind::float64) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        put_le(data, u, 8);
      } else {
        put_le(data, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), bits / 8);
      }
    }
  }
  std::string out = wav_header(kind, rate, channels, data.size());
  return out + data;
}

}  // namespace tools_test
