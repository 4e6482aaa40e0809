#include "tools/cli/summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace ondrel::tools {
namespace {

// True when `name` is the file standard output is: "-", /dev/stdout, the
// terminal or pipe or file it stands for.  A regular file replaced by the
// command is a new file by now, not standard output's.
bool is_standard_output(const std::string& name) {
  if (name.empty()) return false;
  if (name == "-") return true;
  struct stat out, named;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(name.c_str(), &named) == 0 &&
         out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

}  // namespace

void print_summary(const command_line& line, const std::string& written,
                   const std::vector<std::string>& facts) {
  print_summary(line, written, facts, line.text("-o", ""));
}

void print_summary(const command_line& line, const std::string& written,
                   const std::vector<std::string>& facts, const std::string& output) {
  if (line.quiet) return;
  const std::string picture = line.text("--plot", "");
  std::string text = line.command + ": " + written;
  if (!output.empty()) text += " to " + output;
  if (!picture.empty()) text += " and " + picture;
  for (const std::string& fact : facts) {
    if (!fact.empty()) text += "; " + fact;
  }
  text += '\n';
  std::FILE* to = is_standard_output(output) || is_standard_output(picture) ? stderr : stdout;
  std::fputs(text.c_str(), to);
}

void print_line(const command_line& line, const std::string& text,
                const std::vector<std::string>& outputs) {
  if (line.quiet) return;
  std::FILE* to = stdout;
  for (const std::string& o : outputs) {
    if (is_standard_output(o)) to = stderr;
  }
  std::fputs((line.command + ": " + text + "\n").c_str(), to);
}

std::string count_of(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string history_read(const std::string& name, const std::string& part) {
  return part.empty() ? name : name + " " + part;
}

}  // namespace ondrel::tools
