// Console texts that more than one step prints.
#pragma once

namespace ondrel::messages {

inline constexpr const char* press_any_key = "\n Press any key to exit.\n";

}  // namespace ondrel::messages
