// A history written whole, its kind by the output's name: a WAV file for a
// name ending in ".wav" (any case), the history's text (history_file.h)
// for any other.
#pragma once

#include <string>
#include <vector>

namespace ondrel::tools {

// The WAV file holds one channel of 64-bit IEEE floats, the samples as they
// are (G for 1.0), so that the history reads back to the bit; its sample
// rate is a whole number of hertz in the header, so another rate is a
// tool_error naming `name`.
bool is_wav_name(const std::string& name);
std::string history_file_bytes(const std::string& name, const std::vector<double>& acceleration,
                               double sample_rate);

}  // namespace ondrel::tools
