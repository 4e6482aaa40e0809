// The options that give the bands of a requirement in dB: --tolerance and
// --abort (check, and plot psd|srs --requirement), --allow and
// --grms-tolerance (check).
#pragma once

#include "tools/analysis/tolerance.h"
#include "tools/cli/args.h"

namespace ondrel::tools {

// A band "+U,-L" in dB (U >= 0 above the requirement, L <= 0 below it, the
// signs optional where they are these), or "X" for +X,-X; a usage error
// naming `option` for anything else.
db_band parse_db_band(const command_line& line, const std::string& option, const std::string& text);

// --tolerance (required), --abort (enclosing it) and, where the command
// takes them, --allow P (0 to 100 %) and --grms-tolerance (default
// +1.5,-1.5 dB).
tolerance_limits tolerance_options(const command_line& line);

// The lines of a command's help that tell --tolerance and --abort.
extern const char* const tolerance_options_help;

}  // namespace ondrel::tools
