// The `plot` subcommand, and the --plot option of the other commands.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/files/atomic_output.h"
#include "tools/plots/plot.h"

namespace ondrel::tools {

// The `plot` subcommand: plot spectrum|history|srs FILE... -o PICTURE.
int plot_command(const std::vector<std::string>& args);

// The --plot FILE option of transform, inverse and srs, checked before they
// read or write anything: gnuplot is on the PATH, the name ends in .png or
// .svg, and it is none of `files` (the command's input and output, with
// their roles for the message).  The picture is added to `outputs`, where
// the plot functions stage it.  An empty request when the option is not
// given.
plot_request plot_option(const command_line& line, const std::vector<file_role>& files,
                         output_set& outputs);

// What a command that reads one file and writes a table starts with: the
// one input operand, the -o output added to `outputs`, and the --plot
// picture (an empty request without it), none of them the same file.
plot_request table_and_picture(const command_line& line, std::string& input, std::string& output,
                               output_set& outputs);

}  // namespace ondrel::tools
