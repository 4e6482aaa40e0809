// The run from start to end, and its final key wait.
#pragma once

namespace ondrel {

// The whole program: banner, dialogs, reading and check, transfer function,
// response file, closing message and key wait.  Returns the exit status of a
// completed run (0); the failures end the process themselves with status 1.
int run_program();

// Waits for one key press on the console, without echo.  Returns its code
// (1 to 255, or 0 / 224 for keys with only an extended code), or -1 at once
// when there is no console to read.
int wait_for_key();

}  // namespace ondrel
