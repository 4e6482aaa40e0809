// Reading the companion's text files: the whole file at once, then line by
// line (LF or CR LF) with each line's number, and a line cut into fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

// The bytes of the file; a tool_error naming it when it cannot be read.
std::string read_file(const std::string& name);

// Calls `each(line_number, line)` for every line, numbered from 1, without
// its line end (LF, or CR LF).
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  long number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(++number, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// True for a line of blanks only, or one whose first non-blank is '#'.
bool is_blank_or_comment(std::string_view line);

// The fields of a line: separated by blanks and tabs, or by one comma with
// blanks around it if any.  Returns false when two commas stand together
// (an empty field), or a comma begins or ends the line.
bool split_fields(std::string_view line, std::vector<std::string_view>& fields);

// The value a header line gives after `key` ("kind ", "Q = "): the text up
// to the next comma or the line's end, without blanks at either end; "" when
// the key is not there.  A key is found only where a word starts, so that
// "unit " is not found in "subunit ".
std::string header_value(std::string_view line, std::string_view key);

// A field as a message shows it, in quotes: bytes outside printable ASCII
// as \xHH, and a field of more than 40 characters cut with "...", so that
// the message stays one readable line whatever the file holds.
std::string quoted(std::string_view field);

}  // namespace ondrel::tools
