#include "tools/cli/command_parts.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/files/atomic_output.h"

namespace ondrel::tools {

bool wants_help(const command_line& line, const char* help) {
  if (line.help) std::fputs(help, stdout);
  return line.help;
}

// The one input operand and the -o output of a command.
void in_and_out(const command_line& line, std::string& input, std::string& output) {
  if (line.operands.size() != 1) {
    usage_error(line.command, line.operands.empty() ? "no input file given"
                                                     : "one input file only");
  }
  if (!line.has("-o")) usage_error(line.command, "no output file given (-o FILE)");
  input = line.operands[0];
  output = line.text("-o", "");
  refuse_same_file(input, output);
}

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

double damping_option(const command_line& line) {
  if (line.has("--q") && line.has("--zeta")) usage_error(line.command, "give --q or --zeta, not both");
  double damping_ratio;
  if (line.has("--zeta")) {
    damping_ratio = line.number("--zeta", 0.0);
    if (!(damping_ratio > 0.0 && damping_ratio < 1.0)) {
      usage_error(line.command, "--zeta must be above 0 and below 1");
    }
  } else {
    const double q = line.number("--q", 10.0);
    if (!(q > 0.5)) usage_error(line.command, "--q must be above 0.5 (a damping ratio below 1)");
    // As the response program turns a Q into a damping ratio.
    damping_ratio = 1.0 / (2.0 * q);
  }
  return damping_ratio;
}

}  // namespace ondrel::tools
