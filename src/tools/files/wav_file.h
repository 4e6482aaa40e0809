// WAV files as histories, read through libsndfile: PCM of 8-bit (unsigned),
// 16, 24 or 32-bit integers, 32 or 64-bit floats, A-law or mu-law, any
// number of channels.  The sample rate is the file's; the acceleration is
// one channel times a scale (G for a value of 1.0 as libsndfile reads it:
// integers as fractions of full scale, A-law and mu-law as their 16-bit
// decoded values are, floats as they are).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/files/history_source.h"

namespace ondrel::tools {

// The encodings read, for messages and help.
inline constexpr const char* wav_encodings =
    "PCM 8, 16, 24 or 32-bit integers, 32 or 64-bit floats, A-law or mu-law";

// True when `first_bytes` (the file's first 12 or fewer) begin a RIFF file
// ("RIFF", or "RIFX" and "RF64", its big-endian and 64-bit forms).
bool looks_like_riff(std::string_view first_bytes);

// Opens `name`, a regular file whose first bytes are `first_bytes`.  Throws
// tool_error for a RIFF file that is not WAVE audio or is cut short, for
// samples in another encoding than wav_encodings, for a channel that is not in it, and for --channel missing when it has more
// than one.
std::unique_ptr<history_source> open_wav(const std::string& name, std::string_view first_bytes,
                                         const history_options& options);

}  // namespace ondrel::tools
