// The key wait on a POSIX terminal.  The console input device is the
// controlling terminal, /dev/tty, so the wait works however standard input is
// redirected.  The terminal is put in a raw mode only for the wait and its
// previous mode is always restored.
#include "platform/key_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ondrel {
namespace {

// ---------------------------------------------------------------------------
// Decoding: from the bytes a terminal sends to the codes a console reports.

// An input that is not a key press the wait should end on (a mouse or focus
// report, say): the decoder reads on.
constexpr int no_key = -2;

// The console's codes for keys without a character.
constexpr int extended_224 = 224;  // arrows, navigation keys, F11, F12
constexpr int extended_0 = 0;      // F1 to F10; navigation keys with Alt

// Arrows, Home, End, Insert, Delete, Page Up and Page Down.  The console
// gives them the code 224, but 0 when Alt is held.
int navigation_key(bool alt) { return alt ? extended_0 : extended_224; }

// Whether the modifier parameter of a sequence (1 + Shift 1 + Alt 2 + Ctrl 4
// + Meta 8, as in ESC [ 1 ; 3 A for Alt+Up) includes Alt.
bool has_alt(int modifier) { return modifier > 1 && ((modifier - 1) & 2) != 0; }

// Bytes that follow the lead byte of a UTF-8 character.
int continuation_bytes(int lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 3;
  if (lead >= 0xE0 && lead < 0xF0) return 2;
  if (lead >= 0xC0 && lead < 0xE0) return 1;
  return 0;
}

// A character key: its first byte.  The rest of a multi-byte character comes
// with it and is consumed; a lone byte of another encoding only costs a pause.
int character_key(int lead, const terminal_byte_source& next) {
  for (int i = continuation_bytes(lead); i > 0; --i) {
    if (next(escape_pause_ms) < 0) break;
  }
  return lead;
}

// The keys of the VT220 form ESC [ <number> ~ (rxvt ends modified ones with
// ^, $ or @ instead).
int numbered_key(int number, bool alt) {
  switch (number) {
    case 1: case 7:   // Home
    case 4: case 8:   // End
    case 2: case 3:   // Insert, Delete
    case 5: case 6:   // Page Up, Page Down
      return navigation_key(alt);
    case 11: case 12: case 13: case 14: case 15:  // F1-F5
    case 17: case 18: case 19: case 20: case 21:  // F6-F10
    // F13-F20: what several terminals send for Shift+F3 to Shift+F10.
    case 25: case 26: case 28: case 29: case 31: case 32: case 33: case 34:
      return extended_0;
    case 23: case 24:  // F11, F12
      return extended_224;
    case 200: case 201:  // the markers around pasted text
      return no_key;
    default:
      return extended_224;  // a key this table does not know: still a key
  }
}

// ESC [ ... : Control Sequence Introducer.  Parameters (digits and ';'),
// private markers and intermediates up to a final byte in 0x40..0x7E.
int csi_key(const terminal_byte_source& next, bool alt) {
  int c = next(escape_pause_ms);
  if (c < 0) return '[';  // Alt+[ rather than a sequence
  if (c == '[') {          // Linux console F1-F5: ESC [ [ A..E
    next(escape_pause_ms);
    return extended_0;
  }
  if (c == 'M') {  // X10 mouse report: three raw bytes follow
    for (int i = 0; i < 3; ++i) next(escape_pause_ms);
    return no_key;
  }
  int params[2] = {0, 0};
  int index = 0;
  bool has_params = false;
  while (c >= 0x20 && c < 0x40) {
    if (c >= '0' && c <= '9') {
      has_params = true;
      // Capped: a runaway number must not overflow.
      if (index < 2 && params[index] < 10000) params[index] = params[index] * 10 + (c - '0');
    } else if (c == ';') {
      ++index;
    }  // '<', '?', '>', '=' and intermediate bytes only need skipping
    c = next(escape_pause_ms);
  }
  alt = alt || has_alt(params[1]);
  switch (c) {
    case 'A': case 'B': case 'C': case 'D':  // arrows
    case 'H': case 'F':                      // Home, End
      return navigation_key(alt);
    case 'P': case 'Q': case 'R': case 'S':  // F1-F4 with modifiers
      return extended_0;
    case '~': case '^': case '$': case '@':
      return numbered_key(params[0], alt);
    case 'Z':  // Shift+Tab: the console gives the Tab character
      return '\t';
    case 'E': case 'G':  // keypad centre without Num Lock: no code at all
      return no_key;
    case 'I': case 'O':  // focus in / out
      return has_params ? extended_224 : no_key;
    case 'M': case 'm':  // mouse reports (SGR and urxvt forms)
      return no_key;
    default:
      return extended_224;  // an unknown or cut-off sequence: still a key
  }
}

// ESC O ... : Single Shift 3, sent for F1-F4, and for the arrows, Home, End
// and the keypad in application mode.
int ss3_key(const terminal_byte_source& next, bool alt) {
  int c = next(escape_pause_ms);
  if (c < 0) return 'O';  // Alt+O rather than a sequence
  int modifier = 0;
  while (c >= '0' && c <= '9') {  // a modifier in older forms: ESC O 5 A
    if (modifier < 10000) modifier = modifier * 10 + (c - '0');
    c = next(escape_pause_ms);
  }
  alt = alt || has_alt(modifier);
  if ((c >= 'A' && c <= 'D') || c == 'H' || c == 'F') return navigation_key(alt);
  if (c >= 'a' && c <= 'd') return navigation_key(alt);  // rxvt Ctrl+arrows
  if (c >= 'P' && c <= 'S') return extended_0;           // F1-F4
  // The keypad in application mode gives its characters: ESC O j..y stand
  // for * + , - . / 0..9, ESC O M for Enter and ESC O X for =.
  if (c >= 'j' && c <= 'y') return c - 'j' + '*';
  if (c == 'M') return '\r';
  if (c == 'X') return '=';
  return extended_224;
}

// After ESC: Escape itself, a sequence, or a key pressed with Alt (the
// terminal sends Alt+key as ESC followed by the key).
int escape_key(const terminal_byte_source& next) {
  bool alt = false;
  int c = next(escape_pause_ms);
  while (c == 27) {  // ESC ESC ...: Alt with Escape or with a sequence
    alt = true;
    c = next(escape_pause_ms);
  }
  if (c < 0) return 27;
  if (c == '[') return csi_key(next, alt);
  if (c == 'O') return ss3_key(next, alt);
  return character_key(c, next);  // Alt+character: the character
}

// ---------------------------------------------------------------------------
// The terminal device.

// Reads one byte, waiting at most `timeout_ms` (-1: without limit).
// Returns the byte, or -1 on timeout, hang-up or error.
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
    return -1;  // 0: the terminal hung up
  }
}

// The controlling terminal, opened on the first wait and kept open until the
// process exits, which closes it.  -1 when the process has no terminal.
int console_input_device() {
  static int device = -1;
  if (device < 0) {
    int fd;
    do {
      // O_NOCTTY: a process without a terminal must not acquire one here.
      fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    device = fd;
  }
  return device;
}

// Saves the terminal's mode in `saved` and sets the mode for one key: bytes
// handed over as they arrive, one at a time (no line input); nothing echoed;
// Ctrl+C, Ctrl+Z, Ctrl+\ and a break arrive as bytes instead of signals;
// Ctrl+S and Ctrl+Q as bytes instead of flow control; Enter as CR (13), not
// turned into LF; all eight bits kept.  Output processing is left alone.
bool enable_key_mode(int fd, struct termios& saved) {
  if (::tcgetattr(fd, &saved) != 0) return false;
  struct termios key_mode = saved;
  key_mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  key_mode.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  key_mode.c_cc[VMIN] = 1;
  key_mode.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: a key typed ahead must stay queued and end the
  // wait at once.  (Leaving line input makes a half-typed line readable.)
  int r;
  do {
    r = ::tcsetattr(fd, TCSANOW, &key_mode);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Puts back the mode saved by enable_key_mode.  TCSANOW again: whatever was
// typed after the key stays for the next reader of the terminal.
void disable_key_mode(int fd, const struct termios& saved) {
  while (::tcsetattr(fd, TCSANOW, &saved) != 0 && errno == EINTR) {
  }
}

}  // namespace

int decode_terminal_key(const terminal_byte_source& next_byte) {
  for (;;) {
    int c = next_byte(-1);
    if (c < 0) return -1;
    int key = c == 27 ? escape_key(next_byte) : character_key(c, next_byte);
    if (key != no_key) return key;
  }
}

int read_console_key() {
  int fd = console_input_device();
  if (fd < 0) return -1;
  struct termios saved;
  if (!enable_key_mode(fd, saved)) return -1;
  int key = decode_terminal_key([fd](int timeout_ms) { return read_byte(fd, timeout_ms); });
  disable_key_mode(fd, saved);
  return key;
}

}  // namespace ondrel
