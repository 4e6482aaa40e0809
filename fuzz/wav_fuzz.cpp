// Reading WAV input on arbitrary bytes after a RIFF/WAVE header: the bytes
// are a file (a memory file, by its /proc name), opened as a history with
// a channel and scale chosen by the first byte.  Either the reader refuses
// it with one printable line naming the file, or every sample it gives is
// finite, the sample rate positive, and the count at least two.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tool_message.h"
#include "tools/files/history_source.h"
#include "tools/files/tool_error.h"

namespace {
constexpr const char* target = "wav_fuzz";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  // Most inputs start as a WAV file does, so that the fuzzer reaches what
  // comes after the first twelve bytes; a few are left as they are.
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((choice & 1) == 0) bytes = std::string("RIFF\x24\x00\x00\x00WAVE", 12) + bytes;

  const int fd = ::memfd_create("wav_fuzz", 0);
  if (fd < 0) fuzz::fail(target, "memfd_create failed");
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fuzz::fail(target, "write to the memory file failed");
  }
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  ondrel::tools::history_options options;
  options.channel = (choice >> 1) & 7;  // 0: not given
  options.scale = (choice & 0x10) ? 1e30 : 1.0;
  try {
    auto source = ondrel::tools::open_history(name, options);
    if (!(source->sample_rate() > 0.0)) fuzz::fail(target, "a sample rate that is not positive");
    std::vector<double> block(100);
    std::size_t count = 0;
    for (std::size_t got; (got = source->read(block.data(), block.size())) != 0;) {
      for (std::size_t i = 0; i < got; ++i) {
        if (!std::isfinite(block[i])) fuzz::fail(target, "a sample that is not finite");
      }
      count += got;
      if (count > (std::size_t{1} << 24)) break;  // a header announcing more than the bytes hold
    }
    if (count < 2) fuzz::fail(target, "fewer than two samples");
  } catch (const ondrel::tools::tool_error& e) {
    fuzz::check_message(e, name, target);
  }
  ::close(fd);
  return 0;
}
