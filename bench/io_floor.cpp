// The input and output work of a run and nothing else, as the floor under
// ondrel's time: it takes the same answers, reads the input in the same
// 64 KiB blocks, and writes a response of the same size (43 bytes a row)
// in the same 4,096-byte writes, with no number read or written.  What
// ondrel takes above this is the work on the numbers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

char block[1 << 16];
char out[4096];

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

int main() {
  char input_name[4096], output_name[4096];
  if (std::scanf("%4095s %4095s", input_name, output_name) != 2) return 2;
  const int in = ::open(input_name, O_RDONLY);
  if (in < 0) return 1;
  const int fd = ::open(output_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  long rows = 0;
  for (ssize_t n; (n = ::read(in, block, sizeof block)) > 0;) {
    for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '\n', block + n - p)));
         ++p) {
      ++rows;
    }
  }
  ::close(in);
  std::memset(out, 'x', sizeof out);
  for (long left = rows * 43; left > 0; left -= static_cast<long>(sizeof out)) {
    if (!write_all(fd, out, left < static_cast<long>(sizeof out) ? left : sizeof out)) return 1;
  }
  return ::close(fd) == 0 ? 0 : 1;
}
