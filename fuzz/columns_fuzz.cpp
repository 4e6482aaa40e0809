// The multi-column text reader on arbitrary bytes.  The first byte chooses
// how the acceleration is taken (a column by number, or by a name that is
// the second line's first field, or the default) and the size of the blocks
// a file is read in; the rest is the file.  Either the reader refuses it
// with one printable line naming the file, or the history is sound (two
// samples at least, finite values, a positive step); and read from a file
// in blocks of a few bytes it is the very same as read from memory, lines
// and refusals alike.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tool_message.h"
#include "tools/files/history_file.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace {

using fuzz::fail;
constexpr const char* target = "columns_fuzz";

// The history, or the message it was refused with.
struct outcome {
  bool refused = false;
  std::string message;
  ondrel::tools::time_history history;
};

template <typename Read>
outcome attempt(Read&& read) {
  outcome o;
  try {
    o.history = read();
  } catch (const ondrel::tools::tool_error& e) {
    o.refused = true;
    o.message = e.what();
  }
  return o;
}

// A memory file holding `bytes`, as a descriptor at its start.
int memory_file(std::string_view bytes) {
  const int fd = ::memfd_create("columns_fuzz", 0);
  if (fd < 0) fail(target, "memfd_create failed");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail(target, "write to the memory file failed");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ondrel::tools::history_options options;
  if ((choice & 3) == 1) options.column = static_cast<long>((choice >> 2) & 7) + 2;
  if ((choice & 3) == 2) {
    // A name from the text itself, so that it is sometimes there.
    const std::size_t line2 = text.find('\n');
    std::string_view rest = line2 == std::string_view::npos ? text : text.substr(line2 + 1);
    options.column_name = std::string(rest.substr(0, std::min(rest.find_first_of(" ,;\t\n"), std::size_t{12})));
    if (options.column_name.empty()) options.column_name = "a";
  }
  const std::size_t block = 1 + ((choice >> 5) & 7);

  const outcome memory = attempt([&] { return ondrel::tools::parse_history(text, "h.txt", options); });
  if (memory.refused) {
    fuzz::check_message(ondrel::tools::tool_error(memory.message), "h.txt", target);
  } else {
    const auto& h = memory.history;
    if (h.acceleration.size() < 2) fail(target, "fewer than two samples");
    if (!(h.time_step > 0.0) || !std::isfinite(h.time_step)) fail(target, "a step that is not positive");
    for (double v : h.acceleration) {
      if (!std::isfinite(v)) fail(target, "a value that is not finite");
    }
  }

  // The same bytes as lines, from memory and from a file in small blocks.
  {
    ondrel::tools::line_reader from_memory(text);
    ondrel::tools::line_reader from_file(memory_file(text), "h.txt", "", block);
    std::string_view a, b;
    for (;;) {
      const bool more_a = from_memory.next(a);
      const bool more_b = from_file.next(b);
      if (more_a != more_b) fail(target, "the file gave another count of lines than memory");
      if (!more_a) break;
      if (a != b || from_memory.number() != from_file.number()) {
        fail(target, "a line from the file differs from the same line in memory");
      }
    }
  }
  return 0;
}
