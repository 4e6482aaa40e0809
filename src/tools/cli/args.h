// The companion's command line: a subcommand, then its operands and options
// in any order.  An option takes its value as the next argument or after
// '=' (--q 10, --q=10); "--" ends the options.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

struct command_line {
  std::string command;                        // for messages: "srs"
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // option name (with "--") -> value
  bool help = false;                          // -h or --help
  bool quiet = false;                         // --quiet: no summary on success

  bool has(const std::string& option) const { return values.count(option) != 0; }
  // The option's value, or `fallback` when not given.
  std::string text(const std::string& option, const std::string& fallback) const;
  // The option's value as a number; a usage error when it is not one.
  double number(const std::string& option, double fallback) const;
  // The option's value as a whole number in [low, high].
  long whole(const std::string& option, long fallback, long low, long high) const;
};

// Parses `args` (after the subcommand).  `options` are the names that take a
// value, "-o" among them where the command has one; `flags` the names that
// take none (has() tells whether they were given).  Unknown options, a
// missing value and a value given to a flag are usage errors (tool_error).
command_line parse_command_line(const std::string& command, const std::vector<std::string>& args,
                                const std::vector<std::string_view>& options,
                                const std::vector<std::string_view>& flags = {});

// A usage error: "MESSAGE (see ondrel-tools COMMAND --help)".
[[noreturn]] void usage_error(const std::string& command, const std::string& message);

}  // namespace ondrel::tools
