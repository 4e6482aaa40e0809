/*
 * Helpers the subcommands share for reading their command lines: printing help, taking the input
 * and output names, refusing two roles that name one file, the default worker count, the damping
 * ratio, the history options, the per-channel output names and the rolling-window plan, plus notes
 * on standard error. The helpers that read a parsed command_line report a bad value through
 * usage_error under the command's name. The output helpers call refuse_collisions before any name
 * is added to the caller's output_set, so every name registered there has already been checked
 * against the others.
 */
#include "tools/cli/command_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "tools/files/atomic_output.h"
#include "tools/files/numbers.h"

namespace ondrel::tools {

// Returns line.help so a caller can print and return 0 in one test, as check does.
bool wants_help(const command_line& line, const char* help) {
  if (line.help) std::fputs(help, stdout);
  return line.help;
}

// The two texts are printed back to back with nothing between them, so `more` brings its own blank
// line (input_options_help begins with one).
bool wants_help(const command_line& line, const char* help, const char* more) {
  if (line.help) {
    std::fputs(help, stdout);
    std::fputs(more, stdout);
  }
  return line.help;
}

// The one input operand and the -o output of a command.
void in_and_out(const command_line& line, std::string& input, std::string& output) {
  // The checks run in a fixed order: operand count, then whether -o is present, then empty names,
  // then collisions, so the first message names the earliest problem.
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
  // The input and the output have different roles, so a link to the input or another spelling of
  // its path given as -o is refused here.
  refuse_collisions(line.command, {{"the input", input}, {"the output (-o)", output}});
}

// Every pair is compared once (i < j): with n files that is n(n-1)/2 tests, and the message names
// the later file with the earlier one's role first, e.g. ./a.txt after a.txt gives "./a.txt: the
// same file as a.txt, given as both the input and the output (-o)".
void refuse_collisions(const std::string& command, const std::vector<file_role>& files) {
  for (std::size_t j = 1; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      // Files of one role are inputs (plot a.txt a.txt): read twice, harmless.
      if (files[i].role == files[j].role || !same_file(files[i].name, files[j].name)) continue;
      // The "the same file as" clause is left out when the two names are spelled alike.
      const std::string same =
          files[i].name == files[j].name ? "" : " the same file as " + files[i].name + ",";
      usage_error(command, files[j].name + ":" + same + " given as both " + files[i].role +
                               " and " + files[j].role + ": each needs a file of its own");
    }
  }
}

// hardware_concurrency() is allowed to return 0 when the count is unknown; the max keeps at least
// one worker.
unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

double damping_option(const command_line& line) {
  // Both options name the damping, so they are refused together rather than one silently winning.
  if (line.has("--q") && line.has("--zeta")) usage_error(line.command, "give --q or --zeta, not both");
  double damping_ratio;
  if (line.has("--zeta")) {
    damping_ratio = line.number("--zeta", 0.0);
    // Written as a negated test so that a NaN fails it too; the range is open at both ends.
    if (!(damping_ratio > 0.0 && damping_ratio < 1.0)) {
      usage_error(line.command, "--zeta must be above 0 and below 1");
    }
  } else {
    // Without either option Q is 10, giving a damping ratio of 1 / 20 = 0.05.
    const double q = line.number("--q", 10.0);
    // Q above 0.5 keeps the ratio 1/(2Q) below 1; Q = 0.5 itself would give exactly 1 and is
    // refused.
    if (!(q > 0.5)) usage_error(line.command, "--q must be above 0.5 (a damping ratio below 1)");
    // As the response program turns a Q into a damping ratio.
    damping_ratio = 1.0 / (2.0 * q);
  }
  return damping_ratio;
}

std::vector<std::string_view> input_option_names() {
  // The same names serve two places: parse_command_line's list (through with_input_options) and
  // input_options below.
  return {"--column", "--channel", "--scale", "--rate", "--time-unit"};
}

std::vector<std::string_view> with_input_options(std::vector<std::string_view> options) {
  // The command's own options come first, the history options after them.
  for (std::string_view name : input_option_names()) options.push_back(name);
  return options;
}

const char* const input_options_help =
    "\nHISTORY is a text of rows or a WAV file, told apart by its first bytes; -\n"
    "is standard input (a file named - is ./-), read once, in bounded memory:\n"
    "  text     time (s) in the first column, acceleration (G) in the second or\n"
    "           --column; columns separated by blanks, tabs or one comma, or by\n"
    "           ';' with decimal commas (0,000;1,25); '#' lines and one header\n"
    "           line are skipped.  The time step must be uniform (within 0.1 %),\n"
    "           checked on the times' digits: timestamps since 1970 will do.\n"
    "           Lines end in LF, CR LF or CR.\n"
    "  WAV      PCM 8, 16, 24 or 32-bit integers, 32 or 64-bit floats, A-law or\n"
    "           mu-law; the file's sample rate, time from 0.\n"
    "--column N|NAME  the text's acceleration column: its number (the time is 1;\n"
    "           default 2) or its name in the header line.  Where a name is a\n"
    "           number too, say which: '#N' is always the number, '=NAME' always\n"
    "           the name (--column 2 with the header time,3,2 is refused); quote\n"
    "           the '#' in a shell: --column '#2'.  --column all (every column\n"
    "           but the time) or a list (ax,az or 2,4; '#N' and '=NAME' in it too)\n"
    "           reads the file once and writes one output a column, each whole or\n"
    "           none, named by -o with {channel} in it for the column's name in\n"
    "           the header, or its number without one (-o 'srs_{channel}.txt')\n"
    "--rate HZ        the sample rate of a text without a time column: every\n"
    "           column is then a column of values, --column 1 the first (the\n"
    "           default); a first column named as a time (below) is checked\n"
    "           against HZ, an error naming both if they differ by more than 0.1 %\n"
    "--time-unit U    the time column's unit: s (default), ms, us or ns.  A\n"
    "           header naming the first column a time with its unit, as\n"
    "           'time (ms)', 't_ms', 'Time [us]' or 'ns', is read in that unit\n"
    "           without the option (and said so on standard error)\n"
    "--channel N      the WAV file's channel, from 1 (needed when it has more\n"
    "           than one); --channel all or a list (1,3) reads the file once\n"
    "           and writes one output a channel, each whole or none, named by\n"
    "           -o with {channel} in it for the channel's number\n"
    "           (-o 'srs_{channel}.txt'); the channels share the workers\n"
    "--scale S        G for a value of 1.0 as read (default 1); a WAV file's\n"
    "           integers are read as fractions of full scale (32767 is 0.99997)\n";

std::vector<std::string> channel_outputs(const command_line& line, const std::string& output,
                                         const std::string& input, const history_source& source,
                                         output_set& outputs) {
  const std::size_t channels = source.channels();
  const std::size_t at = output.find(channel_pattern);
  // Without {channel} in -o the name is only usable for a single channel, and it is returned
  // without being added, since the caller adds it with its other outputs.
  if (at == std::string::npos) {
    if (channels > 1) {
      usage_error(line.command, std::to_string(channels) + " " + source.channel_word() +
                                    "s and one output: name them with " +
                                    std::string(channel_pattern) + " in -o (-o 'srs_" +
                                    std::string(channel_pattern) + ".txt')");
    }
    return {output};  // added with the command's other outputs
  }
  std::vector<std::string> names;
  // The input goes first so a substituted name that turns out to be the input is refused like any
  // two outputs that coincide.
  std::vector<file_role> roles{{"the input", input}};
  for (std::size_t c = 0; c < channels; ++c) {
    std::string name = output;
    // find starts from the beginning each time, so every {channel} in the name is replaced, e.g.
    // '{channel}/srs_{channel}.txt' with channel ax gives 'ax/srs_ax.txt'.
    for (std::size_t p; (p = name.find(channel_pattern)) != std::string::npos;) {
      name.replace(p, channel_pattern.size(), source.channel_name(c));
    }
    roles.push_back({std::string("the output of ") + source.channel_word() + " " + source.channel_name(c), name});
    names.push_back(name);
  }
  refuse_collisions(line.command, roles);
  for (const std::string& name : names) outputs.add(name);
  return names;
}

void tell_time_base(const char* command, const history_source& source) {
  const std::string note = source.time_note();
  // Silent unless the history's reading took something from the file unasked.
  if (!note.empty()) std::fprintf(stderr, "ondrel-tools %s: %s: %s\n", command, source.name().c_str(), note.c_str());
}

window_plan window_option(const command_line& line, double sample_rate) {
  window_plan plan;
  if (!line.has("--window")) {
    // --step without --window is refused rather than ignored, since it means nothing without a
    // window.
    if (line.has("--step")) usage_error(line.command, "--step is the step between windows: give --window too");
    return plan;
  }
  const auto samples_of = [&](const char* option, double seconds) {
    if (!(seconds > 0.0)) usage_error(line.command, std::string(option) + " must be above 0 s");
    // Counted in samples: past 1e15 of them the count is no longer exact.
    if (!(seconds * sample_rate < 1e15)) {
      usage_error(line.command, std::string(option) + " " + significant(seconds, 6) +
                                    " s is too large: at most 1e15 samples (" +
                                    significant(1e15 / sample_rate, 6) + " s at " +
                                    significant(sample_rate, 9) + " Hz)");
    }
    // Rounded to the nearest sample: --window 0.5 at 1000 Hz is 500 samples, and a --step of
    // 0.0004 s there rounds to 0 and is refused below.
    return static_cast<std::size_t>(std::llround(seconds * sample_rate));
  };
  const double window = line.number("--window", 0.0);
  plan.length = samples_of("--window", window);
  // The step defaults to the window's seconds, so windows follow each other without overlap unless
  // --step is given.
  plan.step = samples_of("--step", line.number("--step", window));
  if (plan.length < 2) {
    usage_error(line.command, "--window " + significant(window, 6) + " s is fewer than 2 samples at " +
                                  significant(sample_rate, 9) + " Hz");
  }
  if (plan.step < 1) {
    usage_error(line.command, "--step is below one sample at " + significant(sample_rate, 9) + " Hz");
  }
  // The limit is on windows in play at once; the message puts it as the smallest step, window / 64
  // s.
  if (windows_open(plan) > max_windows_open) {
    usage_error(line.command, "--step " + significant(line.number("--step", window), 6) +
                                  " s: at most 64 windows may overlap, so the step is at least "
                                  "the window / 64 (" + significant(window / 64.0, 6) + " s)");
  }
  return plan;
}

void report_dropped_windows(const char* command, std::size_t dropped, std::size_t first_sample,
                            std::size_t samples, double sample_rate, double start_time) {
  if (dropped == 0) return;
  // Times are start_time plus a sample number over the rate, the first dropped window's first
  // sample and the record's last one (samples - 1).
  std::fprintf(stderr,
               "ondrel-tools %s: %zu %s from %s s on %s cut short by the record's end "
               "(its last sample at %s s): left out of the map\n",
               command, dropped, dropped == 1 ? "window" : "windows",
               shortest(start_time + static_cast<double>(first_sample) / sample_rate).c_str(),
               dropped == 1 ? "is" : "are",
               shortest(start_time + static_cast<double>(samples - 1) / sample_rate).c_str());
}

history_options input_options(const command_line& line) {
  history_options options;
  if (line.has("--column")) {
    // N is a number, NAME a name from the header; '#N' is always the
    // number and '=NAME' always the name, for a header whose names are
    // numbers (or begin with '#' or '=').  'all' or a comma list asks for
    // several columns, each item read as one column is.
    const std::string text = line.text("--column", "");
    // Digits only: a sign, a point or blanks make the text a name.
    const auto is_number = [](const std::string& t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    const auto choice_of = [&](const std::string& column) {
      history_options::column_choice choice;
      const bool marked = column.starts_with('#');
      if (column.starts_with('=')) {
        choice.name = column.substr(1);
        if (choice.name.empty()) usage_error(line.command, "--column '=': a name is needed after '='");
      } else if (is_number(column) || marked) {
        const std::string digits = marked ? column.substr(1) : column;
        // Nine digits at most keep std::stol within the range of a long; '#' alone leaves no
        // digits and is refused.
        const bool whole = is_number(digits) && digits.size() <= 9;
        const long n = whole ? std::stol(digits) : 0;
        if (!whole || n < 1 || n > 1000000) {
          usage_error(line.command, "--column '" + column + "': " + (marked ? "after '#' " : "") +
                                        "a column number from 2 to 1000000");
        }
        // Column 1 is the time column unless --rate says the text has none.
        if (n == 1 && !line.has("--rate")) {
          usage_error(line.command, "--column " + column + " is the time; the acceleration is 2 or after "
                                    "(values without times: --rate HZ, and --column 1 is the first)");
        }
        choice.number = n;
        choice.marked = marked;
      } else if (column.empty()) {
        usage_error(line.command, text.find(',') == std::string::npos
                                      ? "--column needs a number or a name from the header line"
                                      : "--column '" + text + "': an empty item in the list");
      } else {
        choice.name = column;
      }
      return choice;
    };
    if (text == "all") {
      options.all_columns = true;
    } else if (text.find(',') != std::string::npos) {
      // Names hold no comma: a header's fields are cut at commas.
      for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        options.column_list.push_back(choice_of(item));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else {
      const history_options::column_choice choice = choice_of(text);
      options.column = choice.number;
      options.column_name = choice.name;
      options.column_marked = choice.marked;
    }
  }
  if (line.has("--channel")) {
    // N, a list N,M,... or all: several channels read at once.
    const std::string text = line.text("--channel", "");
    if (text == "all") {
      options.all_channels = true;
    } else if (text.find(',') != std::string::npos) {
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // Five digits at most before std::stol; a non-number or empty item becomes 0 and fails the
        // range test.
        const bool digits = !item.empty() && item.size() <= 5 && item.find_first_not_of("0123456789") == std::string::npos;
        const long n = digits ? std::stol(item) : 0;
        if (n < 1 || n > 65535) {
          usage_error(line.command, "--channel '" + text + "': a channel number from 1 to 65535, a list of "
                                    "them (1,3) or all");
        }
        // A channel named twice in the list is refused, so each listed channel gets one output.
        if (std::find(options.channel_list.begin(), options.channel_list.end(), n) != options.channel_list.end()) {
          usage_error(line.command, "--channel '" + text + "': channel " + item + " is given twice");
        }
        options.channel_list.push_back(n);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else {
      // A single channel is taken as a whole number in the same 1 to 65535 range as a list item.
      options.channel = line.whole("--channel", 0, 1, 65535);
    }
  }
  if (line.has("--rate")) {
    options.rate = line.number("--rate", 0.0);
    // The negated test also turns away a NaN.
    if (!(options.rate > 0.0)) usage_error(line.command, "--rate must be above 0 Hz");
  }
  if (line.has("--time-unit")) {
    const std::string unit = line.text("--time-unit", "");
    const char* const names[] = {"s", "ms", "us", "ns"};
    // Each unit's power of ten: ms is -3, so 1500 in the time column reads as 1.5 s.
    const int powers[] = {0, -3, -6, -9};
    bool known = false;
    for (int i = 0; i < 4; ++i) {
      if (unit == names[i]) {
        options.time_power = powers[i];
        known = true;
      }
    }
    if (!known) usage_error(line.command, "--time-unit is s, ms, us or ns, not '" + unit + "'");
    // Recorded even for s, so a unit given as an option can be told apart from one the reading
    // took from a header.
    options.time_unit_given = true;
  }
  options.scale = line.number("--scale", 1.0);
  // Only 0 is refused; a negative scale is taken as given, which flips the sign of every value
  // read.
  if (!(options.scale != 0.0)) usage_error(line.command, "--scale must not be 0");
  return options;
}

}  // namespace ondrel::tools
