#include "tools/plots/gnuplot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/files/atomic_output.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

extern char** environ;

namespace ondrel::tools {
namespace {

bool is_executable_file(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not
// a well-formed one (overlong forms, surrogates and values above U+10FFFF
// included).
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return n;
}

// Closes a descriptor when it goes out of scope.
struct descriptor {
  int fd = -1;
  explicit descriptor(int f) : fd(f) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Writes all of `text` to the pipe; false when the reader has gone (gnuplot
// stopped at an error in the script), which its exit status then tells.
bool write_all(int fd, std::string_view text) {
  // A reader that has gone must not end this process with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  bool ok = true;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  return ok;
}

std::string read_descriptor(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The line of gnuplot's complaint that says what is wrong: it echoes the
// command and a caret first, then "line N: what"; otherwise its last line.
std::string error_line(std::string_view said) {
  std::string located, last;
  for_each_line(said, [&](long, std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return;
    line.remove_prefix(start);
    if (located.empty() && line.starts_with("line ")) located = line;
    last = line;
  });
  return located.empty() ? last : located;
}

}  // namespace

std::string find_program_on_path(const std::string& program, std::string_view path_variable) {
  for (;;) {
    const std::size_t colon = path_variable.find(':');
    const std::string_view folder = path_variable.substr(0, colon);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.append("/").append(program);
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    path_variable.remove_prefix(colon + 1);
  }
}

std::string find_gnuplot() {
  const char* path = std::getenv("PATH");
  // Without a PATH, the folders the shells search then.
  const std::string found = find_program_on_path("gnuplot", path ? path : "/usr/bin:/bin");
  if (found.empty()) {
    throw tool_error(std::string("gnuplot is not on the PATH; it draws the plots: install it "
                                 "(Debian: apt-get install ") +
                     gnuplot_package + ")");
  }
  return found;
}

std::string gnuplot_quote(std::string_view text) {
  std::string out = "'";
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    const std::size_t n = utf8_length(text);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      out += '?';
      text.remove_prefix(1);
      continue;
    }
    if (c == '\'') out += '\'';
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  out += '\'';
  return out;
}

void run_gnuplot(const std::string& gnuplot, const std::string& script, const std::string& output) {
  atomic_file picture(output);
  auto fail = [&](const std::string& what) { return file_error(output, 0, what); };
  // gnuplot's messages go to an unnamed file rather than a pipe: a pipe
  // nobody reads while the script is being written could fill and stall both.
  std::FILE* said_file = std::tmpfile();
  if (said_file == nullptr) throw fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
  descriptor said(::dup(::fileno(said_file)));
  std::fclose(said_file);
  int ends[2];
  if (said.fd < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
    throw fail(std::string("cannot start gnuplot: ") + std::strerror(errno));
  }
  descriptor script_in(ends[0]), script_out(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, script_in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, picture.descriptor(), 1);
  posix_spawn_file_actions_adddup2(&actions, said.fd, 2);
  // -d: no initialisation file of the user's changes the picture.
  std::string program = gnuplot, defaults = "-d";
  char* argv[] = {program.data(), defaults.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, gnuplot.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw fail("cannot start " + gnuplot + ": " + std::strerror(spawned));
  script_in.reset();

  const bool script_taken = write_all(script_out.fd, script);
  script_out.reset();  // the end of the script: gnuplot draws and exits
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string messages = read_descriptor(said.fd);

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status)
                                ? "status " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
    const std::string line = error_line(messages);
    throw fail("gnuplot failed (" + how + ")" + (line.empty() ? "" : ": " + line));
  }
  if (!script_taken) throw fail("gnuplot stopped reading its script");
  struct stat st;
  if (::fstat(picture.descriptor(), &st) != 0 || st.st_size == 0) {
    throw fail("gnuplot drew nothing");
  }
  picture.commit();
  if (!messages.empty()) {
    for_each_line(messages, [](long, std::string_view line) {
      if (!line.empty()) std::fprintf(stderr, "gnuplot: %.*s\n", static_cast<int>(line.size()), line.data());
    });
  }
}

}  // namespace ondrel::tools
