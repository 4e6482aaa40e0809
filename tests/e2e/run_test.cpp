// The program end to end: the console transcript, the response file, the
// exit status and the files left behind, for completed and failed runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace e2e {
namespace {

// Eight rows at 0, 12.5, ..., 87.5 Hz, each with the value 0.5 - 0.25j.
const std::string eight_rows =
    "0 0.5 -0.25\n12.5 0.5 -0.25\n25 0.5 -0.25\n37.5 0.5 -0.25\n"
    "50 0.5 -0.25\n62.5 0.5 -0.25\n75 0.5 -0.25\n87.5 0.5 -0.25\n";

// Its response for fn = 25 Hz and a damping ratio of 0.05: rows 0-3 computed
// at r = 0, 0.5, 1, 1.5 and rows 4-7 the conjugate mirror.
const std::string eight_rows_response = crlf(
    "            0           0.5         -0.25\n"
    "         12.5        0.6604        -0.344\n"
    "           25            -2         -5.25\n"
    "         37.5       -0.4405       0.08715\n"
    "           50        -0.334        0.3001\n"
    "         62.5             3          4.75\n"
    "           75        0.6715       -0.3219\n"
    "         87.5           0.5         -0.25\n");

// Joins the transcript pieces in dialog order; `ratio` picks the prompts of format 1 (damping
// ratio) or format 2 (Q).
std::string completed_transcript(const std::string& input, long long points,
                                 bool ratio = true) {
  return banner() + file_prompts() + input_opened(input) +
         (ratio ? parameter_prompts_ratio() : parameter_prompts_q()) + points_read(points) +
         press_any_key();
}

TEST(CompletedRun, TranscriptAndResponseFileAreExact) {
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  // The answers are input name, output name, natural frequency 25 Hz, format 1 and ratio 0.05.
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n25\n1\n0.05\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 8));
  EXPECT_EQ(read_file(dir / "out.txt"), eight_rows_response);
  // Checks that the input file is never opened for writing.
  EXPECT_EQ(read_file(dir / "in.txt"), eight_rows) << "the input file is only read";
}

TEST(CompletedRun, QOfTenGivesTheSameFileAsRatioFiveHundredths) {
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  // Format 2 with Q = 10 is ratio 1/(2·10) = 0.05, so the response file must match the ratio run
  // byte for byte.
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n25\n2\n10\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 8, false));
  EXPECT_EQ(read_file(dir / "out.txt"), eight_rows_response);
}

TEST(CompletedRun, ArgumentsChangeNothing) {
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  run_options options;
  // The options include "out.txt" and "other.txt", so a program that took names from its arguments
  // would fail the exists check.
  options.arguments = {"--help", "-v", "other.txt", "out.txt"};
  // All answers sit on one line with no final newline; they are still read in order.
  run_result r = run_program(dir.path(), "in.txt out.txt 25 1 0.05", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 8));
  EXPECT_EQ(read_file(dir / "out.txt"), eight_rows_response);
  EXPECT_FALSE(fs::exists(dir / "other.txt"));
}

TEST(CompletedRun, AnswersAreTokensNotLines) {
  // Blank lines and leading blanks are skipped; two names on one line are
  // the input and then the output name.
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  // Mixes a CR LF line end, a tab and leading blanks, and has no newline after the last answer.
  run_result r = run_program(dir.path(), "\n\n   in.txt   out.txt\n\n  25\r\n\t1\n\n0.05");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 8));
  EXPECT_EQ(read_file(dir / "out.txt"), eight_rows_response);
}

TEST(CompletedRun, ExistingResponseFileIsReplaced) {
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  // 100000 bytes is far longer than the response, so a leftover tail would show if the file were
  // not truncated.
  write_file(dir / "out.txt", std::string(100000, 'x'));
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n25\n1\n0.05\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "out.txt"), eight_rows_response);
}

TEST(CompletedRun, WordForFrequencyLeavesEveryNumberZeroWithoutWaiting) {
  // "abc" stays at the head of standard input: the frequency, the format
  // code and Q store nothing, so fn = 0 and the ratio is infinite, and every
  // transfer value is not-a-number.  The run still completes.  Row 1 holds
  // the conjugate of row 0, so its imaginary part is that not-a-number with
  // the sign bit cleared.
  temp_folder dir;
  write_file(dir / "in.txt", "0 1 0\n5 2 0\n");
  // Input ends after "abc": no format code or damping value is given.
  run_result r = run_program(dir.path(), "in.txt\nout.txt\nabc\n");
  EXPECT_EQ(r.status, 0);
  // With the format code unread, the transcript shows the Q prompts.
  EXPECT_EQ(r.console, completed_transcript("in.txt", 2, false));
  EXPECT_EQ(read_file(dir / "out.txt"), crlf("            0        -1.#IO        -1.#IO\n"
                                             "            5        -1.#IO         1.#QO\n"));
}

TEST(CompletedRun, FormatAnswerTwoPointFiveReadsQFromTheRest) {
  // The format code takes "2", then Q takes ".5" at once: ratio 1.0.  At
  // r = 1 (10 Hz of 10 Hz) the transfer value is then 1 - 0.5j.
  temp_folder dir;
  write_file(dir / "in.txt", "10 1 0\n999 1 0\n");
  // With "2.5" the format code stores 2 and Q stores 0.5, which is ratio 1/(2·0.5) = 1.
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n10\n2.5\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 2, false));
  // Row 0 is input 1 + 0j times 1 - 0.5j; row 999 Hz holds its conjugate, 1 + 0.5j.
  EXPECT_EQ(read_file(dir / "out.txt"), crlf("           10             1          -0.5\n"
                                             "          999             1           0.5\n"));
}

TEST(CompletedRun, LargestTableHasItsExactSize) {
  temp_folder dir;
  std::string table;
  // 131072 = 2^17 rows at 0.25 Hz steps; std::to_string prints six decimals, so row 1 starts
  // "0.250000".
  for (int k = 0; k < 131072; ++k) table += std::to_string(k * 0.25) + " 1 -1\n";
  write_file(dir / "in.txt", table);
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n1000\n1\n0.05\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript("in.txt", 131072));
  // Each output row is 13 + 14 + 14 characters plus CR LF = 43 bytes, whatever the values, so the
  // total is 43 · 131072 = 5636096 bytes.
  EXPECT_EQ(fs::file_size(dir / "out.txt"), 43u * 131072u);
}

// ---- Failures ---------------------------------------------------------

std::string input_failure(const std::string& name) {
  // The transcript stops right after the input prompt with the failure: no output prompt or
  // parameter prompts follow.
  return banner() + file_prompts() + crlf("\n Failed to open file: " + name + " \n") +
         press_any_key();
}

TEST(InputFailure, ReportedAndNothingMoreAsked) {
  struct failure_case {
    const char* what;
    std::string answers;
    std::string name_in_message;
  };
  // With no usable answer at all, the message shows an empty name between "file:" and the trailing
  // blank.
  const std::vector<failure_case> cases = {
      {"missing file", "missing.txt\nout.txt\n25\n1\n0.05\n", "missing.txt"},
      {"a directory", "subdir\nout.txt\n25\n1\n0.05\n", "subdir"},
      {"no answer at all", "", ""},
      {"only blank lines", "\n \n\t\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    // The folder is made in every case so that the "a directory" case names something that exists
    // but is not a file.
    fs::create_directory(dir / "subdir");
    run_result r = run_program(dir.path(), c.answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, input_failure(c.name_in_message));
    // The dialog stops before the output prompt, so no output file may appear.
    EXPECT_FALSE(fs::exists(dir / "out.txt")) << "no output file is created";
  }
}

TEST(InputFailure, UnreadableFile) {
  // A root user can read a file even with no permission bits, so the failure could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  fs::permissions(dir / "in.txt", fs::perms::none);
  run_result r = run_program(dir.path(), "in.txt\nout.txt\n25\n1\n0.05\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, input_failure("in.txt"));
}

TEST(InputFailure, ExistingOutputFileIsLeftAlone) {
  temp_folder dir;
  write_file(dir / "out.txt", "keep me");
  // The run fails before the output name is read, so the existing file keeps its contents.
  run_result r = run_program(dir.path(), "missing.txt\nout.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir / "out.txt"), "keep me");
}

TEST(OutputFailure, ReportedWithTheOutputName) {
  struct failure_case {
    const char* what;
    std::string name;
  };
  const std::vector<failure_case> cases = {
      {"folder missing", "nofolder/out.txt"},
      {"a directory", "subdir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    fs::create_directory(dir / "subdir");
    write_file(dir / "in.txt", eight_rows);
    run_result r = run_program(dir.path(), "in.txt\n" + c.name + "\n25\n1\n0.05\n");
    EXPECT_EQ(r.status, 1);
    // An output that cannot be opened ends the dialog right after the output prompt, before any
    // parameter prompt.
    EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                             crlf("\n Failed to open file: " + c.name + " \n") +
                             press_any_key());
    // The program must not create the missing folder to make the path work.
    EXPECT_FALSE(fs::exists(dir / "nofolder"));
    EXPECT_EQ(read_file(dir / "in.txt"), eight_rows);
  }
}

TEST(OutputFailure, OutputThatIsTheInputIsRefusedBeforeAnythingIsEmptied) {
  struct same_case {
    const char* what;
    std::string output_name;
  };
  // All four names reach the same file, but the message repeats the name as it was typed.
  const std::vector<same_case> cases = {
      {"same name", "in.txt"},
      {"another spelling", "./sub/../in.txt"},
      {"hard link", "hard.txt"},
      {"symbolic link", "soft.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "in.txt", eight_rows);
    fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
    // The relative target "in.txt" resolves inside dir, so soft.txt points at the input.
    fs::create_symlink("in.txt", dir / "soft.txt");
    run_result r = run_program(dir.path(), "in.txt\n" + c.output_name + "\n25\n1\n0.05\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console,
              banner() + file_prompts() + input_opened("in.txt") +
                  crlf("\n The output file must not be the input file: " + c.output_name +
                       " \n") +
                  press_any_key());
    EXPECT_EQ(read_file(dir / "in.txt"), eight_rows) << "the input is untouched";
  }
}

TEST(OutputFailure, FullDiskIsReportedNotPassedOffAsSuccess) {
  temp_folder dir;
  write_file(dir / "in.txt", eight_rows);
  // On Linux /dev/full opens but every write fails with ENOSPC, so the failure comes only after
  // the parameters and the points have been read.
  run_result r = run_program(dir.path(), "in.txt\n/dev/full\n25\n1\n0.05\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                           parameter_prompts_ratio() + points_read(8) +
                           crlf("\n Error:  Failed to write file: /dev/full \n") +
                           press_any_key());
}

TEST(RejectedCount, BothMessagesStatusOneAndAnEmptyOutput) {
  struct count_case {
    const char* what;
    std::string table;
    long long points;
  };
  // The heading line gives a count of 0, so the rows after it are not counted either.
  const std::vector<count_case> cases = {
      {"three rows", "1 1 1\n2 2 2\n3 3 3\n", 3},
      {"one row", "1 1 1\n", 1},
      {"empty file", "", 0},
      {"heading line", "freq re im\n1 1 1\n2 2 2\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    write_file(dir / "in.txt", c.table);
    // out.txt is filled beforehand so the test can show it was truncated when opened.
    write_file(dir / "out.txt", "old contents");
    run_result r = run_program(dir.path(), "in.txt\nout.txt\n25\n1\n0.05\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + file_prompts() + input_opened("in.txt") +
                             parameter_prompts_ratio() + points_read(c.points) +
                             crlf("\n Error:  Number of points is not equal to 2^N \n") +
                             press_any_key());
    ASSERT_TRUE(fs::exists(dir / "out.txt"));
    // The output is opened, and so emptied, during the dialog, before the count is checked; no row
    // follows.
    EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u) << "emptied by the dialog, never written";
  }
}

TEST(Names, LongNamesAreNeitherCutNorRefused) {
  // A single name component is limited by the file system, so the long
  // names are paths: 259 and 300 characters.
  temp_folder dir;
  // The names are 130 + 1 + 128 = 259 and 150 + 1 + 149 = 300 characters, each built from two
  // components.
  const std::string in_name = std::string(130, 'd') + "/" + std::string(128, 'i');
  const std::string out_name = std::string(150, 'e') + "/" + std::string(149, 'o');
  ASSERT_EQ(in_name.size(), 259u);
  ASSERT_EQ(out_name.size(), 300u);
  fs::create_directory(dir / std::string(130, 'd'));
  fs::create_directory(dir / std::string(150, 'e'));
  write_file(dir / in_name, eight_rows);
  run_result r = run_program(dir.path(), in_name + "\n" + out_name + "\n25\n1\n0.05\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, completed_transcript(in_name, 8));
  EXPECT_EQ(read_file(dir / out_name), eight_rows_response);
}

}  // namespace
}  // namespace e2e
