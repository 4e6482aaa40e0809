/*
 * Writes a history into an output_set entry as it is made, either as a 58-byte float WAV header
 * followed by little-endian 32-bit floats, or as a comment line followed by text rows; the form is
 * chosen once, in the constructor, from the name's ending. The constructor checks the rate and
 * sample count and appends the header, so each write() only appends its block's bytes and adds
 * them to the running moments. write_random_history drives a writer in blocks of 2^16 samples.
 */
#include "tools/files/history_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// Lowest byte first, as RIFF sizes are stored: 0x12345678 goes out as the bytes 78 56 34 12.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

}  // namespace

bool wav_output_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Lowercases ASCII letters only, so "A.WAV" and "a.Wav" both count; a name shorter than four
  // characters never does.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".wav";
}

std::string float_wav_header(std::uint32_t rate, std::uint64_t samples) {
  // Through the constructor, samples is at most most_wav_samples, so samples * 4 + 50 stays within
  // 32 bits.
  const std::uint32_t data = static_cast<std::uint32_t>(samples * 4);
  std::string out = "RIFF";
  // The RIFF size counts what follows it: the 58-byte header less "RIFF" and this field (8 bytes),
  // plus the data.
  put_u32(out, 50 + data);
  out += "WAVEfmt ";
  put_u32(out, 18);
  put_u16(out, 3);  // IEEE float
  put_u16(out, 1);  // one channel
  put_u32(out, rate);
  put_u32(out, rate * 4);  // bytes a second (rate < 2^30 here: checked)
  put_u16(out, 4);         // bytes a frame
  put_u16(out, 32);        // bits a sample
  put_u16(out, 0);         // no extension
  out += "fact";
  put_u32(out, 4);
  put_u32(out, static_cast<std::uint32_t>(samples));
  out += "data";
  put_u32(out, data);
  return out;
}

history_writer::history_writer(output_set& outputs, std::string name, double sample_rate,
                               std::uint64_t samples)
    : outputs_(outputs), name_(std::move(name)), sample_rate_(sample_rate), samples_(samples),
      wav_(wav_output_name(name_)) {
  if (wav_) {
    // Its byte rate (rate x 4) is a 32-bit count too.
    if (!(sample_rate >= 1.0 && sample_rate <= 1073741823.0) || sample_rate != std::floor(sample_rate)) {
      throw file_error(name_, 0, "a WAV file's rate is a whole number of Hz from 1 to 1073741823, not " +
                                     shortest(sample_rate) + " Hz: write text rows instead (a name not ending in .wav)");
    }
    if (samples > most_wav_samples) {
      throw file_error(name_, 0, "a WAV file of 32-bit floats holds at most " +
                                     std::to_string(most_wav_samples) + " samples, not " +
                                     std::to_string(samples) + ": write text rows, or less at a time");
    }
    outputs_.append(name_, float_wav_header(static_cast<std::uint32_t>(sample_rate), samples));
  } else {
    outputs_.append(name_, "# time_s acceleration_g\n");
  }
}

void history_writer::write(const double* samples, std::size_t count) {
  piece_.clear();
  if (wav_) {
    // rounded_ and piece_ are reused from call to call, so memory stays at one block's worth.
    rounded_.resize(count);
    piece_.resize(4 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const float f = static_cast<float>(samples[i]);
      // The sample's index in the message counts from the history's first sample through written_,
      // not from this block.
      if (!std::isfinite(f)) {
        throw file_error(name_, 0, "sample " + std::to_string(written_ + i) + ", " + shortest(samples[i]) +
                                       " G, is beyond a 32-bit float's range");
      }
      rounded_[i] = f;
      std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
      // Swapped on a big-endian host, so the file is little-endian on any machine.
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      std::memcpy(piece_.data() + 4 * i, &bits, 4);
    }
    // Moments of the floats as stored, so they match what a reader of this WAV file gets back.
    moments_.add(rounded_.data(), count);
  } else {
    // Row times come from written_ and the rate, so they continue across blocks.
    append_history_rows(piece_, samples, count, written_, sample_rate_);
    moments_.add(samples, count);
  }
  outputs_.append(name_, piece_);
  written_ += count;
}

void write_random_history(history_writer& writer, random_history& history, std::uint64_t samples) {
  constexpr std::size_t block = std::size_t{1} << 16;
  std::vector<double> buffer(block);
  for (std::uint64_t done = 0; done < samples;) {
    // The last block is shorter: 100000 samples go as 65536, then 34464.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(block, samples - done));
    history.next(buffer.data(), take);
    writer.write(buffer.data(), take);
    done += take;
  }
}

}  // namespace ondrel::tools
