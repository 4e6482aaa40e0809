// A history to write, as its output's name asks: a WAV file of 32-bit
// floats (G, one channel) for a name ending in .wav (any case), the text
// of history_text otherwise.
#pragma once

#include <string>
#include <vector>

namespace ondrel::tools {

bool names_wav(const std::string& name);
// The bytes of the output `name`.  A WAV file holds a whole number of
// samples a second below 2^32: any other rate is a tool_error.
std::string history_bytes(const std::string& name, const std::vector<double>& acceleration,
                          double sample_rate);

}  // namespace ondrel::tools
