// What the subcommands share on their command lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/cli/args.h"
#include "tools/files/history_source.h"

namespace ondrel::tools {

// Prints `help` and returns true when the command line asks for it.
bool wants_help(const command_line& line, const char* help);
// The same, `more` printed after `help`.
bool wants_help(const command_line& line, const char* help, const char* more);

// The one input operand and the -o output of a command, the two not the same
// file.
void in_and_out(const command_line& line, std::string& input, std::string& output);

// Workers by default: the processor count.
unsigned default_threads();

// The damping ratio from --q Q (default 10, as 1/(2Q), the way the response
// program turns a Q into a ratio) or --zeta Z, one of the two.
double damping_option(const command_line& line);

// The options of every command that reads a history (--column, --channel,
// --scale), to add to its list for parse_command_line, and their values.
std::vector<std::string_view> input_option_names();
history_options input_options(const command_line& line);
// input_option_names() after `options`.
std::vector<std::string_view> with_input_options(std::vector<std::string_view> options);
// The lines of a command's help that tell them.
extern const char* const input_options_help;

}  // namespace ondrel::tools
