// POSIX implementation of the operating-system interface.
#include "platform/os.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::os {

handle standard_input() { return STDIN_FILENO; }
handle standard_output() { return STDOUT_FILENO; }

bool is_terminal(handle h) { return ::isatty(static_cast<int>(h)) == 1; }

// An empty name fails before any system call; open is repeated only while a signal interrupts it,
// and O_CLOEXEC keeps the descriptor out of programs started by exec.
handle open_for_reading(const std::string& name) {
  if (name.empty()) return no_handle;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return no_handle;
  // open() succeeds on a directory; it is not a file that can be read.
  struct stat st;
  // A failed fstat is handled like a directory: the descriptor is closed so it does not leak, and
  // the open fails.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return no_handle;
  }
  return fd;
}

handle open_for_writing(const std::string& name) {
  if (name.empty()) return no_handle;
  int fd;
  do {
    // O_TRUNC empties an existing file; the 0666 mode of a new file is further narrowed by the
    // process umask.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? no_handle : fd;
}

bool is_same_file(handle h, const std::string& name) {
  struct stat open_file, named;
  if (::fstat(static_cast<int>(h), &open_file) != 0) return false;
  // stat follows symbolic links, so a link to the open file matches; a name that cannot be looked
  // up gives false.
  if (::stat(name.c_str(), &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

long read_some(handle h, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(h), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool write_all(handle h, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(h), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that accepts nothing makes no progress, so it ends the loop as a failure instead of
    // repeating forever.
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool close_handle(handle h) {
  // After EINTR the descriptor is already released on Linux; do not retry.
  return ::close(static_cast<int>(h)) == 0 || errno == EINTR;
}

}  // namespace ondrel::os
