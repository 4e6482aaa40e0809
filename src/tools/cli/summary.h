// What a command wrote, told in one line when it succeeds, the same shape
// for every command:
//   srs: 40 rows to srs.txt; maximax 16.52 G at 70.71 Hz (primary positive); ...
// the command, what it wrote and where (and the picture of --plot), then
// the figures that matter, each after "; ".  Nothing with --quiet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/cli/args.h"

namespace ondrel::tools {

// Prints "COMMAND: WRITTEN to OUTPUT[ and PICTURE]; FACT; FACT" for the
// command `line` ran, OUTPUT its -o and PICTURE its --plot: on standard
// output, or on standard error where an output went to standard output
// itself (-o /dev/stdout), so that the summary never runs into a table.
// Nothing with --quiet.
void print_summary(const command_line& line, const std::string& written,
                   const std::vector<std::string>& facts);
// The same with OUTPUT `output`: one of the outputs a -o with {channel}
// names, rather than the pattern.
void print_summary(const command_line& line, const std::string& written,
                   const std::vector<std::string>& facts, const std::string& output);

// Prints "COMMAND: TEXT" where print_summary would: on standard error when
// one of `outputs` is standard output, so that it never runs into a table
// or a picture.  Nothing with --quiet.
void print_line(const command_line& line, const std::string& text,
                const std::vector<std::string>& outputs);

// "1 row", "40 rows"; "1 window", "3 windows": a count and its noun.
std::string count_of(std::size_t count, const char* one, const char* many);

// The history a command read, for its summary: "pulse.txt column 2
// (accel_g)", "record.wav channel 1 of 2".
std::string history_read(const std::string& name, const std::string& part);

}  // namespace ondrel::tools
