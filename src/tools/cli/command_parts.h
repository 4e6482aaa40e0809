// What the subcommands share on their command lines.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/args.h"

namespace ondrel::tools {

// Prints `help` and returns true when the command line asks for it.
bool wants_help(const command_line& line, const char* help);

// A file of a command and what it is to the command, for messages: "the
// input", "the output (-o)", "the picture (--plot)".
struct file_role {
  std::string role;
  std::string name;
};

// A usage error when two of `files` name the same file (the same name, a
// link to it, another spelling of its path), naming the file and both roles;
// files of one role (the files to plot) may be the same.
void refuse_collisions(const std::string& command, const std::vector<file_role>& files);

// The one input operand and the -o output of a command: neither an empty
// name, and not the same file.
void in_and_out(const command_line& line, std::string& input, std::string& output);

// Workers by default: the processor count.
unsigned default_threads();

// The damping ratio from --q Q (default 10, as 1/(2Q), the way the response
// program turns a Q into a ratio) or --zeta Z, one of the two.
double damping_option(const command_line& line);

}  // namespace ondrel::tools
