/*
 * Reads text files whole or a block at a time, splits text into lines at LF, CR LF or a lone CR,
 * and cuts lines into fields. line_reader gives the same lines as for_each_line, either from
 * memory or from a file descriptor. For a descriptor it keeps a buffer whose unread bytes start at
 * begin_, and fill() compacts and grows that buffer. field_splitter fixes a file's separator
 * convention from the first line it sees, then keeps it for splitting, header names and numbers,
 * so it must see the header or first row first.
 */
#include "tools/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string read_file(const std::string& name) {
  struct stat st;
  // A failed stat is passed over here; opening the file then reports the error.
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw file_error(name, 0, "is a folder, not a file");
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) throw file_error(name, 0, std::string("cannot open: ") + std::strerror(errno));
  // In blocks: a pipe or a device has no size to ask for beforehand.
  std::string bytes;
  constexpr std::size_t block = 1 << 16;
  for (;;) {
    const std::size_t used = bytes.size();
    // Each pass grows the string by a block, reads into it and shrinks it back to what was read. A
    // short read at the end sets failbit and ends the loop, so afterwards only badbit counts as an
    // error.
    bytes.resize(used + block);
    in.read(bytes.data() + used, block);
    bytes.resize(used + static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) throw file_error(name, 0, "cannot read to its end");
  return bytes;
}

// In memory the reader is ended from the start, so fill() never touches a descriptor.
line_reader::line_reader(std::string_view text) : memory_(text), ended_(true) {}

line_reader::line_reader(int fd, std::string name, std::string start, std::size_t block)
    : fd_(fd), name_(std::move(name)), block_(block), buffer_(std::move(start)) {}

line_reader::~line_reader() {
  if (fd_ >= 0) ::close(fd_);
}

bool line_reader::fill() {
  if (ended_) return false;
  const std::size_t block = block_;
  // Bytes already given as lines are erased before growing, so the buffer holds the unread part
  // plus one block. This is also why a line from next() lasts only until the next call.
  if (begin_ > 0) {
    buffer_.erase(0, begin_);
    begin_ = 0;
  }
  const std::size_t used = buffer_.size();
  buffer_.resize(used + block);
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data() + used, block);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int error = errno;
    buffer_.resize(used);
    throw file_error(name_, 0, std::string("cannot read: ") + std::strerror(error));
  }
  buffer_.resize(used + static_cast<std::size_t>(got));
  if (got == 0) ended_ = true;
  return got > 0;
}

bool line_reader::next(std::string_view& line) {
  if (fd_ < 0) {
    // In memory: the text itself, as for_each_line takes it.
    if (!started_) {
      started_ = true;
      if (memory_.starts_with(byte_order_mark)) memory_.remove_prefix(byte_order_mark.size());
    }
    if (memory_.empty()) return false;
    take_line(memory_, line);
  } else {
    if (!started_) {
      // Blocks are read until at least three bytes are buffered or the file ends, so a byte-order
      // mark split across blocks is still seen.
      while (buffer_.size() < byte_order_mark.size() && fill()) {
      }
      started_ = true;
      if (std::string_view(buffer_).starts_with(byte_order_mark)) begin_ = byte_order_mark.size();
    }
    // The searched part is counted from begin_: fill() moves the unread
    // bytes to the start of the buffer.
    std::size_t end;
    std::size_t searched = 0;
    for (;;) {
      end = line_end(buffer_, begin_ + searched);
      // A CR as the last byte read may be the first half of a CR LF.
      if (end != std::string::npos && (end + 1 < buffer_.size() || buffer_[end] == '\n' || ended_)) break;
      // Only bytes without a line end count against max_line_bytes, so the reader throws once more
      // than 16 MiB are buffered with no end in them.
      if (end == std::string::npos && buffer_.size() - begin_ > max_line_bytes) {
        throw file_error(name_, number_ + 1, "a line of more than 16 MiB: not a text file of rows");
      }
      searched = (end == std::string::npos ? buffer_.size() : end) - begin_;
      // At the end of the file the last line may lack a line end; end stays npos and the line runs
      // to the buffer's end.
      if (!fill()) {
        end = line_end(buffer_, begin_ + searched);
        break;
      }
    }
    // An emptied buffer at the end means no more lines: text ending in a line end gives no empty
    // last line, just as for_each_line gives none.
    if (begin_ == buffer_.size()) return false;
    const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
    line = std::string_view(buffer_).substr(begin_, stop - begin_);
    begin_ = end == std::string::npos ? buffer_.size() : after_line_end(buffer_, end);
  }
  ++number_;
  return true;
}

bool is_blank_or_comment(std::string_view line) {
  for (char c : line) {
    if (is_blank(c)) continue;
    return c == '#';
  }
  return true;
}

bool split_fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  bool after_comma = false;  // a comma since the last field: a field must follow
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    if (line[i] == ',') {
      // A comma before any field, or a second comma before the next field, makes an empty field:
      // "1,,2" fails at its second comma, while "1 , 2" gives two fields.
      if (fields.empty() || after_comma) return false;
      after_comma = true;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != ',') ++i;
    fields.push_back(line.substr(start, i - start));
    after_comma = false;
  }
  // A comma at the end of the line leaves after_comma set, so the split fails.
  return !after_comma;
}

namespace {

// A field with its blanks around taken off.
std::string_view trimmed(std::string_view field) {
  while (!field.empty() && is_blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && is_blank(field.back())) field.remove_suffix(1);
  return field;
}

// Cuts `line` at every `separator`, each field trimmed; false for an empty
// field.
bool split_at(std::string_view line, char separator, std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    const std::size_t at = line.find(separator);
    const std::string_view field = trimmed(line.substr(0, at));
    if (field.empty()) return false;
    fields.push_back(field);
    if (at == std::string_view::npos) return true;
    line.remove_prefix(at + 1);
  }
}

}  // namespace

bool field_splitter::split(std::string_view line, std::vector<std::string_view>& fields) {
  if (mode_ == mode::unknown) {
    // The first line given fixes the mode for the whole file; a ';' anywhere in that line picks
    // semicolons.
    mode_ = line.find(';') != std::string_view::npos ? mode::semicolons : mode::ordinary;
  }
  return mode_ == mode::semicolons ? split_at(line, ';', fields) : split_fields(line, fields);
}

std::vector<std::string> field_splitter::names(std::string_view line) {
  std::vector<std::string_view> fields;
  if (mode_ == mode::unknown) {
    mode_ = line.find(';') != std::string_view::npos ? mode::semicolons : mode::ordinary;
  }
  // Outside semicolon files, a comma anywhere in the header makes commas the separator, so that
  // names may hold blanks.
  const char separator =
      mode_ == mode::semicolons ? ';' : line.find(',') != std::string_view::npos ? ',' : ' ';
  if (separator == ' ') {
    split_fields(line, fields);
  } else {
    // Empty names are kept as such: only the names' places matter here.
    fields.clear();
    for (;;) {
      const std::size_t at = line.find(separator);
      fields.push_back(trimmed(line.substr(0, at)));
      if (at == std::string_view::npos) break;
      line.remove_prefix(at + 1);
    }
  }
  std::vector<std::string> names;
  for (std::string_view f : fields) {
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    names.emplace_back(f);
  }
  return names;
}

bool field_splitter::number_text(std::string_view field, std::string& buffer,
                                 std::string_view& out) const {
  if (mode_ != mode::semicolons) {
    out = field;
    return true;
  }
  // In semicolon mode a point is refused outright. The decimal comma becomes a point in `buffer`'s
  // copy, so `out` is valid only while `buffer` lives: "1,25" gives "1.25".
  if (field.find('.') != std::string_view::npos) return false;
  const std::size_t comma = field.find(',');
  if (comma == std::string_view::npos) {
    out = field;
    return true;
  }
  buffer.assign(field);
  buffer[comma] = '.';
  out = buffer;
  return true;
}

bool field_splitter::number(std::string_view field, double& out) const {
  std::string buffer;
  std::string_view text;
  return number_text(field, buffer, text) && parse_double(text, out);
}

bool field_splitter::number(std::string_view field, float& out) const {
  std::string buffer;
  std::string_view text;
  return number_text(field, buffer, text) && parse_float(text, out);
}

std::string field_splitter::not_a_number(std::string_view field) const {
  return quoted(field) + (mode_ == mode::semicolons
                              ? " is not a number (';' between columns, decimal comma ',')"
                              : " is not a number (blanks, tabs or one comma between columns, "
                                "decimal point '.')");
}

const char* field_splitter::separators() const {
  return mode_ == mode::semicolons ? "';'" : "blanks, tabs or one comma";
}

std::string header_value(std::string_view line, std::string_view key) {
  for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
    // A match counts only at the line's start or after a blank, comma or '#'; otherwise the search
    // moves one byte on.
    if (at > 0 && !is_blank(line[at - 1]) && line[at - 1] != ',' && line[at - 1] != '#') continue;
    std::string_view rest = line.substr(at + key.size());
    rest = rest.substr(0, rest.find(','));
    while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    return std::string(rest);
  }
  return "";
}

std::string quoted(std::string_view field) {
  // At most 40 characters shown, a byte written as \xHH counting for four.
  constexpr std::size_t shown = 40;
  std::string out = "'";
  std::size_t i = 0;
  for (; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    const bool plain = c >= 0x20 && c < 0x7F;
    // The minus one leaves out the opening quote; a \xHH escape costs four characters, so the
    // field stops before its shown part would pass 40.
    if (out.size() - 1 + (plain ? 1 : 4) > shown) break;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (i < field.size()) out += "...";
  return out + "'";
}

}  // namespace ondrel::tools
