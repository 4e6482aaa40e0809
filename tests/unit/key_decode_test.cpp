// The decoding of a terminal's key bytes into the console's key codes.  The
// terminal is replaced by a scripted byte source: bursts of bytes that arrive
// together, with a pause longer than any escape timeout between bursts.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_wait.h"

namespace ondrel {
namespace {

class scripted_terminal {
 public:
  explicit scripted_terminal(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}

  // A bounded read at the end of a burst times out and the pause is over; a
  // read without limit sleeps through the pause into the next burst.
  int next(int timeout_ms) {
    for (;;) {
      if (burst_ >= bursts_.size()) return -1;  // the terminal is gone
      const std::string& b = bursts_[burst_];
      if (pos_ < b.size()) return static_cast<unsigned char>(b[pos_++]);
      ++burst_;
      pos_ = 0;
      if (timeout_ms >= 0) return -1;
    }
  }

  // What the decoder left unread, pauses dropped.
  std::string rest() const {
    std::string r;
    for (std::size_t i = burst_; i < bursts_.size(); ++i) {
      r += bursts_[i].substr(i == burst_ ? pos_ : 0);
    }
    return r;
  }

 private:
  std::vector<std::string> bursts_;
  std::size_t burst_ = 0;
  std::size_t pos_ = 0;
};

struct key_case {
  const char* name;
  std::vector<std::string> bursts;
  int code;
};

// Each case is followed at once by a further key, "x", in its last burst: it
// must be left unread, so the decoder consumes exactly the key's bytes.
void expect_keys(const std::vector<key_case>& cases) {
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bursts = c.bursts;
    bursts.back() += "x";
    scripted_terminal terminal(bursts);
    int code = decode_terminal_key([&](int timeout_ms) { return terminal.next(timeout_ms); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(terminal.rest(), "x");
  }
}

TEST(KeyDecode, CharacterKeysGiveTheirFirstByte) {
  expect_keys({
      {"letter", {"a"}, 'a'},
      {"Enter", {"\r"}, 13},
      {"Ctrl+C", {"\x03"}, 3},
      {"Backspace", {"\x7f"}, 127},
      {"two-byte UTF-8", {"\xc3\xa9"}, 0xC3},
      {"three-byte UTF-8", {"\xe2\x82\xac"}, 0xE2},
      {"four-byte UTF-8", {"\xf0\x9f\x98\x80"}, 0xF0},
      // A byte of a one-byte encoding that looks like a lead byte: the wait
      // for its continuation ends at the pause and takes nothing after it.
      {"lone lead byte", {"\xe9", ""}, 0xE9},
  });
}

TEST(KeyDecode, EscapeAloneIsToldFromASequenceByThePause) {
  expect_keys({
      {"Escape", {"\x1b", ""}, 27},
      {"Escape twice", {"\x1b\x1b", ""}, 27},
      {"Alt+letter", {"\x1bq"}, 'q'},
      {"Alt+UTF-8", {"\x1b\xc3\xa9"}, 0xC3},
      {"Alt+[", {"\x1b[", ""}, '['},
      {"Alt+O", {"\x1bO", ""}, 'O'},
  });
}

TEST(KeyDecode, NavigationKeysGive224) {
  expect_keys({
      {"Up", {"\x1b[A"}, 224},
      {"Down", {"\x1b[B"}, 224},
      {"Right", {"\x1b[C"}, 224},
      {"Left", {"\x1b[D"}, 224},
      {"Up, application mode", {"\x1bOA"}, 224},
      {"Home CSI", {"\x1b[H"}, 224},
      {"End CSI", {"\x1b[F"}, 224},
      {"Home SS3", {"\x1bOH"}, 224},
      {"End SS3", {"\x1bOF"}, 224},
      {"Home ~", {"\x1b[1~"}, 224},
      {"End ~", {"\x1b[4~"}, 224},
      {"Home rxvt", {"\x1b[7~"}, 224},
      {"End rxvt", {"\x1b[8~"}, 224},
      {"Insert", {"\x1b[2~"}, 224},
      {"Delete", {"\x1b[3~"}, 224},
      {"Page Up", {"\x1b[5~"}, 224},
      {"Page Down", {"\x1b[6~"}, 224},
  });
}

TEST(KeyDecode, FunctionKeysGive0UpToF10And224After) {
  expect_keys({
      {"F1 SS3", {"\x1bOP"}, 0},
      {"F2 SS3", {"\x1bOQ"}, 0},
      {"F3 SS3", {"\x1bOR"}, 0},
      {"F4 SS3", {"\x1bOS"}, 0},
      {"F1 CSI", {"\x1b[11~"}, 0},
      {"F4 CSI", {"\x1b[14~"}, 0},
      {"F1 Linux console", {"\x1b[[A"}, 0},
      {"F5 Linux console", {"\x1b[[E"}, 0},
      {"F5", {"\x1b[15~"}, 0},
      {"F6", {"\x1b[17~"}, 0},
      {"F9", {"\x1b[20~"}, 0},
      {"F10", {"\x1b[21~"}, 0},
      {"F11", {"\x1b[23~"}, 224},
      {"F12", {"\x1b[24~"}, 224},
      {"Shift+F3 as F13", {"\x1b[25~"}, 0},
  });
}

TEST(KeyDecode, ModifiersKeepTheCodeExceptAltOnNavigationKeys) {
  expect_keys({
      {"Ctrl+Up", {"\x1b[1;5A"}, 224},
      {"Shift+Down", {"\x1b[1;2B"}, 224},
      {"Ctrl+Shift+End", {"\x1b[1;6F"}, 224},
      {"Ctrl+Page Up", {"\x1b[5;5~"}, 224},
      {"Ctrl+Up, old SS3 form", {"\x1bO5A"}, 224},
      {"Ctrl+Up rxvt", {"\x1bOa"}, 224},
      {"Alt+Right", {"\x1b[1;3C"}, 0},
      {"Alt+Delete", {"\x1b[3;3~"}, 0},
      {"Alt+Up as ESC prefix", {"\x1b\x1b[A"}, 0},
      {"Shift+F1", {"\x1b[1;2P"}, 0},
      {"Ctrl+F5", {"\x1b[15;5~"}, 0},
      {"Alt+F1", {"\x1b[1;3P"}, 0},
      {"Ctrl+F12", {"\x1b[24;5~"}, 224},
      {"Alt+F11", {"\x1b[23;3~"}, 224},
      {"Shift+Tab", {"\x1b[Z"}, '\t'},
      {"Ctrl+Home, ~ form", {"\x1b[1;5~"}, 224},
      // Keys the decoder does not know still end the wait, sequence consumed.
      {"unknown number", {"\x1b[99~"}, 224},
      {"unknown final byte", {"\x1b[2;5X"}, 224},
  });
}

TEST(KeyDecode, KeypadInApplicationModeGivesItsCharacters) {
  expect_keys({
      {"keypad 0", {"\x1bOp"}, '0'},
      {"keypad 9", {"\x1bOy"}, '9'},
      {"keypad *", {"\x1bOj"}, '*'},
      {"keypad +", {"\x1bOk"}, '+'},
      {"keypad /", {"\x1bOo"}, '/'},
      {"keypad Enter", {"\x1bOM"}, 13},
  });
}

TEST(KeyDecode, ReportsThatAreNoKeyPressAreSkipped) {
  expect_keys({
      {"focus in", {"\x1b[I", "q"}, 'q'},
      {"focus out", {"\x1b[O", "q"}, 'q'},
      {"X10 mouse", {"\x1b[M !!", "q"}, 'q'},
      {"SGR mouse press and release", {"\x1b[<0;12;5M\x1b[<0;12;5m", "q"}, 'q'},
      {"paste start", {"\x1b[200~q"}, 'q'},
      {"keypad centre", {"\x1b[E", "q"}, 'q'},
  });
}

TEST(KeyDecode, AFailedReadGivesMinusOne) {
  for (const std::vector<std::string>& bursts : std::vector<std::vector<std::string>>{
           {}, {""}, {"\x1b[I"}, {"\x1b[<0;1;1M", ""}}) {
    scripted_terminal terminal(bursts);
    EXPECT_EQ(decode_terminal_key([&](int t) { return terminal.next(t); }), -1);
  }
}

}  // namespace
}  // namespace ondrel

#endif  // !_WIN32
