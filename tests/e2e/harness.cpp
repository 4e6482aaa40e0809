/*
 * Runs the program under test as a child process and reports its exit status, ending signal, peak
 * resident memory and captured standard output. It also builds the fixed console texts that tests
 * compare against. run_program writes the answers into a private temp_folder and builds the
 * argument list before forking. The child starts a new session, moves into the given folder, takes
 * descriptor 0 from the answers file (or closes it) and sends descriptor 1 to a console file, then
 * execs. The parent polls every 2 ms until the child exits or the deadline passes, then reads the
 * console file. The text helpers pass through crlf so comparisons are byte-exact.
 */
#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

std::string program_path() {
  // A set, non-empty ONDREL_PROGRAM wins; otherwise the path fixed at build time by the
  // ONDREL_PROGRAM macro is used.
  if (const char* p = std::getenv("ONDREL_PROGRAM"); p && *p) return p;
  return ONDREL_PROGRAM;
}

// Splits at any whitespace with no quoting, so "a b" becomes {"a", "b"}.
std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

}  // namespace

temp_folder::temp_folder() {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why a mutable copy of the pattern is
  // passed.
  std::string pattern = (fs::temp_directory_path() / "ondrel-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_folder::~temp_folder() {
  // Every filesystem error goes into ec and is ignored, so the destructor never throws.
  std::error_code ec;
  // Tests may leave read-only or permission-less entries behind.
  for (auto& entry : fs::recursive_directory_iterator(path_, ec)) {
    // Adds owner read, write and execute to each entry so that directories can be listed and
    // emptied by remove_all.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Binary mode keeps CR bytes as they are; a file that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, const std::string& bytes) {
  // trunc drops any longer previous contents, so the file holds exactly `bytes`.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

run_result run_program(const fs::path& folder, const std::string& answers,
                       const run_options& options) {
  // The answers and console files live in their own folder, outside the program's working
  // directory, and are removed when this returns.
  temp_folder io;
  const fs::path input_file = io / "answers";
  const fs::path output_file = io / "console";
  write_file(input_file, answers);

  // The argument strings and pointers are built before fork, so the child only calls descriptor
  // and exec functions.
  std::vector<std::string> argv_strings;
  if (const char* emulator = std::getenv("ONDREL_EMULATOR"); emulator && *emulator) {
    argv_strings = split_words(emulator);
  }
  argv_strings.push_back(program_path());
  for (const auto& a : options.arguments) argv_strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session has no controlling terminal: the key wait finds no
    // console and returns at once, as on a machine without one.
    ::setsid();
    // Exit status 126 marks a failed chdir and 127 a failed exec; both reach result.status.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (options.input == stdin_kind::answers) {
      int in = ::open(input_file.c_str(), O_RDONLY);
      ::dup2(in, 0);
      ::close(in);
    } else {
      ::close(0);
    }
    // Only descriptor 1 is redirected; standard error stays inherited and is not part of the
    // console.
    int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::close(out);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  run_result result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int wstatus = 0;
  struct rusage usage {};
  for (;;) {
    // With WNOHANG this returns 0 while the child runs, and usage is filled only when the child is
    // reaped here, so a timed-out run reports max_rss_kb 0.
    pid_t r = ::wait4(pid, &wstatus, WNOHANG, &usage);
    if (r == pid) break;
    // EINTR only means a signal interrupted the poll, so the loop continues.
    if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  // On Linux ru_maxrss is counted in kilobytes.
  result.max_rss_kb = usage.ru_maxrss;
  result.console = read_file(output_file);
  return result;
}

// Puts a CR before each LF: "a\nb" becomes "a\r\nb", and an existing "\r\n" becomes "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string banner() {
  return crlf(
      "\n ondrel   version 1.0,  July 20, 2003 \n"
      "\n Base-excitation response of a single-degree-of-freedom system \n"
      "\n This program multiplies the Fourier transform of a "
      "\n base input function by the transfer function of a "
      "\n single-degree-of-freedom system. \n\n"
      "\n The Fourier transform must be complex and full-sided. \n");
}

std::string file_prompts() {
  return crlf(
      "\n The Fourier transform must have 2^N points, where N is an integer. \n"
      "\n The transform must contain three columns: \n"
      " frequency(Hz)  real accel(G)  imaginary accel(G)    \n"
      " \n An error message will occur if the file does not exist.\n"
      " Input the Fourier transform filename \n");
}

std::string input_opened(const std::string& name) {
  return crlf("\n File: " + name + " opened. \n" + "\n Enter the output filename: \n");
}

std::string parameter_prompts_ratio() {
  return crlf(
      "\n\n Enter natural frequency (Hz) \n"
      "\n Enter damping format. \n 1= damping ratio   2= Q \n"
      "\n Enter damping ratio (typically 0.05) ");
}

std::string parameter_prompts_q() {
  return crlf(
      "\n\n Enter natural frequency (Hz) \n"
      "\n Enter damping format. \n 1= damping ratio   2= Q \n"
      "\n Enter amplification factor Q (typically 10) ");
}

// The count is printed in plain decimal, so 131072 appears as "131072".
std::string points_read(long long count) {
  return crlf("\n\n reading Fourier transform \n\n points read = " + std::to_string(count) +
              " \n");
}

std::string press_any_key() { return crlf("\n Press any key to exit.\n"); }

}  // namespace e2e
