// What the companion's fuzz targets require of a reader's error: its message
// names the file and stays one short printable line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/files/tool_error.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

inline void check_message(const ondrel::tools::tool_error& e, std::string_view file, const char* target) {
  const std::string message = e.what();
  if (message.rfind(file, 0) != 0) fail(target, "the message does not name the file");
  if (message.size() > 200) fail(target, "the message is too long for one line");
  for (unsigned char c : message) {
    if (c < 0x20 || c >= 0x7F) fail(target, "the message holds a byte that is not printable");
  }
}

}  // namespace fuzz
