// The whole dialog and run with arbitrary standard input and an arbitrary
// input file, on the same functions the program's steps call but with their
// state passed in: file_dialog, parameter_dialog, read_rows, count_accepted,
// fill_transfer_table and write_rows.  (The steps themselves end the process
// on a failure, which a fuzzer cannot survive.)
//
// An input is the answers, then a line holding only "#", then the bytes of
// the file "in.txt".  Everything happens in a private folder on tmpfs that is
// emptied after each input; answers holding a '/' are skipped, so that no
// name the fuzzer makes up can reach a file outside that folder.  The console
// is a memory file.
//
// After each run:
// - the input file is unchanged, whatever names were given;
// - the console text is translated (every line feed follows a carriage
//   return) and reports the outcome of the file dialog with the names typed;
// - a failed dialog leaves no response file behind (or, for the output being
//   the input, the input intact);
// - an accepted count gives a response file of exactly 43 bytes per row, each
//   line laid out in its columns and carrying its own row's frequency, and a
//   rejected count an empty one.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "dialog/dialogs.h"
#include "platform/number_format.h"
#include "platform/streams.h"
#include "platform/token_scanner.h"
#include "response/transfer.h"
#include "tables/response_writer.h"
#include "tables/transform_reader.h"

namespace fs = std::filesystem;

namespace {

using ondrel::file_dialog_outcome;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "run_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

fs::path folder;
// libFuzzer reads and writes its corpus and artifacts by relative names, so
// the working folder is the private one only while an input runs.
fs::path home;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_fd(int fd) {
  std::string text;
  char block[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

bool translated(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The shared tables are large; they are reset to zero rows between inputs,
// as at the program's start.
struct tables {
  std::unique_ptr<ondrel::transform_table> transform{new ondrel::transform_table()};
  std::unique_ptr<ondrel::transfer_table> transfer{new ondrel::transfer_table()};
  std::int64_t used = 0;

  void reset() {
    std::memset(transform->rows, 0, static_cast<std::size_t>(used) * sizeof transform->rows[0]);
    std::memset(transfer->rows, 0, static_cast<std::size_t>(used) * sizeof transfer->rows[0]);
    transform->count = 0;
    used = 0;
  }
};

void check_response_file(const std::string& file, const ondrel::transform_table& table) {
  const std::int64_t n = table.count;
  check(file.size() == 43u * static_cast<std::uint64_t>(n), "response file size is not 43 x N");
  char frequency[ondrel::number_field_width];
  for (std::int64_t k = 0; k < n; ++k) {
    const std::string_view line(file.data() + 43 * k, 43);
    check(line[0] == ' ' && line.substr(13, 2) == "  " && line.substr(27, 2) == "  ",
          "response line: separators");
    check(line.substr(41) == "\r\n", "response line: not ended by CR LF");
    for (std::size_t field_start : {1u, 15u, 29u}) {
      const std::string_view field = line.substr(field_start, 12);
      const std::size_t text_start = field.find_first_not_of(' ');
      check(text_start != std::string_view::npos, "response line: empty field");
      check(field.find(' ', text_start) == std::string_view::npos,
            "response line: field not right-aligned");
    }
    ondrel::format_field(table.rows[k].frequency, 5, frequency);
    check(line.substr(1, 12) == std::string_view(frequency, sizeof frequency),
          "response line: not the row's own frequency");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") :
                                                  fs::temp_directory_path().string()) +
                        "/ondrel-run-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  folder = pattern;
  home = fs::current_path();
  std::atexit([] {
    std::error_code ec;
    fs::current_path(home, ec);
    fs::remove_all(folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tables state;
  state.reset();

  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t split = all.find("\n#\n");
  const std::string_view answers = all.substr(0, split);
  const std::string_view table_text =
      split == std::string_view::npos ? std::string_view() : all.substr(split + 3);
  if (answers.find('/') != std::string_view::npos) return 0;
  fs::current_path(folder);

  {
    std::ofstream in("in.txt", std::ios::binary | std::ios::trunc);
    in.write(table_text.data(), static_cast<std::streamsize>(table_text.size()));
  }

  const int console_fd = ::memfd_create("console", 0);
  if (console_fd < 0) fail("memfd_create");
  // The console stream closes its handle; keep a copy to read it back.
  const int console_copy = ::dup(console_fd);
  std::string transcript;
  std::string input_name, output_name;
  file_dialog_outcome outcome;
  {
    // A console written out message by message, or a redirected one held in
    // its buffer; answers arriving a few bytes at a time, as from a pipe.
    ondrel::text_output console(console_fd, (size & 1) != 0);
    ondrel::input_stream answer_stream(answers, size % 7 + 1);
    ondrel::token_scanner scanner(answer_stream);
    ondrel::run_files files;

    outcome = ondrel::file_dialog(console, scanner, files);
    input_name = files.input_name;
    output_name = files.output_name;
    if (outcome == file_dialog_outcome::opened) {
      check(files.input && files.output, "opened without both streams");
      ondrel::system_parameters parameters{};
      ondrel::parameter_dialog(console, scanner, parameters);

      ondrel::token_scanner file(*files.input);
      const std::int64_t count = ondrel::read_rows(file, *state.transform);
      state.used = count < ondrel::max_rows ? count : ondrel::max_rows;
      files.input->close();
      if (ondrel::count_accepted(count)) {
        ondrel::fill_transfer_table(*state.transform, parameters, *state.transfer);
        check(ondrel::write_rows(*state.transform, *state.transfer, *files.output),
              "writing the response file failed");
        // The output name may be another spelling of a file; the one opened
        // is what the name leads to now.
        check_response_file(read_file(std::string(output_name.c_str())), *state.transform);
      } else {
        check(files.output->close(), "closing the unwritten response file failed");
        check(fs::file_size(std::string(output_name.c_str())) == 0,
              "response file of a rejected count is not empty");
      }
    }
    console.flush();
  }
  transcript = read_fd(console_copy);
  ::close(console_copy);

  // The input file is only ever read.
  check(read_file("in.txt") == table_text, "the input file was changed");
  check(translated(transcript), "console line feed without a carriage return");
  check(transcript.rfind(crlf("\n The Fourier transform must have 2^N points"), 0) == 0,
        "console does not begin with the instructions");

  switch (outcome) {
    case file_dialog_outcome::opened:
      check(contains(transcript, crlf("\n File: " + input_name + " opened. \n")),
            "no report of the opened input");
      check(contains(transcript, crlf("\n\n Enter natural frequency (Hz) \n")),
            "no parameter dialog");
      break;
    case file_dialog_outcome::input_failed:
      check(contains(transcript, crlf("\n Failed to open file: " + input_name + " \n")),
            "no report of the input failure");
      check(!contains(transcript, "Enter the output filename"), "output asked after a failure");
      break;
    case file_dialog_outcome::output_failed:
      check(contains(transcript, crlf("\n Failed to open file: " + output_name + " \n")),
            "no report of the output failure");
      break;
    case file_dialog_outcome::same_file:
      check(contains(transcript, "The output file must not be the input file"),
            "no report of the output being the input");
      break;
  }
  if (outcome != file_dialog_outcome::opened) {
    // Nothing was created: the folder holds the input file alone.
    for (const auto& entry : fs::directory_iterator(folder)) {
      check(entry.path().filename() == "in.txt", "a failed dialog left a file behind");
    }
  }

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  fs::current_path(home);
  return 0;
}
