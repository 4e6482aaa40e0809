// Output files written whole or not at all: the text goes to a temporary
// file in the target's folder, which is renamed over the target only once it
// is complete and on disk.  A failure, or an interrupted run, never leaves a
// partial file and never empties an existing one.
#pragma once

#include <string>
#include <string_view>

namespace ondrel::tools {

// Writes `text` to the file `name` atomically.  Throws tool_error naming the
// file when the folder cannot take the temporary file, a write fails, or the
// rename fails (the name is a folder, say); the temporary file is removed
// then, and `name` is as it was.
void write_file_atomically(const std::string& name, std::string_view text);

// Throws a usage error when `output` is the file `input` (the same name, a
// link to it or another spelling of its path): writing it would replace the
// data being read.
void refuse_same_file(const std::string& input, const std::string& output);

// A temporary file name in the folder of `name` that does not exist yet
// (for programs that write the file themselves, such as the plotter); the
// caller renames it into place or removes it.
std::string temporary_name_beside(const std::string& name);

// Renames a finished temporary file over `name`; throws tool_error and
// removes the temporary file when that fails.
void rename_into_place(const std::string& temporary, const std::string& name);

// The mode a newly created file gets: read and write for all, less the
// umask (the temporary files are made private by mkstemp, and are given
// this mode before they take the target's name).
unsigned created_file_mode();

}  // namespace ondrel::tools
