/*
 * Turns a subcommand's arguments into a command_line and reads typed values back from it.
 * parse_command_line walks the arguments once. Anything not shaped like an option, and everything
 * after "--", is an operand. -h and --help set help. Names listed in flags store an empty value,
 * and names in options take a value after '=' or from the next argument. Each option or flag may
 * be given once. text, number and whole look a value up by its full name and fall back when it is
 * absent. Every rejection goes through usage_error, which throws tool_error.
 */
#include "tools/cli/args.h"

#include <algorithm>
#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

void usage_error(const std::string& command, const std::string& message) {
  throw tool_error(message + " (see ondrel-tools " + command + " --help)");
}

std::string command_line::text(const std::string& option, const std::string& fallback) const {
  const auto it = values.find(option);
  return it == values.end() ? fallback : it->second;
}

double command_line::number(const std::string& option, double fallback) const {
  const auto it = values.find(option);
  if (it == values.end()) return fallback;
  double value = 0.0;
  if (!parse_double(it->second, value) || !std::isfinite(value)) {
    usage_error(command, option + ": '" + it->second + "' is not a number");
  }
  return value;
}

long command_line::whole(const std::string& option, long fallback, long low, long high) const {
  const auto it = values.find(option);
  if (it == values.end()) return fallback;
  const std::string& t = it->second;
  // Only plain digits, at most nine of them, are accepted, so stol cannot overflow a long. Signs,
  // spaces and "1e3" are refused, and so is "-5" even where low is negative.
  const bool digits = !t.empty() && t.size() <= 9 &&
                      std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  // -1 only fills the refused case; the test below raises the message either way.
  const long value = digits ? std::stol(t) : -1;
  if (!digits || value < low || value > high) {
    usage_error(command, option + ": '" + t + "' is not a whole number from " +
                             std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

command_line parse_command_line(const std::string& command, const std::vector<std::string>& args,
                                const std::vector<std::string_view>& options,
                                const std::vector<std::string_view>& flags) {
  command_line line;
  line.command = command;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" (standard input) and any word not starting with '-' are operands.
    if (options_ended || a.size() < 2 || a[0] != '-') {
      line.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      options_ended = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      line.help = true;
      continue;
    }
    // For "--q=10" the name is "--q" and the value "10". Without '=', npos makes substr take the
    // whole argument as the name.
    const std::size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    // Flags are matched before options, so "--linear=1" gets the message that the flag takes no
    // value rather than "unknown option".
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      if (equals != std::string::npos) usage_error(command, name + " takes no value");
      if (line.values.count(name) != 0) usage_error(command, name + " is given twice");
      line.values[name] = "";
      continue;
    }
    if (std::find(options.begin(), options.end(), name) == options.end()) {
      usage_error(command, "unknown option " + name);
    }
    std::string value;
    if (equals != std::string::npos) {
      value = a.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      // "--column #2" unquoted: the shell takes the rest of the line for a comment.
      usage_error(command, name + " needs a value" +
                               (name == "--column" ? std::string(" (quote a column number's '#': --column '#2')") : ""));
    }
    // The repeat is detected only after the value is read, so "--q 1 --q 2" fails on the second.
    if (line.values.count(name) != 0) usage_error(command, name + " is given twice");
    line.values[name] = value;
  }
  return line;
}

}  // namespace ondrel::tools
