// A history written as it is made, a block at a time, in bounded memory:
// text rows as history_text writes them, or a WAV file of 32-bit floats
// (one channel, G as the float's value, the way the WAV reader takes
// floats) when the output's name ends in ".wav" (any case).  The output is
// an output_set's: a file is put in place whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "tools/analysis/random_synthesis.h"
#include "tools/files/atomic_output.h"

namespace ondrel::tools {

bool wav_output_name(const std::string& name);

// The most samples a WAV file of 32-bit floats holds: its sizes are 32-bit
// counts of bytes.
inline constexpr std::uint64_t most_wav_samples = (0xFFFFFFFFull - 50) / 4;

// The 58 bytes before the samples of a WAV file of `samples` 32-bit float
// samples, one channel at `rate` Hz: RIFF, a format chunk of 18 bytes
// (IEEE float), a fact chunk with the sample count, the data chunk's head.
std::string float_wav_header(std::uint32_t rate, std::uint64_t samples);

class history_writer {
 public:
  // `name` is one of `outputs` (added).  Throws tool_error naming it for a
  // WAV output whose rate is not a whole number of Hz from 1 to 2^32 - 1,
  // or of more than most_wav_samples samples.
  history_writer(output_set& outputs, std::string name, double sample_rate, std::uint64_t samples);

  // The next samples.  Throws tool_error for a value a WAV file's float
  // cannot hold (beyond its range).
  void write(const double* samples, std::size_t count);

  // The samples as written (a WAV file's rounded to floats).
  const sample_moments& moments() const { return moments_; }
  std::uint64_t written() const { return written_; }
  bool wav() const { return wav_; }

 private:
  output_set& outputs_;
  std::string name_;
  double sample_rate_;
  std::uint64_t samples_, written_ = 0;
  bool wav_;
  std::string piece_;
  std::vector<double> rounded_;
  sample_moments moments_;
};

// The first `samples` samples of `history` through `writer`, a block at a
// time.
void write_random_history(history_writer& writer, random_history& history, std::uint64_t samples);

}  // namespace ondrel::tools
