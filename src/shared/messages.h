// Console texts that more than one step prints.
#pragma once

namespace ondrel::messages {

// The closing message of every run, completed or failed; the key wait
// follows it.
inline constexpr const char* press_any_key = "\n Press any key to exit.\n";

}  // namespace ondrel::messages
