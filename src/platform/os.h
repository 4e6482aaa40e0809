// The operating-system calls the program needs, in one small interface, so
// that the rest of the code is the same on every platform.  One implementation
// per platform (os_posix.cpp, os_win32.cpp) is chosen at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel::os {

// A file descriptor on POSIX systems, a HANDLE on Windows.
using handle = std::intptr_t;
inline constexpr handle no_handle = -1;

handle standard_input();
handle standard_output();

// True when the handle is an interactive console or terminal.
bool is_terminal(handle h);

// Opens an existing file for reading its bytes as stored.  Fails (no_handle)
// for a missing file, an empty name, a directory or refused access.  Others
// may read and write the file meanwhile.
handle open_for_reading(const std::string& name);

// Creates the file, or empties it if it exists, for writing.  Fails
// (no_handle) when the folder is missing, the name is a directory or access
// is refused.
handle open_for_writing(const std::string& name);

// True when `name` exists and is the very file open as `h` (same device and
// file number, so links and other spellings of the path count too).
bool is_same_file(handle h, const std::string& name);

// Reads up to `size` bytes.  Returns the number read, 0 at end of file and
// -1 on an error.  Interrupted calls are retried.
long read_some(handle h, char* buffer, std::size_t size);

// Writes all bytes or reports failure.
bool write_all(handle h, const char* data, std::size_t size);

// Closes the handle; false when the close reports an error.
bool close_handle(handle h);

}  // namespace ondrel::os
