// The file dialog and the parameter dialog: everything a run needs is asked
// for before any data is read.  Answers are tokens of standard input.
#pragma once

#include "platform/streams.h"
#include "platform/token_scanner.h"
#include "shared/shared.h"

namespace ondrel {

enum class file_dialog_outcome {
  opened,          // both files open, the response file created or emptied
  input_failed,    // the input file could not be opened; nothing more asked
  output_failed,   // the response file could not be created
  same_file,       // the output names the input file; nothing was emptied
};

// Prints the instructions, asks for both names and opens both files into
// `files`.  On a failure it prints the failure's message and returns at once.
file_dialog_outcome file_dialog(text_output& console, token_scanner& answers, run_files& files);

// Asks for the natural frequency, the damping format and the damping value
// and stores them in `parameters` (a Q answer turned into the ratio 1/(2Q)).
// An answer that is not a number stores nothing: its value is zero.
void parameter_dialog(text_output& console, token_scanner& answers,
                      system_parameters& parameters);

// The run's steps on the shared state.  open_files ends the process with
// status 1 (after the closing message and a key wait) when it cannot open
// both files.
void open_files();
void enter_parameters();

}  // namespace ondrel
