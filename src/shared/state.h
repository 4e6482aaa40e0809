// All of the run's global state, in one place.  The named operations of a run
// work on these; everything below them takes its data as arguments.
#pragma once

#include <string_view>

#include "shared/shared.h"

namespace ondrel {

class token_scanner;

namespace state {

// Static storage, zero at start, each filled once per run.
extern transform_table transform;
extern transfer_table transfer;
extern system_parameters parameters;
extern run_files files;

// Standard output: written out message by message on a terminal, otherwise
// held in a 4,096-byte buffer that is written when full and at exit.
text_output& console();
// Standard input, read as tokens for the dialog's answers.
token_scanner& answers();

}  // namespace state

// Writes out what standard output still holds and ends the process.
[[noreturn]] void end_process(int status);

// The ending of every failed run: prints `message` (empty when the step has
// already reported the failure), the closing message, waits for one key
// press and ends the process with status 1.
[[noreturn]] void fail_run(std::string_view message);

}  // namespace ondrel
