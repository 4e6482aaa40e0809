// The PSD table reader on arbitrary bytes as a file.  Either it throws its
// error, whose message names the file and stays one short printable line, or
// the table it returns is sound: two rows at least, frequencies finite, not
// negative and strictly increasing, densities finite and not negative, and
// one line number a row, increasing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "psd_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ondrel::tools::psd_table t;
  try {
    t = ondrel::tools::parse_psd_table(text, "p.txt");
  } catch (const ondrel::tools::tool_error& e) {
    const std::string message = e.what();
    if (message.rfind("p.txt", 0) != 0) fail("the message does not name the file");
    if (message.size() > 200) fail("the message is too long for one line");
    for (unsigned char c : message) {
      if (c < 0x20 || c >= 0x7F) fail("the message holds a byte that is not printable");
    }
    return 0;
  }
  const std::size_t n = t.frequency.size();
  if (n < 2 || t.density.size() != n || t.line.size() != n) fail("fewer than two rows, or ragged");
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(t.frequency[i]) || !(t.frequency[i] >= 0.0)) fail("a bad frequency");
    if (!std::isfinite(t.density[i]) || !(t.density[i] >= 0.0)) fail("a bad density");
    if (i > 0 && !(t.frequency[i] > t.frequency[i - 1])) fail("frequencies do not increase");
    if (i > 0 && !(t.line[i] > t.line[i - 1])) fail("line numbers do not increase");
  }
  return 0;
}
