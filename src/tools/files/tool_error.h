// How the companion reports a failure: one line on standard error and exit
// status 2, for a usage error as for bad input.  The line names the file and,
// where one is at fault, its line.
#pragma once

#include <stdexcept>
#include <string>

namespace ondrel::tools {

inline constexpr int status_failure = 2;

class tool_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "FILE:LINE: what" for a fault at a line, "FILE: what" for one of the whole
// file (line 0).
inline tool_error file_error(const std::string& file, long line, const std::string& what) {
  std::string text = file;
  if (line > 0) text.append(":").append(std::to_string(line));
  text.append(": ").append(what);
  return tool_error(text);
}

}  // namespace ondrel::tools
