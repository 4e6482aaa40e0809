// The key wait on a POSIX terminal.  The console input device is the
// controlling terminal, /dev/tty, so the wait works however standard input is
// redirected.  The terminal is put in raw mode only for the wait and its mode
// is always restored.
#include "platform/key_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "shared/state.h"

namespace ondrel {
namespace {

// Escape alone and the start of an escape sequence begin with the same byte;
// the rest of a sequence arrives at once, so a short pause without a further
// byte means Escape was pressed by itself.
constexpr int sequence_pause_ms = 50;

// Reads one byte, waiting at most `timeout_ms` (-1: without limit).
// Returns the byte, or -1 on timeout, end of input or error.
int read_byte(int fd, int timeout_ms) {
  if (timeout_ms >= 0) {
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
  }
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Raw mode for one key: no line input, no echo, no signal keys (Ctrl+C comes
// as 3), no flow-control keys, and Enter as CR (13) rather than LF.
bool enter_raw_mode(int fd, struct termios& saved) {
  if (::tcgetattr(fd, &saved) != 0) return false;
  struct termios raw = saved;
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW rather than TCSAFLUSH: a key typed ahead must end the wait.
  return ::tcsetattr(fd, TCSANOW, &raw) == 0;
}

void restore_mode(int fd, const struct termios& saved) {
  while (::tcsetattr(fd, TCSANOW, &saved) != 0 && errno == EINTR) {
  }
}

// The code a terminal escape sequence stands for: 224 for the arrow and
// navigation keys and F11/F12, 0 for F1 to F10, as the console reports their
// extended codes.  Consumes the rest of the sequence.
int read_escape_sequence(int fd) {
  int c = read_byte(fd, sequence_pause_ms);
  if (c < 0) return 27;  // Escape by itself
  if (c == 'O') {
    // SS3: ESC O <letter> (F1-F4, and arrows/Home/End in application mode)
    int final = read_byte(fd, sequence_pause_ms);
    if (final >= 'P' && final <= 'S') return 0;
    return 224;
  }
  if (c != '[') return c;  // Alt with a character key: the character
  // CSI: parameters and intermediates up to a final byte in 0x40..0x7E.
  int number = 0;
  bool first_number_done = false;
  int final = read_byte(fd, sequence_pause_ms);
  if (final == '[') {
    // Linux console F1-F5: ESC [ [ A..E
    read_byte(fd, sequence_pause_ms);
    return 0;
  }
  while (final >= 0x20 && final < 0x40) {
    if (final >= '0' && final <= '9' && !first_number_done) {
      number = number * 10 + (final - '0');
    } else {
      first_number_done = true;
    }
    final = read_byte(fd, sequence_pause_ms);
  }
  if (final == '~') {
    if ((number >= 11 && number <= 15) || (number >= 17 && number <= 21)) return 0;  // F1-F10
    return 224;  // Insert, Delete, Home, End, Page Up/Down, F11, F12
  }
  if (final == 'P' || final == 'Q' || final == 'R' || final == 'S') return 0;  // F1-F4
  return 224;  // arrows (A-D), Home (H), End (F) and the like
}

// Bytes that follow the first byte of a UTF-8 character.
int continuation_bytes(int lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 3;
  if (lead >= 0xE0) return 2;
  if (lead >= 0xC0) return 1;
  return 0;
}

}  // namespace

int read_console_key() {
  if (state::key_device == os::no_handle) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    state::key_device = fd;
  }
  int fd = static_cast<int>(state::key_device);
  struct termios saved;
  if (!enter_raw_mode(fd, saved)) return -1;
  int key = read_byte(fd, -1);
  if (key == 27) {
    key = read_escape_sequence(fd);
  } else if (key >= 0x80) {
    for (int i = continuation_bytes(key); i > 0; --i) {
      if (read_byte(fd, sequence_pause_ms) < 0) break;
    }
  }
  restore_mode(fd, saved);
  return key;
}

}  // namespace ondrel
