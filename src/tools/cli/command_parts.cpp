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
  if (input.empty()) {
    usage_error(line.command, "the input file's name is empty: a file name is needed");
  }
  if (output.empty()) {
    usage_error(line.command, "-o '': the output file's name is empty: a file name is needed");
  }
  refuse_collisions(line.command, {{"the input", input}, {"the output (-o)", output}});
}

void refuse_collisions(const std::string& command, const std::vector<file_role>& files) {
  for (std::size_t j = 1; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      // Files of one role are inputs (plot a.txt a.txt): read twice, harmless.
      if (files[i].role == files[j].role || !same_file(files[i].name, files[j].name)) continue;
      const std::string same =
          files[i].name == files[j].name ? "" : " the same file as " + files[i].name + ",";
      usage_error(command, files[j].name + ":" + same + " given as both " + files[i].role +
                               " and " + files[j].role + ": each needs a file of its own");
    }
  }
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
