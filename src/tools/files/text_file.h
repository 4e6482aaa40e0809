// Reading the companion's text files: the whole file at once, or a block at
// a time; line by line (LF, CR LF or CR alone) with each line's number, a
// UTF-8 byte-order mark at the start passed over; and a line cut into fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ondrel::tools {

// The bytes of the file ("-": standard input, to its end); a tool_error
// naming it when it cannot be read.
std::string read_file(const std::string& name);

// What spreadsheet programs put at the start of a UTF-8 text.
inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Where the line starting at `from` ends: the first LF or CR from there, or
// npos.  A CR alone ends a line too: files saved by older Mac programs (and
// some loggers) end every line so, and read as one line they would be one
// long row of numbers run together.
inline std::size_t line_end(std::string_view text, std::size_t from) {
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen bytes at a time, passed over while none is a control byte
  // (LF and CR are both below 14; a row's numbers and spaces are not).
  const __m128i thirteen = _mm_set1_epi8('\r');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes)) != 0) break;
  }
#endif
  for (; i < text.size(); ++i) {
    // Both are below 14: one comparison passes over nearly every byte.
    if (static_cast<unsigned char>(text[i]) <= '\r' && (text[i] == '\n' || text[i] == '\r')) return i;
  }
  return std::string_view::npos;
}

// Where the next line starts after a line end at `end` (CR LF is one end).
inline std::size_t after_line_end(std::string_view text, std::size_t end) {
  return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
}

// Takes the first line off `text` (which must not be empty) into `line`,
// without its line end.
inline void take_line(std::string_view& text, std::string_view& line) {
  const std::size_t end = line_end(text, 0);
  line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : after_line_end(text, end));
}

// Calls `each(line_number, line)` for every line, numbered from 1, without
// its line end (LF, CR LF or CR).
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  long number = 0;
  std::string_view line;
  while (!text.empty()) {
    take_line(text, line);
    each(++number, line);
  }
}

// The lines of a text in memory, or of a file read a block at a time so that
// a file of any length is never held whole: the same lines, numbers and
// byte-order mark rule as for_each_line.  A line may be up to
// max_line_bytes long (a file without line ends is not read whole either).
class line_reader {
 public:
  static constexpr std::size_t max_line_bytes = std::size_t{16} << 20;

  explicit line_reader(std::string_view text);
  // Reads the open file descriptor `fd` (closed by the reader), named
  // `name` in messages, `block` bytes at a time; `start` holds bytes
  // already read from it.
  line_reader(int fd, std::string name, std::string start, std::size_t block = std::size_t{1} << 16);
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line, valid until the next call; false at the end.
  bool next(std::string_view& line);
  // The number of the line `next` gave last, from 1.
  long number() const { return number_; }

 private:
  // Reads another block onto the buffer; false at the end of the file.
  bool fill();

  int fd_ = -1;
  std::string name_;
  std::size_t block_ = 0;
  std::string buffer_;       // the file's bytes not yet given as lines
  std::size_t begin_ = 0;    // where they start in buffer_
  std::string_view memory_;  // the text in memory, when there is no file
  bool ended_ = false;       // the file has no more bytes
  bool started_ = false;     // the byte-order mark is seen to
  long number_ = 0;
};

// True for a line of blanks only, or one whose first non-blank is '#'.
bool is_blank_or_comment(std::string_view line);

// How the lines of one file are cut into fields and their numbers read.
// Either blanks and tabs or one comma (with blanks around it if any) between
// fields, and a point as the decimal mark; or, for a file whose first line
// cut (its header or first row) holds a ';', a semicolon between fields and
// a comma as the decimal mark (0,000;1,25), as spreadsheet programs write
// in many countries.  There a point is refused: 1.234 may mean 1234.
class field_splitter {
 public:
  // Cuts `line` into `fields`.  False for an empty field: two separators
  // together, or one at the start or end of the line.
  bool split(std::string_view line, std::vector<std::string_view>& fields);
  // The names of a header line: cut as `split` does, except that a name may
  // hold blanks when the file's separator is a comma or semicolon
  // ("time (s),accel (G)"); double quotes around a name are taken off.
  std::vector<std::string> names(std::string_view line);

  // The field as a number, with the file's decimal mark.
  bool number(std::string_view field, double& out) const;
  bool number(std::string_view field, float& out) const;
  // The field in the syntax parse_double reads (a decimal comma made a
  // point); false when it has the other decimal mark.
  bool number_text(std::string_view field, std::string& buffer, std::string_view& out) const;

  // "'x' is not a number (blanks, tabs or one comma between columns, decimal
  // point '.')": the field, and what the file's separators led us to expect.
  std::string not_a_number(std::string_view field) const;
  // "blanks, tabs or one comma" or "';'", for the message of an empty field.
  const char* separators() const;
  bool semicolons() const { return mode_ == mode::semicolons; }

 private:
  enum class mode { unknown, ordinary, semicolons };
  mode mode_ = mode::unknown;
};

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
// as \xHH, and a field cut with "..." after 40 characters shown, so that
// the message stays one readable line whatever the file holds.
std::string quoted(std::string_view field);

}  // namespace ondrel::tools
