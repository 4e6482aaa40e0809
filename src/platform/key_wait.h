// One key press read straight from the console, without echo: the final wait
// of a run.
#pragma once

#if !defined(_WIN32)
#include <functional>
#endif

namespace ondrel {

// Opens the console's input device on first use (kept open until the process
// exits), switches off line input, echo and control-key processing for the
// wait without discarding keys already typed, reads one key press and
// restores the previous mode.  Returns the character code (1 to 255), 0 or
// 224 for a key that only has an extended code (function, arrow and
// navigation keys), or -1 at once when there is no console to read.
int read_console_key();

#if !defined(_WIN32)
// A terminal delivers keys as bytes, the special keys as escape sequences.
// The decoding is kept apart from the device so that any bytes can be fed to
// it.

// How long the rest of an escape sequence may take to arrive.  A terminal
// sends a sequence in one piece, so a pause this long after ESC means Escape
// was pressed by itself.
inline constexpr int escape_pause_ms = 100;

// Hands out the terminal's next byte (0..255), or -1 when none arrives within
// `timeout_ms` (-1: wait without limit) or the read fails.
using terminal_byte_source = std::function<int(int timeout_ms)>;

// Reads bytes until they make up one key press and returns its code as the
// console reports it: a character key its byte (the first byte of a
// multi-byte character, whose other bytes are consumed); Escape alone 27;
// the arrow, Insert, Delete, Home, End, Page Up and Page Down keys and F11
// and F12 224 (the navigation keys 0 with Alt held); F1 to F10 0.  The whole
// sequence of a special key is consumed.  Reports that are no key press
// (mouse, focus, paste markers) are skipped.  Returns -1 when the first read
// fails.
int decode_terminal_key(const terminal_byte_source& next_byte);
#endif

}  // namespace ondrel
