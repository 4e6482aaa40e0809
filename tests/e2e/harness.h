// Runs the program as a user would, with the dialog's answers on standard
// input, in a new session without a controlling terminal, and captures the
// console transcript byte for byte.
//
// ONDREL_PROGRAM (environment) names another program to run instead of the
// one built here, and ONDREL_EMULATOR a command to run it through (for
// example a Windows build under an emulator); both are optional.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

enum class stdin_kind {
  answers,  // the given answers, from a file
  closed,   // descriptor 0 closed
};

struct run_result {
  int status = -1;        // exit status, or -1 when killed by a signal
  int signal = 0;         // the signal that ended it, if any
  bool timed_out = false;
  std::string console;    // everything written to standard output
  long max_rss_kb = 0;    // the most memory the process had resident
};

struct run_options {
  std::vector<std::string> arguments;
  stdin_kind input = stdin_kind::answers;
  std::chrono::milliseconds timeout{30000};
};

// Runs the program in `folder` (its working directory) with `answers` as its
// standard input.
run_result run_program(const fs::path& folder, const std::string& answers,
                       const run_options& options = {});

// A fresh folder under the system's temporary folder, removed afterwards.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& bytes);

// The fixed texts of the console transcript, with their CR LF line ends.
std::string crlf(const std::string& text);
std::string banner();
std::string file_prompts();                  // the instructions and the input prompt
std::string input_opened(const std::string& name);   // report and output prompt
std::string parameter_prompts_ratio();       // frequency, format, ratio prompts
std::string parameter_prompts_q();           // frequency, format, Q prompts
std::string points_read(long long count);    // reading announcement and count
std::string press_any_key();

}  // namespace e2e
