// The PSD table reader on arbitrary bytes as a file.  Either it throws its
// error, whose message names the file and stays one short printable line, or
// the table it returns is sound: two rows at least, frequencies finite, not
// negative and strictly increasing, densities finite and not negative, and
// one line number a row, increasing.  Then, for tables of up to 16 rows, the
// curve's mean square and the response at its ends and middle are finite
// and not negative in their scaled form (the commands refuse only what a
// double cannot hold), or the integral says it cannot be bounded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/analysis/random_vibration.h"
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
  if (n > 16) return 0;
  const auto sound = [](const ondrel::tools::wide_value& v) { return std::isfinite(v.scaled) && v.scaled >= 0.0; };
  for (const bool linear : {false, true}) {
    const ondrel::tools::psd_profile profile(t.frequency, t.density, linear);
    if (!sound(profile.mean_square_wide())) fail("a mean square that is not finite");
    const double low = t.frequency[0] > 0.0 ? t.frequency[0] : t.frequency[1];
    for (const double fn : {low, std::sqrt(low) * std::sqrt(t.frequency[n - 1]), t.frequency[n - 1]}) {
      try {
        if (!sound(profile.response_mean_square_wide(fn, 0.05))) fail("a response that is not finite");
      } catch (const std::domain_error&) {
      }
    }
  }
  return 0;
}
