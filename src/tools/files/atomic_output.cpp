#include "tools/files/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

namespace fs = std::filesystem;

// A temporary name in the folder of `name`, so that the rename stays within
// one file system: ".NAME.tmp-XXXXXX" for mkstemp.
std::string temporary_pattern(const std::string& name) {
  const fs::path path(name);
  const fs::path folder = path.parent_path();
  std::string base = ".";
  base.append(path.filename().string()).append(".tmp-XXXXXX");
  return (folder.empty() ? fs::path(base) : folder / base).string();
}

// The mode a newly created file gets: read and write for all, less the
// umask (mkstemp makes its files private).
mode_t created_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

atomic_file::atomic_file(std::string name)
    : name_(std::move(name)), temporary_(temporary_pattern(name_)) {
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) fail(errno);
}

atomic_file::~atomic_file() {
  if (committed_) return;
  if (fd_ >= 0) close(fd_);
  unlink(temporary_.c_str());
}

void atomic_file::fail(int error) const {
  throw file_error(name_, 0, std::string("cannot write: ") + std::strerror(error));
}

void atomic_file::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void atomic_file::commit() {
  if (fchmod(fd_, created_file_mode()) != 0) fail(errno);
  // On disk before it takes the name, so that a crash right after the rename
  // cannot leave an empty file under it.
  if (fsync(fd_) != 0) fail(errno);
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail(errno);
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) fail(errno);
  committed_ = true;
}

void write_file_atomically(const std::string& name, std::string_view text) {
  atomic_file file(name);
  file.write(text);
  file.commit();
}

void refuse_same_file(const std::string& input, const std::string& output) {
  std::error_code error;
  if (fs::equivalent(fs::path(input), fs::path(output), error)) {
    throw tool_error(output + ": the output must not be the input file");
  }
}

}  // namespace ondrel::tools
