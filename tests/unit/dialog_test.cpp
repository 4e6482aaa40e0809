// The parameter dialog: what each answer stores, what the prompts are, and
// how text an answer cannot use is left for the next question.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "dialog/dialogs.h"
#include "platform/os.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

// Runs the parameter dialog on the given answers; returns the console text
// and the parameters stored.
struct dialog_run {
  std::string console;
  system_parameters parameters;
};

dialog_run run_parameter_dialog(const std::string& answers) {
  // One file per test: ctest runs the tests as parallel processes.
  const fs::path console_file =
      fs::temp_directory_path() /
      (std::string("ondrel-dialog-") +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  dialog_run run{};
  {
    text_output console(os::open_for_writing(console_file.string()), false);
    input_stream in(answers);
    token_scanner scanner(in);
    // Start from values that a dialog must not keep: every stored value
    // comes from this run's answers or is zero.
    run.parameters = {123.0, 456.0};
    parameter_dialog(console, scanner, run.parameters);
  }
  std::ifstream in(console_file, std::ios::binary);
  run.console.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Windows refuses to delete a file that is still open.
  in.close();
  fs::remove(console_file);
  return run;
}

const std::string ratio_prompts =
    "\r\n\r\n Enter natural frequency (Hz) \r\n"
    "\r\n Enter damping format. \r\n 1= damping ratio   2= Q \r\n"
    "\r\n Enter damping ratio (typically 0.05) ";
const std::string q_prompts =
    "\r\n\r\n Enter natural frequency (Hz) \r\n"
    "\r\n Enter damping format. \r\n 1= damping ratio   2= Q \r\n"
    "\r\n Enter amplification factor Q (typically 10) ";

TEST(ParameterDialog, AnswersAndWhatTheyStore) {
  const double inf = std::numeric_limits<double>::infinity();
  struct answer_case {
    const char* answers;
    bool ratio_prompt;
    double natural_frequency;
    double damping_ratio;
  };
  const answer_case cases[] = {
      {"100 1 0.05", true, 100.0, 0.05},
      {"100 2 10", false, 100.0, 0.05},
      {"100 0 10", false, 100.0, 0.05},
      {"100 3 10", false, 100.0, 0.05},
      {"100 -1 10", false, 100.0, 0.05},
      {"100 2 0.5", false, 100.0, 1.0},
      {"100 2 -10", false, 100.0, -0.05},
      {"100 2 0", false, 100.0, inf},
      // The format code takes "2" and leaves ".5" for Q.
      {"100 2.5", false, 100.0, 1.0},
      // The code takes "1" and leaves ".9" for the damping ratio.
      {"100 1.9", true, 100.0, 0.9},
      // No hexadecimal: the code is 0, "x1" is left and Q stores nothing.
      {"100 0x1", false, 100.0, inf},
      // 2^32 + 1 wraps to 1.
      {"100 4294967297 0.02", true, 100.0, 0.02},
      // A word stops every later number: all zero, the ratio infinite.
      {"abc 1 0.05", false, 0.0, inf},
      {"1e400 1 0.05", true, inf, 0.05},
      {"1e-400 1 0.05", true, 0.0, 0.05},
      {"-50 1 -0.1", true, -50.0, -0.1},
      // Answers end early: what is not answered is zero.
      {"100", false, 100.0, inf},
      {"", false, 0.0, inf},
      {"  \n\n 100 \r\n\n 1 \n\t 0.05 \n", true, 100.0, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    dialog_run run = run_parameter_dialog(c.answers);
    EXPECT_EQ(run.console, c.ratio_prompt ? ratio_prompts : q_prompts);
    EXPECT_EQ(run.parameters.natural_frequency, c.natural_frequency);
    EXPECT_EQ(run.parameters.damping_ratio, c.damping_ratio);
  }
}

TEST(ParameterDialog, QOfTenIsTheRatioOfFiveHundredthsToTheLastBit) {
  dialog_run q = run_parameter_dialog("100 2 10");
  dialog_run ratio = run_parameter_dialog("100 1 0.05");
  EXPECT_EQ(std::bit_cast<std::uint64_t>(q.parameters.damping_ratio),
            std::bit_cast<std::uint64_t>(ratio.parameters.damping_ratio));
}

TEST(ParameterDialog, NegativeZeroFrequencyKeepsItsSign) {
  dialog_run run = run_parameter_dialog("-0 1 0.05");
  EXPECT_EQ(run.parameters.natural_frequency, 0.0);
  EXPECT_TRUE(std::signbit(run.parameters.natural_frequency));
}

}  // namespace
}  // namespace ondrel
