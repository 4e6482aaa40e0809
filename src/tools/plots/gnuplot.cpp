#include "tools/plots/gnuplot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/files/interrupts.h"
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

// What gnuplot said, from the unnamed file its standard error went to.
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

// A line of gnuplot's without its indent and what only a reader of the
// script could place: the input's name ("-": the script came on standard
// input) and "line N:".
std::string_view without_location(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.starts_with('"')) {
    const std::size_t close = line.find('"', 1);
    if (close != std::string_view::npos && line.substr(close + 1).starts_with(", ")) {
      line.remove_prefix(close + 3);
    }
  }
  if (line.starts_with("line ")) {
    std::size_t i = 5;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i > 5 && line.substr(i).starts_with(": ")) line.remove_prefix(i + 2);
  }
  return line;
}

// gnuplot's echo of the command at fault, the caret under it, or a blank line.
bool is_echo(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  line.remove_prefix(start);
  return line.starts_with("gnuplot>") || line.find_first_not_of("^ \t") == std::string_view::npos;
}

// The complaints a user's files or options can bring about, in the user's
// terms.
struct known_complaint {
  const char* says;
  const char* told;
};
constexpr known_complaint known_complaints[] = {
    {"value undefined",
     "no point to draw: none lies within the horizontal range (--from, --to) with a value the "
     "axes can show (above 0 on a log axis)"},
    {"empty x range",
     "the horizontal axis would have no width: the data cover a single point (or --from equals "
     "--to)"},
    {"unknown or ambiguous terminal type",
     "this gnuplot cannot draw .png, .svg or .pdf pictures (it lacks the pngcairo, svg or pdfcairo "
     "terminal): "
     "install gnuplot-nox"},
};

// Writes the script to gnuplot's standard input while reading the picture
// from its standard output (either pipe could fill while the other waits).
// `script_taken` is false when gnuplot stopped reading (an error in the
// script), which its exit status then tells.
std::string exchange(descriptor& script, descriptor& picture, std::string_view text,
                     bool& script_taken) {
  // A reader that has gone must not end this process with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  ::fcntl(script.fd, F_SETFL, ::fcntl(script.fd, F_GETFL) | O_NONBLOCK);
  script_taken = true;
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    if (script.fd >= 0 && text.empty()) script.reset();  // the end: gnuplot draws and exits
    pollfd fds[2] = {{picture.fd, POLLIN, 0}, {script.fd, POLLOUT, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (script.fd >= 0 && fds[1].revents != 0) {
      const ssize_t n = ::write(script.fd, text.data(), text.size());
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        script_taken = false;
        script.reset();
      }
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(picture.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  // gnuplot closed its output before it had the whole script.
  if (script.fd >= 0) script_taken = false;
  script.reset();
  ::sigaction(SIGPIPE, &previous, nullptr);
  return bytes;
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


std::string gnuplot_complaint(std::string_view said) {
  std::string located, last;
  for_each_line(said, [&](long, std::string_view line) {
    if (is_echo(line)) return;
    const std::string_view what = without_location(line);
    // The line after gnuplot's echo and caret says what is wrong.
    const std::size_t start = line.find_first_not_of(" \t");
    if (located.empty() && line.substr(start).starts_with("line ")) located = what;
    last = what;
  });
  const std::string complaint = located.empty() ? last : located;
  for (const known_complaint& k : known_complaints) {
    if (complaint.find(k.says) != std::string::npos) return k.told;
  }
  return complaint.empty() ? "" : "gnuplot: " + complaint;
}

std::string run_gnuplot(const std::string& gnuplot, const std::string& script,
                        const std::string& output) {
  auto fail = [&](const std::string& what) { return file_error(output, 0, what); };
  // gnuplot's messages go to an unnamed file rather than a pipe: it may say
  // much before it draws, and nothing need read it meanwhile.
  std::FILE* said_file = std::tmpfile();
  if (said_file == nullptr) throw fail(std::string("cannot make a temporary file: ") + std::strerror(errno));
  descriptor said(::fcntl(::fileno(said_file), F_DUPFD_CLOEXEC, 3));
  std::fclose(said_file);
  int script_ends[2], picture_ends[2];
  if (said.fd < 0 || ::pipe2(script_ends, O_CLOEXEC) != 0) {
    throw fail(std::string("cannot start gnuplot: ") + std::strerror(errno));
  }
  descriptor script_in(script_ends[0]), script_out(script_ends[1]);
  if (::pipe2(picture_ends, O_CLOEXEC) != 0) {
    throw fail(std::string("cannot start gnuplot: ") + std::strerror(errno));
  }
  descriptor picture_in(picture_ends[0]), picture_out(picture_ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, script_in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, picture_out.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, said.fd, 2);
  // gnuplot as the program found it: the default dispositions of the
  // signals this program handles, none of them held.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // -d: no initialisation file of the user's changes the picture.
  std::string program = gnuplot, defaults_option = "-d";
  char* argv[] = {program.data(), defaults_option.data(), nullptr};
  pid_t pid = 0;
  int spawned;
  {
    // Held from the start to the record of its pid: a signal in between
    // would otherwise end this program and leave gnuplot running.
    const interrupts_held held;
    spawned = ::posix_spawn(&pid, gnuplot.c_str(), &actions, &attributes, argv, environ);
    if (spawned == 0) remember_child(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw fail("cannot start " + gnuplot + ": " + std::strerror(spawned));
  script_in.reset();
  picture_out.reset();

  bool script_taken = true;
  const std::string picture = exchange(script_out, picture_in, script, script_taken);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  forget_child();
  const std::string messages = read_descriptor(said.fd);

  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !script_taken) {
    std::string complaint = gnuplot_complaint(messages);
    if (complaint.empty()) {
      complaint = WIFEXITED(status) ? "gnuplot failed (status " + std::to_string(WEXITSTATUS(status)) + ")"
                                    : "gnuplot was ended by signal " + std::to_string(WTERMSIG(status));
    }
    throw fail("cannot draw the picture: " + complaint);
  }
  if (picture.empty()) throw fail("cannot draw the picture: gnuplot drew nothing");
  // Its warnings, without the echo of the script and its line numbers.
  for_each_line(messages, [](long, std::string_view line) {
    if (is_echo(line)) return;
    const std::string_view what = without_location(line);
    std::fprintf(stderr, "gnuplot: %.*s\n", static_cast<int>(what.size()), what.data());
  });
  return picture;
}

}  // namespace ondrel::tools
