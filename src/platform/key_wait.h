// One key press read straight from the console, without echo: the final wait
// of a run.
#pragma once

namespace ondrel {

// Opens the console's input device on first use (kept open until the process
// exits), switches off line input, echo and control-key processing for the
// wait without discarding keys already typed, reads one key press and
// restores the previous mode.  Returns the character code (1 to 255), 0 or
// 224 for a key that only has an extended code (function, arrow and
// navigation keys), or -1 at once when there is no console to read.
int read_console_key();

}  // namespace ondrel
