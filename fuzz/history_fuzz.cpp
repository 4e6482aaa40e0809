// The time-history reader on arbitrary bytes as a file.  Either it throws
// its error, whose message names the file and stays one short printable
// line, or the history it returns is sound: two samples at least, every
// value finite, a positive finite step, and written out and read again it
// gives the very same samples.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/files/history_file.h"
#include "tools/files/tool_error.h"
#include "tool_message.h"

namespace {

[[noreturn]] void fail(const char* what) { fuzz::fail("history_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ondrel::tools::time_history h;
  try {
    h = ondrel::tools::parse_history(text, "h.txt");
  } catch (const ondrel::tools::tool_error& e) {
    fuzz::check_message(e, "h.txt", "history_fuzz");
    return 0;
  }
  if (h.acceleration.size() < 2) fail("fewer than two samples");
  if (!(h.time_step > 0.0) || !std::isfinite(h.time_step)) fail("a step that is not positive");
  for (double v : h.acceleration) {
    if (!std::isfinite(v)) fail("a value that is not finite");
  }
  const double sample_rate = 1.0 / h.time_step;
  if (std::isfinite(sample_rate)) {
    const auto back =
        ondrel::tools::parse_history(ondrel::tools::history_text(h.acceleration, sample_rate), "w");
    if (back.acceleration != h.acceleration) fail("written and read again, the samples differ");
  }
  return 0;
}
