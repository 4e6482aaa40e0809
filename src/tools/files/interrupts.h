// What an interrupted run (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when a reader
// of an output goes away) leaves behind: no temporary file, and no gnuplot
// still running; the outputs as they were before.  The program then ends of
// the signal as it would have without these handlers, so that the shell sees
// the usual status (130 for ^C, 143 for kill, ...).
//
// The handler may run at any moment, on any thread: it only reads a fixed
// table (no allocation, no lock), unlinks the names in it, sends the child
// SIGTERM and re-raises the signal with its default action.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace ondrel::tools {

// Installs the handlers; main() calls it first.
void install_interrupt_cleanup();

// A temporary file for the handler to remove, until forget_temporary(slot).
// Returns the slot; throws tool_error when the path is longer than a path
// can be or the table is full (more outputs than any command has).
int remember_temporary(const char* path);
void forget_temporary(int slot);

// A child process for the handler to end (gnuplot), until forget_child().
void remember_child(pid_t pid);
void forget_child();

// Holds the signals above while in scope: the renames that put a command's
// outputs in place are done all together or, if a signal came first, not at
// all.  The signal is acted on when the scope ends.
class interrupts_held {
 public:
  interrupts_held();
  ~interrupts_held();
  interrupts_held(const interrupts_held&) = delete;
  interrupts_held& operator=(const interrupts_held&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace ondrel::tools
