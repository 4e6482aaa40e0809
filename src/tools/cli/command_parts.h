// What the subcommands share on their command lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/analysis/rolling.h"
#include "tools/cli/args.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_source.h"

namespace ondrel::tools {

// Prints `help` and returns true when the command line asks for it.
bool wants_help(const command_line& line, const char* help);
// The same, `more` printed after `help`.
bool wants_help(const command_line& line, const char* help, const char* more);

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

// The options of every command that reads a history (--column, --channel,
// --scale), to add to its list for parse_command_line, and their values.
std::vector<std::string_view> input_option_names();
history_options input_options(const command_line& line);
// input_option_names() after `options`.
std::vector<std::string_view> with_input_options(std::vector<std::string_view> options);
// The outputs of a command that reads a history, one a channel of it: with
// one channel, `output` (already added to `outputs` unless it holds
// {channel}); with several, `output` must hold {channel}, replaced by each
// channel's name (history_source::channel_name), and each is added to
// `outputs` (none the input nor each other).
inline constexpr std::string_view channel_pattern = "{channel}";
std::vector<std::string> channel_outputs(const command_line& line, const std::string& output,
                                         const std::string& input, const history_source& source,
                                         output_set& outputs);
// On standard error, what the history's reading took from the file
// unasked (history_source::time_note), if anything.
void tell_time_base(const char* command, const history_source& source);
// The lines of a command's help that tell them.
extern const char* const input_options_help;

// A rolling spectrum's windows from --window SECONDS and --step SECONDS
// (default: the window) at `sample_rate`, each rounded to whole samples:
// a plan of length 0 (the whole record) without --window.  At most
// max_windows_open windows may overlap.
inline constexpr std::size_t max_windows_open = 64;
window_plan window_option(const command_line& line, double sample_rate);
// The time of window `index`'s first sample: one division of its sample
// number (2.1 s, not 3 * 0.7 = 2.0999999999999996 s).
inline double window_start_time(double start_time, std::size_t index, const window_plan& plan,
                                double sample_rate) {
  return start_time + static_cast<double>(index * plan.step) / sample_rate;
}

// On standard error, when windows were cut short by the record's end: how
// many, from when, and that they are left out of the map.
void report_dropped_windows(const char* command, std::size_t dropped, std::size_t first_sample,
                            std::size_t samples, double sample_rate, double start_time);

}  // namespace ondrel::tools
