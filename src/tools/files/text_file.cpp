#include "tools/files/text_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string read_file(const std::string& name) {
  struct stat st;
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
    bytes.resize(used + block);
    in.read(bytes.data() + used, block);
    bytes.resize(used + static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) throw file_error(name, 0, "cannot read to its end");
  return bytes;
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
  return !after_comma;
}

std::string header_value(std::string_view line, std::string_view key) {
  for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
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
  constexpr std::size_t shown = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < field.size() && i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (field.size() > shown) out += "...";
  return out + "'";
}

}  // namespace ondrel::tools
