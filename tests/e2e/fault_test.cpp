// Faults a user can cause with a name, a file or the answers: special files
// as input, noise, tables far beyond the capacity, numbers far longer than
// any real one, names the file system refuses, and standard input that is
// closed or ends in the middle of the dialog.  For each: the console text,
// the exit status, the files left behind, and that the program ends by
// itself (no signal, no hang).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string answers_ratio = "\n25\n1\n0.05\n";

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void expect_ended_by_itself(const run_result& r) {
  EXPECT_FALSE(r.timed_out) << "the program hung";
  EXPECT_EQ(r.signal, 0) << "the program was killed by a signal";
}

std::string rejected_transcript(const std::string& input, long long points) {
  return banner() + file_prompts() + input_opened(input) + parameter_prompts_ratio() +
         points_read(points) + crlf("\n Error:  Number of points is not equal to 2^N \n") +
         press_any_key();
}

// Special files and noise as the input table: each is read, holds no
// table, and the run stops at the count check with an empty response file.
TEST(FaultInput, SpecialFilesAndNoiseAreRejectedCounts) {
  std::mt19937 random(20030720);
  std::string noise(1 << 16, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  noise[0] = static_cast<char>(0xFF);  // not a number: the reading stops there

  struct input_case {
    const char* what;
    std::string name;
    std::string contents;  // written to the name when not a device
  };
  const std::vector<input_case> cases = {
      {"the null device", "/dev/null", ""},
      {"an endless stream of NUL bytes", "/dev/zero", ""},
      {"binary noise", "noise.bin", noise},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    if (c.name[0] != '/') write_file(dir / c.name, c.contents);
    const auto start = std::chrono::steady_clock::now();
    run_options options;
    options.timeout = 20s;
    run_result r = run_program(dir.path(), c.name + "\nout.txt" + answers_ratio, options);
    expect_ended_by_itself(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the reading did not stop promptly";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, rejected_transcript(c.name, 0));
    ASSERT_TRUE(fs::exists(dir / "out.txt"));
    EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);
    if (c.name[0] != '/') {
      EXPECT_EQ(read_file(dir / c.name), c.contents);
    }
  }
}

TEST(FaultInput, NoiseAfterTheRowsEndsTheTable) {
  // Two good rows, then noise (NUL bytes, 0x1A, bytes above 127): the rows
  // before the noise are the table, and the run completes.
  std::mt19937 random(7);
  std::string table = "0 1 0\n10 1 0\n";
  table += '\0';
  table += '\x1a';
  for (int k = 0; k < 4096; ++k) table += static_cast<char>(random() & 0xFF);
  temp_folder dir;
  write_file(dir / "in.bin", table);
  run_result r = run_program(dir.path(), "in.bin\nout.txt\n10\n1\n0.05\n");
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.bin") +
                           parameter_prompts_ratio() + points_read(2) + press_any_key());
  // Row 0 is at 0 Hz (transfer value 1); row 1 mirrors it.
  EXPECT_EQ(read_file(dir / "out.txt"), crlf("            0             1             0\n"
                                             "           10             1             0\n"));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.bin", "out.txt"}));
}

TEST(FaultInput, ReadErrorIsReportedNotTakenForTheEndOfTheFile) {
  // The process's own memory file opens, but reading it at offset 0 (an
  // address never mapped) fails with an input/output error.
  temp_folder dir;
  run_result r = run_program(dir.path(), "/proc/self/mem\nout.txt" + answers_ratio);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("/proc/self/mem") +
                           parameter_prompts_ratio() + points_read(0) +
                           crlf("\n Error:  Failed to read file: /proc/self/mem \n") +
                           press_any_key());
  EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"out.txt"}));
}

TEST(FaultInput, FifoWhoseWriterClosesWithoutWriting) {
  temp_folder dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The program's open waits for a writer.  The writer opens as soon as the
  // program is reading (a non-blocking open fails until then) and closes at
  // once, so the program sees the end of the data without any byte.
  std::atomic<bool> writer_opened{false};
  std::thread writer([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        writer_opened = true;
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  run_options options;
  options.timeout = 30s;
  run_result r = run_program(dir.path(), "pipe\nout.txt" + answers_ratio, options);
  writer.join();
  EXPECT_TRUE(writer_opened);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, rejected_transcript("pipe", 0));
  EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"pipe", "out.txt"}));
}

TEST(FaultInput, TableFarBeyondTheCapacityIsCountedExactly) {
  // 300,000 rows: the rows past the table's 262,144 are counted, not stored,
  // and the count is reported exactly before the rejection.
  std::string table;
  table.reserve(300000 * 8);
  for (int k = 0; k < 300000; ++k) table += "1 2 3\n";
  temp_folder dir;
  write_file(dir / "big.txt", table);
  write_file(dir / "out.txt", "previous response");
  run_result r = run_program(dir.path(), "big.txt\nout.txt" + answers_ratio);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, rejected_transcript("big.txt", 300000));
  EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"big.txt", "out.txt"}));
}

TEST(FaultInput, NumbersOfFourHundredDigitsAreReadInFull) {
  // Far longer than any real number: "12.5" and "25" followed by zeros to
  // 400 digits in the file and as the natural frequency.  They are read to
  // the end and give the same values as the short forms, so the response is
  // that of the eight-row example.
  auto padded = [](std::string number) {
    if (number.find('.') == std::string::npos) number += '.';
    while (number.size() < 401) number += '0';  // 400 digits and the point
    return number;
  };
  const std::string table = "0 0.5 -0.25\n" + padded("12.5") + " 0.5 -0.25\n" +
                            "25 0.5 -0.25\n37.5 0.5 -0.25\n50 0.5 -0.25\n62.5 0.5 -0.25\n"
                            "75 0.5 -0.25\n87.5 0.5 -0.25\n";
  temp_folder dir;
  write_file(dir / "in.txt", table);
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n" + padded("25") + "\n1\n0.05\n");
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                           parameter_prompts_ratio() + points_read(8) + press_any_key());
  EXPECT_EQ(read_file(dir / "out.txt"), crlf("            0           0.5         -0.25\n"
                                             "         12.5        0.6604        -0.344\n"
                                             "           25            -2         -5.25\n"
                                             "         37.5       -0.4405       0.08715\n"
                                             "           50        -0.334        0.3001\n"
                                             "         62.5             3          4.75\n"
                                             "           75        0.6715       -0.3219\n"
                                             "         87.5           0.5         -0.25\n"));
}

TEST(FaultInput, NumbersOfAnyLengthAreReadInBoundedMemory) {
  // A number may be as long as the file: here 12.5 followed by 64 MiB of
  // zeros in the table, and 25 followed by 1 MiB of zeros as the natural
  // frequency.  Both are read to their ends with their exact values, in far
  // less memory than the number.  (The table is written in pieces: memory
  // this test holds when it starts the program would count as the
  // program's.)
  constexpr std::size_t mib = std::size_t{1} << 20;
  temp_folder dir;
  {
    std::ofstream table(dir / "in.txt", std::ios::binary);
    table << "0 1 0\n12.5";
    const std::string zeros(mib, '0');
    for (int k = 0; k < 64; ++k) table << zeros;
    table << " 1 0\n";
  }
  std::string frequency = "25.";
  frequency.append(mib, '0');
  run_options options;
  options.timeout = 120s;
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n" + frequency + "\n1\n0.05\n", options);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                           parameter_prompts_ratio() + points_read(2) + press_any_key());
  // Row 0 is at 0 Hz (transfer value 1); row 1 mirrors it.
  EXPECT_EQ(read_file(dir / "out.txt"), crlf("            0             1             0\n"
                                             "         12.5             1             0\n"));
  // Through an emulator the memory measured would be the emulator's.
  if (std::getenv("ONDREL_EMULATOR") == nullptr) {
    EXPECT_LT(r.max_rss_kb, 32 * 1024) << "the long number was held in memory";
  }
}

TEST(FaultNames, NamesTheFileSystemRefusesAreReported) {
  // One name component of 300 characters is longer than any file system
  // takes; the name is reported in full and nothing is created.
  const std::string long_name(300, 'n');
  const std::string rows = "0 1 0\n10 1 0\n";
  {
    SCOPED_TRACE("input name");
    temp_folder dir;
    run_result r = run_program(dir.path(), long_name + "\nout.txt" + answers_ratio);
    expect_ended_by_itself(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + file_prompts() +
                             crlf("\n Failed to open file: " + long_name + " \n") +
                             press_any_key());
    EXPECT_TRUE(entries(dir.path()).empty());
  }
  {
    SCOPED_TRACE("output name");
    temp_folder dir;
    write_file(dir / "in.txt", rows);
    run_result r = run_program(dir.path(), "in.txt\n" + long_name + answers_ratio);
    expect_ended_by_itself(r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                             crlf("\n Failed to open file: " + long_name + " \n") +
                             press_any_key());
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.txt"}));
    EXPECT_EQ(read_file(dir / "in.txt"), rows);
  }
}

TEST(FaultNames, AnAnswerLongerThanAnyNameIsKeptToItsFirstMebibyte) {
  // 2 MiB without a blank: no system takes such a name.  The whole answer
  // is consumed, its first 1 MiB kept and reported, and the next answer is
  // read after it.
  const std::string name(2 << 20, 'n');
  temp_folder dir;
  run_result r = run_program(dir.path(), name + "\nout.txt" + answers_ratio);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  const std::string expected = banner() + file_prompts() +
                               crlf("\n Failed to open file: " + name.substr(0, 1 << 20) + " \n") +
                               press_any_key();
  // Compared without printing: a difference would be megabytes long.
  EXPECT_EQ(r.console.size(), expected.size());
  EXPECT_TRUE(r.console == expected) << "the transcript differs";
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(FaultAnswers, StandardInputClosedIsAMissingInputName) {
  temp_folder dir;
  run_options options;
  options.input = stdin_kind::closed;
  run_result r = run_program(dir.path(), "", options);
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            banner() + file_prompts() + crlf("\n Failed to open file:  \n") + press_any_key());
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(FaultAnswers, AnswersEndingBeforeTheOutputNameCreateNothing) {
  temp_folder dir;
  write_file(dir / "in.txt", "0 1 0\n10 1 0\n");
  run_result r = run_program(dir.path(), "in.txt\n");
  expect_ended_by_itself(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                           crlf("\n Failed to open file:  \n") + press_any_key());
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.txt"}));
}

TEST(FaultAnswers, AnswersEndingInTheParameterDialogLeaveZeros) {
  // Every answer that is missing stores nothing: its value is zero, which
  // selects Q, and Q = 0 gives an infinite damping ratio; every transfer
  // value is then not-a-number.  The run still completes and writes every
  // row, each value a not-a-number text.
  struct end_case {
    const char* what;
    std::string answers;
  };
  const std::vector<end_case> cases = {
      {"after the output name", "in.txt\nout.txt\n"},
      {"after the natural frequency", "in.txt\nout.txt\n25\n"},
      {"after the format code 2", "in.txt\nout.txt\n25\n2\n"},
      {"inside a line, without its line feed", "in.txt out.txt 25 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    write_file(dir / "in.txt", "0 1 0\n10 1 0\n20 1 0\n30 1 0\n");
    run_result r = run_program(dir.path(), c.answers);
    expect_ended_by_itself(r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                             parameter_prompts_q() + points_read(4) + press_any_key());
    const std::string response = read_file(dir / "out.txt");
    ASSERT_EQ(response.size(), 4u * 43u);
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string line = response.substr(43 * k, 43);
      const std::string frequency = std::to_string(10 * k);
      EXPECT_EQ(line.substr(1, 12), std::string(12 - frequency.size(), ' ') + frequency);
      for (std::size_t field : {15u, 29u}) {
        const std::string text = line.substr(field, 12);
        const std::string shown = text.substr(text.find_first_not_of(' '));
        EXPECT_TRUE(shown == "-1.#IO" || shown == "1.#QO" || shown == "-1.#QO") << text;
      }
      EXPECT_EQ(line.substr(41), "\r\n");
    }
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
  }
}

}  // namespace
}  // namespace e2e
