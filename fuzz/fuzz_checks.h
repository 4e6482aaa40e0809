// What every fuzz target of the companion's readers checks of a refusal:
// the message names the file and stays one short printable line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_checks {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

inline void check_message(const char* target, const std::string& message, const std::string& file) {
  if (message.rfind(file, 0) != 0) fail(target, "the message does not name the file");
  if (message.size() > 200 + file.size()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    fail(target, "the message is too long for one line");
  }
  for (unsigned char c : message) {
    if (c < 0x20 || c >= 0x7F) fail(target, "the message holds a byte that is not printable");
  }
}

}  // namespace fuzz_checks
