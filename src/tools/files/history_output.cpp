/*
 * Writes a history whole, as a WAV file when the name ends in ".wav" and as text otherwise. The
 * WAV is built in memory: a RIFF header, an 18-byte fmt chunk for format 3 (IEEE float, one
 * channel), a fact chunk giving the sample count, then the data chunk with each double's 8 bytes.
 * Every number is written low byte first by put.
 */
#include "tools/files/history_output.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

namespace {

// Writes v's lowest `bytes` bytes, least significant first, whatever the host's order: put(out,
// 18, 4) writes 0x12 0 0 0.
void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

bool is_wav_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // ASCII lowercasing, so ".WAV" and ".Wav" match.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".wav";
}

std::string history_file_bytes(const std::string& name, const std::vector<double>& x,
                               double sample_rate) {
  if (!is_wav_name(name)) return history_text(x, sample_rate);
  // The rate must be a whole number from 1 to 2^32 − 1 for the 4-byte field. 44100.5 is refused,
  // and NaN fails every comparison.
  if (!(sample_rate >= 1.0 && sample_rate <= 4294967295.0 && std::floor(sample_rate) == sample_rate)) {
    throw tool_error(name + ": a WAV file's sample rate is a whole number of hertz, not " +
                     shortest(sample_rate) + " (write a text history instead)");
  }
  const std::uint64_t data = 8 * static_cast<std::uint64_t>(x.size());
  if (data > 0xFFFFFFFFull - 64) throw tool_error(name + ": too many samples for a WAV file");
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string out;
  out.reserve(64 + data);
  out += "RIFF";
  // The RIFF size counts what follows its own field: "WAVE" 4, fmt chunk 26, fact chunk 12, data
  // header 8, then the samples. 1000 samples give 8050.
  put(out, 4 + 26 + 12 + 8 + data, 4);
  out += "WAVE";
  out += "fmt ";
  put(out, 18, 4);
  put(out, 3, 2);  // IEEE float
  put(out, 1, 2);  // one channel
  put(out, rate, 4);
  // The byte rate is 8 bytes a sample, followed by a block align of 8, 64 bits a sample and an
  // extension size of 0.
  put(out, static_cast<std::uint64_t>(rate) * 8, 4);
  put(out, 8, 2);
  put(out, 64, 2);
  put(out, 0, 2);
  out += "fact";
  put(out, 4, 4);
  put(out, x.size(), 4);
  out += "data";
  put(out, data, 4);
  for (double v : x) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(out, bits, 8);
  }
  return out;
}

}  // namespace ondrel::tools
