// Numbers in the analysis layer's messages (its exceptions' texts), which
// has no number text of its own: up to `digits` significant digits.
#pragma once

#include <cstdio>
#include <string>

namespace ondrel::tools {

inline std::string message_figure(double v, int digits = 7) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

}  // namespace ondrel::tools
