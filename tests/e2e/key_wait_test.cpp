// The final key wait on a real terminal: the program runs in a
// pseudo-terminal that is its controlling terminal, with the dialog's answers
// either typed into that terminal or redirected from a file.  The test plays
// the user at the terminal's other end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string closing_text = "Press any key to exit.";

// The program in a new session whose controlling terminal is a fresh
// pseudo-terminal.  Everything it writes is collected from the master side;
// every wait is bounded, and a child still running at the end is killed.
class terminal_session {
 public:
  terminal_session() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
    }
  }

  ~terminal_session() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  terminal_session(const terminal_session&) = delete;
  terminal_session& operator=(const terminal_session&) = delete;

  // Starts the program in `folder`.  Its standard input is the terminal, or
  // the file `answers_file` when one is given; its output goes to the
  // terminal either way.
  bool start(const fs::path& folder, const std::optional<fs::path>& answers_file) {
    if (master_ < 0) return false;
    int input = slave_;
    if (answers_file) {
      input = ::open(answers_file->c_str(), O_RDONLY | O_CLOEXEC);
      if (input < 0) return false;
    }
    const std::string dir = folder.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(126);
      if (::dup2(input, 0) < 0 || ::dup2(slave_, 1) < 0 || ::dup2(slave_, 2) < 0) ::_exit(126);
      ::close(master_);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(ONDREL_PROGRAM, ONDREL_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (input != slave_) ::close(input);
    return pid_ > 0;
  }

  // The user types these bytes at the terminal.
  void type(const std::string& bytes) {
    if (bytes.empty()) return;
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  const std::string& output() const { return output_; }

  // What came out after the closing message (empty string if it never came).
  std::string output_after_closing() const {
    auto at = output_.find(closing_text);
    return at == std::string::npos ? std::string() : output_.substr(at + closing_text.size());
  }

  struct termios mode() const {
    struct termios t {};
    EXPECT_EQ(::tcgetattr(slave_, &t), 0);
    return t;
  }

  // Collects output until `text` has appeared.
  bool wait_for_output(const std::string& text, milliseconds limit) {
    return collect_until([&] { return output_.find(text) != std::string::npos; }, limit);
  }

  // Waits until the terminal is in the key wait's mode: no line input, no
  // echo, no signal or flow-control keys, Enter kept as CR.  Only then has
  // the wait certainly begun.
  bool wait_for_key_mode(milliseconds limit) {
    return collect_until(
        [&] {
          struct termios t = mode();
          return (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                 (t.c_iflag & (ICRNL | IXON)) == 0;
        },
        limit);
  }

  // Collects output for `span`; false if the program ended meanwhile.
  bool still_running_after(milliseconds span) {
    collect_until([&] { return reap(); }, span);
    return !reap();
  }

  // The exit status of the program once it has ended, or nothing if it is
  // still running at the limit (or was ended by a signal: -signal).
  std::optional<int> wait_for_exit(milliseconds limit) {
    collect_until([&] { return reap(); }, limit);
    if (!reap()) return std::nullopt;
    // What it wrote last, and anything the terminal would still echo.
    collect_for(milliseconds(50));
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -WTERMSIG(*status_);
  }

  // The bytes typed but never read by anyone: they would be left for the
  // shell.  Switches the terminal's line input off to see a half line too.
  std::string unread_input() {
    struct termios t = mode();
    t.c_lflag &= ~(ICANON | ECHO);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    EXPECT_EQ(::tcsetattr(slave_, TCSANOW, &t), 0);
    std::string rest;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(slave_, buffer, sizeof buffer)) > 0) rest.append(buffer, n);
    return rest;
  }

 private:
  // Reads what the master has, waiting at most `span` for the first bytes.
  void collect_for(milliseconds span) {
    struct pollfd p = {master_, POLLIN, 0};
    int timeout = static_cast<int>(span.count());
    while (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) {
      char buffer[4096];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, n);
      timeout = 0;
    }
  }

  template <class Done>
  bool collect_until(Done done, milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    for (;;) {
      if (done()) return true;
      if (clock_type::now() >= deadline) return false;
      collect_for(milliseconds(5));
    }
  }

  // Collects the exit status if the program has ended.
  bool reap() {
    if (status_) return true;
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
};

bool same_input_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag && a.c_oflag == b.c_oflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

enum class answers_from { terminal, file };

std::string to_string(answers_from a) { return a == answers_from::terminal ? "typed" : "from_file"; }
void PrintTo(answers_from a, std::ostream* os) { *os << to_string(a); }

// The answers of a completed run on the two-row table below.
const std::string completed_answers = "in.txt\nout.txt\n10\n1\n0.05\n";
const std::string two_rows = "10 1 0\n999 1 0\n";

// A run on the table `in.txt`, its answers (one a line) typed at the terminal
// (Enter sends CR, as a real keyboard does) or redirected from a file.
class key_wait_run {
 public:
  explicit key_wait_run(answers_from how, const std::string& answers = completed_answers,
                        const std::string& table = two_rows)
      : how_(how), typed_answers_(answers) {
    write_file(dir_ / "in.txt", table);
    if (how_ == answers_from::file) write_file(dir_ / "answers.txt", answers);
    for (char& c : typed_answers_) {
      if (c == '\n') c = '\r';
    }
    mode_before_ = session_.mode();
  }

  // Starts the program.  What the user types before it (the answers, when
  // they are typed, then `typed_ahead`) is typed first, so that it is surely
  // in the terminal's queue before the program could reach its wait.
  void start(const std::string& typed_ahead = "") {
    if (how_ == answers_from::terminal) session_.type(typed_answers_);
    session_.type(typed_ahead);
    ASSERT_TRUE(session_.start(dir_.path(), how_ == answers_from::file
                                                 ? std::optional<fs::path>(dir_ / "answers.txt")
                                                 : std::nullopt));
  }

  // Waits for the closing message and for the terminal to switch to the key
  // wait's mode.
  void reach_wait() {
    ASSERT_TRUE(session_.wait_for_output(closing_text, milliseconds(10000)))
        << "output so far:\n" << session_.output();
    ASSERT_TRUE(session_.wait_for_key_mode(milliseconds(5000)))
        << "the terminal never left line mode";
  }

  // After the run: the status (0 for a completed run), no echo of the key,
  // the terminal's mode as before the run, and nothing of the key left over.
  void expect_clean_end(milliseconds limit, int expected_status = 0) {
    std::optional<int> status = session_.wait_for_exit(limit);
    ASSERT_TRUE(status.has_value()) << "the key did not end the wait";
    EXPECT_EQ(*status, expected_status);
    // The closing message's line end is CR LF, and the terminal puts its own
    // CR before the LF; a key echoed would follow it.
    EXPECT_EQ(session_.output_after_closing(), "\r\r\n");
    EXPECT_TRUE(same_input_mode(session_.mode(), mode_before_)) << "terminal mode not restored";
    EXPECT_EQ(session_.unread_input(), "") << "part of the key was left unread";
    if (expected_status == 0) {
      EXPECT_NE(read_file(dir_ / "out.txt"), "") << "the run did not complete";
    }
  }

  terminal_session& session() { return session_; }

 private:
  answers_from how_;
  std::string typed_answers_;
  temp_folder dir_;
  terminal_session session_;
  struct termios mode_before_ {};
};

// --- The wait needs a new key press, whichever way the answers came. -------

class KeyWaitAnswers : public testing::TestWithParam<answers_from> {};

TEST_P(KeyWaitAnswers, WaitsAfterTheLastAnswerUntilAKeyIsPressed) {
  key_wait_run run(GetParam());
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_NO_FATAL_FAILURE(run.reach_wait());
  // The last answer's line end, or the end of the answers file, must not end
  // the wait.
  EXPECT_TRUE(run.session().still_running_after(milliseconds(300)));
  run.session().type("q");
  run.expect_clean_end(milliseconds(3000));
}

TEST_P(KeyWaitAnswers, AKeyTypedAheadEndsTheWaitAtOnce) {
  key_wait_run run(GetParam());
  // Typed before the program starts, so before the closing message; with
  // typed answers, right after the last one, on the line after it.
  ASSERT_NO_FATAL_FAILURE(run.start("k"));
  ASSERT_TRUE(run.session().wait_for_output(closing_text, milliseconds(10000)));
  std::optional<int> status = run.session().wait_for_exit(milliseconds(3000));
  ASSERT_TRUE(status.has_value()) << "the key typed ahead was lost";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(run.session().unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, KeyWaitAnswers,
                         testing::Values(answers_from::terminal, answers_from::file),
                         [](const testing::TestParamInfo<answers_from>& info) {
                           return to_string(info.param);
                         });

// --- A failed run waits for a key as a completed one does, then ends with
// status 1: every step that can fail ends the same way. ----------------------

struct failure_case {
  const char* name;
  std::string answers;
  std::string table;
  std::string message;  // the failure's report before the closing message
};

void PrintTo(const failure_case& f, std::ostream* os) { *os << f.name; }

class KeyWaitAfterFailure : public testing::TestWithParam<failure_case> {};

TEST_P(KeyWaitAfterFailure, WaitsForAKeyThenEndsWithStatus1) {
  const failure_case& f = GetParam();
  key_wait_run run(answers_from::terminal, f.answers, f.table);
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_NO_FATAL_FAILURE(run.reach_wait());
  EXPECT_NE(run.session().output().find(f.message), std::string::npos)
      << "output:\n" << run.session().output();
  EXPECT_TRUE(run.session().still_running_after(milliseconds(300)));
  run.session().type("q");
  run.expect_clean_end(milliseconds(3000), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeyWaitAfterFailure,
    testing::Values(
        failure_case{"InputMissing", "missing.txt\n", two_rows,
                     "Failed to open file: missing.txt"},
        failure_case{"OutputIsInput", "in.txt\nin.txt\n", two_rows,
                     "The output file must not be the input file: in.txt"},
        failure_case{"CountRejected", completed_answers, "10 1 0\n20 1 0\n30 1 0\n",
                     "Number of points is not equal to 2^N"},
        failure_case{"WriteFails", "in.txt\n/dev/full\n10\n1\n0.05\n", two_rows,
                     "Failed to write file: /dev/full"}),
    [](const testing::TestParamInfo<failure_case>& info) {
      return std::string(info.param.name);
    });

// --- Every kind of key ends the wait the same way. -------------------------

struct key_case {
  const char* name;
  std::string bytes;
};

void PrintTo(const key_case& k, std::ostream* os) { *os << k.name; }

class KeyWaitKeys : public testing::TestWithParam<key_case> {};

TEST_P(KeyWaitKeys, EndsTheWaitWithoutEchoAndRestoresTheTerminal) {
  key_wait_run run(answers_from::terminal);
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_NO_FATAL_FAILURE(run.reach_wait());
  run.session().type(GetParam().bytes);
  run.expect_clean_end(milliseconds(3000));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyWaitKeys,
    testing::Values(key_case{"letter", "q"},
                    key_case{"Escape", "\x1b"},
                    key_case{"Up", "\x1b[A"},
                    key_case{"CtrlUp", "\x1b[1;5A"},
                    key_case{"F1", "\x1bOP"},
                    key_case{"F12", "\x1b[24~"},
                    key_case{"CtrlC", "\x03"},
                    key_case{"CtrlBackslash", "\x1c"},
                    key_case{"CtrlZ", "\x1a"},
                    key_case{"CtrlS", "\x13"},
                    key_case{"Enter", "\r"},
                    key_case{"UTF8", "\xc3\xa9"}),
    [](const testing::TestParamInfo<key_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
