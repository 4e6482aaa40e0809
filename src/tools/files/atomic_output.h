// Output files written whole or not at all: the text goes to a temporary
// file in the target's folder, which is renamed over the target only once it
// is complete and on disk.  A failure, or an interrupted run, never leaves a
// partial file and never empties an existing one.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tools {

// A temporary file beside `name` that becomes `name` on commit(), and is
// removed if it never does.  For writers of their own (the plotter hands
// descriptor() to gnuplot as its standard output).
class atomic_file {
 public:
  // Throws tool_error naming the file when its folder cannot take the
  // temporary file.
  explicit atomic_file(std::string name);
  ~atomic_file();
  atomic_file(const atomic_file&) = delete;
  atomic_file& operator=(const atomic_file&) = delete;

  // Open for writing, closed when the process starts another program.
  int descriptor() const { return fd_; }
  // Writes all of `text`; throws tool_error when a write fails.
  void write(std::string_view text);
  // Gives the file the mode a new file gets (read and write for all, less
  // the umask), puts it on disk and renames it over the target; throws
  // tool_error when any step fails, and the target is then as it was.
  void commit();
  // A tool_error naming the target, "cannot write: " and the reason.
  [[noreturn]] void fail(int error) const;

 private:
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `text` to the file `name` atomically.  Throws tool_error naming the
// file when the folder cannot take the temporary file, a write fails, or the
// rename fails (the name is a folder, say); the temporary file is removed
// then, and `name` is as it was.
void write_file_atomically(const std::string& name, std::string_view text);

// Throws a usage error when `output` is the file `input` (the same name, a
// link to it or another spelling of its path): writing it would replace the
// data being read.
void refuse_same_file(const std::string& input, const std::string& output);

}  // namespace ondrel::tools
