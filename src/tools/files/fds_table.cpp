#include "tools/files/fds_table.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr std::string_view lead = "# fatigue damage spectrum: method ";

// The fields of a line split at blanks and tabs.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The text between `key` and `end` in `line`, from `from` on; advances `from`.
bool between(std::string_view line, std::size_t& from, std::string_view key, std::string_view end,
             std::string_view& out) {
  const std::size_t at = line.find(key, from);
  if (at == std::string_view::npos) return false;
  const std::size_t start = at + key.size();
  const std::size_t stop = end.empty() ? line.size() : line.find(end, start);
  if (stop == std::string_view::npos) return false;
  out = line.substr(start, stop - start);
  from = stop;
  return true;
}

}  // namespace

std::string fds_text(const fds_table& t) {
  std::string out = std::string(lead) + t.method + ", kind " + kind_name(t.kind) + " (" + t.unit + "), Q = " +
                    shortest(t.q) + " (zeta = " + shortest(t.zeta) + "), duration = " + shortest(t.duration) +
                    " s, C = " + shortest(t.c) + ", b =";
  for (const double b : t.slopes) out += " " + shortest(b);
  out += "\n# natural_frequency_hz";
  for (const double b : t.slopes) out += " damage_b" + shortest(b);
  out += "\n";
  for (std::size_t i = 0; i < t.frequency.size(); ++i) {
    out += shortest(t.frequency[i]);
    for (const double d : t.damage[i]) out += " " + shortest(d);
    out += "\n";
  }
  return out;
}

fds_table parse_fds_table(std::string_view text, const std::string& name) {
  fds_table t;
  std::size_t pos = 0;
  long line_number = 0;
  bool header = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!header) {
      // The first line: everything the damage needs to be read.
      std::size_t from = 0;
      std::string_view method, kind, unit, q, zeta, duration, c, slopes;
      const bool ok = line.substr(0, lead.size()) == lead && between(line, from, "method ", ",", method) &&
                      between(line, from, "kind ", " (", kind) && between(line, from, "(", "),", unit) &&
                      between(line, from, "Q = ", " (", q) && between(line, from, "zeta = ", "),", zeta) &&
                      between(line, from, "duration = ", " s,", duration) && between(line, from, "C = ", ",", c) &&
                      between(line, from, "b =", "", slopes);
      if (!ok) throw file_error(name, line_number, "not the first line of an fds table ('" + std::string(lead) + "...')");
      t.method = std::string(method);
      if (t.method != "rainflow" && t.method != "narrow-band" && t.method != "dirlik") {
        throw file_error(name, line_number, "method '" + t.method + "' is not rainflow, narrow-band or dirlik");
      }
      if (!kind_from_name(std::string(kind), t.kind)) {
        throw file_error(name, line_number, "kind '" + std::string(kind) + "' is not a response kind");
      }
      t.unit = std::string(unit);
      const auto number = [&](std::string_view field, const char* what, double& out) {
        if (!parse_double(field, out) || !std::isfinite(out) || !(out > 0.0)) {
          throw file_error(name, line_number, std::string(what) + " '" + std::string(field) + "' is not a number above 0");
        }
      };
      number(q, "Q", t.q);
      number(zeta, "zeta", t.zeta);
      number(duration, "the duration", t.duration);
      number(c, "C", t.c);
      for (const std::string_view b : fields_of(slopes)) {
        double v = 0.0;
        number(b, "a slope", v);
        t.slopes.push_back(v);
      }
      if (t.slopes.empty()) throw file_error(name, line_number, "no slope after 'b ='");
      header = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty()) continue;
    if (fields.size() != 1 + t.slopes.size()) {
      throw file_error(name, line_number, "expected " + std::to_string(1 + t.slopes.size()) +
                                              " columns (natural frequency and a damage per slope), found " +
                                              std::to_string(fields.size()));
    }
    std::vector<double> row;
    for (const std::string_view f : fields) {
      double v = 0.0;
      if (!parse_double(f, v) || !std::isfinite(v) || v < 0.0) {
        throw file_error(name, line_number, "'" + std::string(f) + "' is not a finite number at or above 0");
      }
      row.push_back(v);
    }
    if (!(row[0] > 0.0) || (!t.frequency.empty() && !(row[0] > t.frequency.back()))) {
      throw file_error(name, line_number, "natural frequency " + shortest(row[0]) + " Hz does not increase from the row before");
    }
    t.frequency.push_back(row[0]);
    t.damage.emplace_back(row.begin() + 1, row.end());
  }
  if (!header) throw file_error(name, 0, "empty: not an fds table");
  if (t.frequency.empty()) throw file_error(name, 0, "no rows");
  return t;
}

fds_table read_fds_table(const std::string& name) { return parse_fds_table(read_file(name), name); }

}  // namespace ondrel::tools
