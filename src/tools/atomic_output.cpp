/*
 * Writes output files whole. write_file_atomically makes a private temporary file beside the
 * target with mkstemp, writes all the text, gives it the usual new-file mode, syncs it to disk and
 * closes it, and then rename_into_place moves it over the target. At each failure along the way
 * the temporary file is unlinked before a file_error naming the target is thrown.
 * temporary_name_beside makes such a file for callers that write it themselves; they then call
 * rename_into_place. refuse_same_file compares input and output as files, not as spellings.
 */
#include "tools/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/tool_error.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::strerror(error); }

// The folder part of `name` and the file part, for a temporary name beside it.
std::string temporary_pattern(const std::string& name) {
  // For "out/psd.txt" the pattern is "out/.psd.txt.tmp-XXXXXX". A bare "psd.txt" has no folder to
  // join, so it gives ".psd.txt.tmp-XXXXXX" in the working folder. mkstemp replaces the six X's.
  const fs::path path(name);
  const fs::path folder = path.parent_path();
  std::string base = ".";
  base.append(path.filename().string()).append(".tmp-XXXXXX");
  return (folder.empty() ? fs::path(base) : folder / base).string();
}

}  // namespace

unsigned created_file_mode() {
  // The umask can only be read by setting it, so it is set to 0 and at once put back. With a mask
  // of 022 the result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void write_file_atomically(const std::string& name, std::string_view text) {
  std::string pattern = temporary_pattern(name);
  // mkstemp rewrites the X's in place, so it needs a writable, zero-terminated buffer rather than
  // the string's own storage.
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw file_error(name, 0, "cannot write: " + reason(errno));

  // errno is read at the call site, before close or unlink can change it. The lambda returns the
  // error so the caller can throw it.
  auto fail = [&](const std::string& what, int error) {
    close(fd);
    unlink(temporary.data());
    return file_error(name, 0, what + reason(error));
  };
  const char* p = text.data();
  std::size_t left = text.size();
  // A write may take fewer bytes than asked, so the loop advances by what was taken. A write
  // interrupted by a signal is retried.
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail("cannot write: ", errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (fchmod(fd, created_file_mode()) != 0) throw fail("cannot write: ", errno);
  // On disk before it takes the name, so that a crash right after the rename
  // cannot leave an empty file under it.
  if (fsync(fd) != 0) throw fail("cannot write: ", errno);
  // The descriptor is already gone here, so fail, which closes it again, is not used. errno is
  // saved before unlink.
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.data());
    throw file_error(name, 0, "cannot write: " + reason(error));
  }
  rename_into_place(temporary.data(), name);
}

void rename_into_place(const std::string& temporary, const std::string& name) {
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    throw file_error(name, 0, "cannot write: " + reason(error));
  }
}

std::string temporary_name_beside(const std::string& name) {
  std::string pattern = temporary_pattern(name);
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw file_error(name, 0, "cannot write: " + reason(errno));
  // The empty file stays on disk so the name remains reserved until the caller writes over it or
  // removes it.
  close(fd);
  return temporary.data();
}

void refuse_same_file(const std::string& input, const std::string& output) {
  std::error_code error;
  // With an error code, equivalent returns false instead of throwing when a path is missing. An
  // output that does not exist yet therefore passes.
  if (fs::equivalent(fs::path(input), fs::path(output), error)) {
    throw tool_error(output + ": the output must not be the input file");
  }
}

}  // namespace ondrel::tools
