// The rolling-spectrum map reader on arbitrary bytes as a file.  Either it
// throws its error, one short printable line naming the file, or the map it
// returns is one the plotter can draw: a window at least, window starts
// finite and rising, frequencies finite, above 0 and rising, and a finite
// value of 0 or above for every window and frequency.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "tools/files/map_table.h"
#include "tools/files/tool_error.h"
#include "tool_message.h"

namespace {

[[noreturn]] void fail(const char* what) { fuzz::fail("map_fuzz", what); }

template <typename Good>
void rising(const std::vector<double>& v, Good good, const char* what) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i]) || !good(v[i]) || (i > 0 && !(v[i] > v[i - 1]))) fail(what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ondrel::tools::map_table m;
  try {
    m = ondrel::tools::parse_map_table(text, "m.txt");
  } catch (const ondrel::tools::tool_error& e) {
    fuzz::check_message(e, "m.txt", "map_fuzz");
    return 0;
  }
  if (m.window_start.empty() || m.frequency.empty()) fail("a map without a window or a frequency");
  rising(m.window_start, [](double) { return true; }, "window starts not finite and rising");
  rising(m.frequency, [](double f) { return f > 0; }, "frequencies not above 0 and rising");
  if (m.value.size() != m.window_start.size() * m.frequency.size()) fail("values missing");
  for (double v : m.value) {
    if (!std::isfinite(v) || v < 0) fail("a value not finite or below 0");
  }
  return 0;
}
