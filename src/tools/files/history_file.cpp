/*
 * Reads a history whole from a history_source, a block at a time, and writes histories as text.
 * parse_history and read_history read through read_whole with no limit. history_text writes the
 * column line, then rows from append_history_rows, which a writer can also call block after block
 * with the running sample index.
 */
#include "tools/files/history_file.h"

#include <cmath>
#include <cstdint>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

time_history read_whole(history_source& source, std::size_t limit, const std::string& what) {
  time_history h;
  h.start_time = source.start_time();
  // The vector grows by 65536 samples, is read into, then is cut back to what came.
  constexpr std::size_t block = std::size_t{1} << 16;
  for (;;) {
    const std::size_t used = h.acceleration.size();
    // The limit is checked before each read, so up to a block past it is kept before the throw.
    // With a limit of 100000, the reads reach 65536, then 131072, and that is when counting
    // starts.
    if (used > limit) {
      // Counted to the end for the message, but no longer kept.
      std::vector<double> scratch(block);
      std::size_t count = used;
      for (std::size_t got; (got = source.read(scratch.data(), block)) != 0;) count += got;
      throw file_error(source.name(), 0, std::to_string(count) + " samples: " + what);
    }
    h.acceleration.resize(used + block);
    const std::size_t got = source.read(h.acceleration.data() + used, block);
    h.acceleration.resize(used + got);
    // The step is asked of the source only after it is drained.
    if (got == 0) break;
  }
  h.time_step = source.record_step();
  return h;
}

time_history parse_history(std::string_view text, const std::string& name,
                           const history_options& options) {
  // SIZE_MAX as the limit means used > limit never holds, so `what` goes unused.
  return read_whole(*text_history(text, name, options), SIZE_MAX, "");
}

time_history read_history(const std::string& name, const history_options& options) {
  return read_whole(*open_history(name, options), SIZE_MAX, "");
}

std::string history_text(const std::vector<double>& acceleration, double sample_rate) {
  std::string out = "# time_s acceleration_g\n";
  append_history_rows(out, acceleration.data(), acceleration.size(), 0, sample_rate);
  return out;
}

void append_history_rows(std::string& out, const double* acceleration, std::size_t count,
                         std::uint64_t first, double sample_rate) {
  out.reserve(out.size() + count * 32);
  for (std::size_t i = 0; i < count; ++i) {
    // i / fs is one correctly rounded division: "0.00015", not the
    // 0.00015000000000000001 that i * dt may give.
    out += shortest(static_cast<double>(first + i) / sample_rate);
    out += ' ';
    out += shortest(acceleration[i]);
    out += '\n';
  }
}

}  // namespace ondrel::tools
