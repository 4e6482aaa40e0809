// Running gnuplot for the plotter: found on the PATH, started directly (no
// shell ever sees a file name or a title), its script and the data fed on its
// standard input, its picture taken from its standard output into a
// temporary file beside the target that is renamed over the target only once
// gnuplot has succeeded.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tools {

// The Debian package that brings a gnuplot with the pngcairo and svg
// terminals, for the message when gnuplot is missing.
inline constexpr const char* gnuplot_package = "gnuplot-nox";

// The first executable regular file called `program` in the folders of
// `path_variable` (colon-separated; an empty entry is the current folder),
// or "" when there is none.
std::string find_program_on_path(const std::string& program, std::string_view path_variable);

// gnuplot's path from the PATH of the environment; throws tool_error saying
// which package to install when it is missing.
std::string find_gnuplot();

// `text` as a single-quoted gnuplot string.  Within single quotes gnuplot
// substitutes nothing (no backquoted commands, no macros, no backslash
// escapes); a quote is doubled.  A line end would end the command, so
// control characters become '?', and so do bytes that are not UTF-8 (the
// SVG terminal copies the text into XML as it is).
std::string gnuplot_quote(std::string_view text);

// Runs `gnuplot` on `script` and makes `output` the picture it writes on its
// standard output: written to a temporary file beside `output` and renamed
// into place when gnuplot exits with status 0 and wrote something.  On any
// failure the temporary file is removed, `output` is as it was, and a
// tool_error carries gnuplot's first error line.  What gnuplot says on
// standard error when it succeeds (its warnings) is passed on.
void run_gnuplot(const std::string& gnuplot, const std::string& script, const std::string& output);

}  // namespace ondrel::tools
