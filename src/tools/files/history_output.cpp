#include "tools/files/history_output.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool names_wav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".wav";
}

std::string history_bytes(const std::string& name, const std::vector<double>& x, double sample_rate) {
  if (!names_wav(name)) return history_text(x, sample_rate);
  if (!(sample_rate == std::floor(sample_rate) && sample_rate >= 1.0 && sample_rate < 4294967296.0)) {
    throw file_error(name, 0, "a WAV file holds a whole number of samples a second, not " +
                                  shortest(sample_rate) + " Hz: write text instead");
  }
  const std::uint64_t data = 4 * static_cast<std::uint64_t>(x.size());
  if (data > 0xFFFFFFFFull - 50) throw file_error(name, 0, "too many samples for a WAV file");
  std::string out;
  out.reserve(58 + data);
  out += "RIFF";
  put_le(out, 50 + data, 4);  // what follows "RIFF" and this size
  out += "WAVEfmt ";
  put_le(out, 18, 4);
  put_le(out, 3, 2);  // IEEE float
  put_le(out, 1, 2);  // one channel
  put_le(out, static_cast<std::uint64_t>(sample_rate), 4);
  put_le(out, 4 * static_cast<std::uint64_t>(sample_rate), 4);  // bytes a second
  put_le(out, 4, 2);                                             // bytes a frame
  put_le(out, 32, 2);                                            // bits a sample
  put_le(out, 0, 2);                                             // no extension
  out += "fact";
  put_le(out, 4, 4);
  put_le(out, x.size(), 4);
  out += "data";
  put_le(out, data, 4);
  for (double v : x) {
    const float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_le(out, bits, 4);
  }
  return out;
}

}  // namespace ondrel::tools
