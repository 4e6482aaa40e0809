// Tables of texts a reader must refuse, and the start of its message.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tools/files/tool_error.h"

namespace tools_test {

// Each fault given to `read` must throw a tool_error whose message begins
// with f.message (a fault has at least `what` and `message`).
template <typename Fault, std::size_t n, typename Read>
void expect_refused(const Fault (&faults)[n], Read&& read) {
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    std::string message;
    try {
      read(f);
    } catch (const ondrel::tools::tool_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind(f.message, 0), 0u) << message;
  }
}

}  // namespace tools_test
