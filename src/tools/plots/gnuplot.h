// Running gnuplot for the plotter: found on the PATH, started directly (no
// shell ever sees a file name or a title), its script and the data fed on its
// standard input, its picture read from its standard output through a pipe.
// gnuplot never writes a file itself: the picture's bytes go through the
// program's own checked writes (atomic_output.h), so a full disk is an error
// and never a truncated picture.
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

// Runs `gnuplot` on `script` and returns the picture it writes on its
// standard output.  When gnuplot fails or draws nothing, a tool_error naming
// `output` (the picture's name, for the message) says why in the user's
// terms: gnuplot's complaint without the line number of a script the user
// never saw.  What gnuplot says on standard error when it succeeds (its
// warnings) is passed on, cleaned the same way.  While it runs, an
// interrupted program ends it too (interrupts.h).
std::string run_gnuplot(const std::string& gnuplot, const std::string& script,
                        const std::string& output);

// gnuplot's complaint (all it said on standard error) as one line for the
// user: the line that says what is wrong, without gnuplot's echo of the
// command and its "line N:", the usual ones said in the user's terms.
std::string gnuplot_complaint(std::string_view said);

}  // namespace ondrel::tools
