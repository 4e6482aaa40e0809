#include "tools/files/srs_table.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

std::string srs_text(const std::vector<srs_point>& points, double damping_ratio,
                     const std::string& method) {
  std::string out = "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = " +
                    significant(1.0 / (2.0 * damping_ratio), 6) + ", method " + method + "\n";
  for (const srs_point& p : points) {
    out += significant(p.natural_frequency, 7) + ' ' + significant(p.positive, 7) + ' ' +
           significant(0.0 - p.negative, 7) + ' ' + significant(p.maximax(), 7) + '\n';
  }
  return out;
}

srs_table parse_srs_table(std::string_view text, const std::string& name) {
  srs_table t;
  field_splitter splitter;
  std::vector<std::string_view> fields;
  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) {
      const std::size_t q = line.find("Q = ");
      if (t.q.empty() && line.find('#') != std::string_view::npos && q != std::string_view::npos) {
        std::string_view rest = line.substr(q + 4);
        t.q = rest.substr(0, rest.find(','));
        const std::size_t method = rest.find("method ");
        if (method != std::string_view::npos) t.method = rest.substr(method + 7);
      }
      return;
    }
    double v[4];
    if (!splitter.split(line, fields) || fields.size() != 4) {
      throw file_error(name, number,
                       "expected 4 columns (natural frequency in Hz, positive, negative and "
                       "maximax peak in G)");
    }
    for (int i = 0; i < 4; ++i) {
      if (!splitter.number(fields[i], v[i])) {
        throw file_error(name, number, splitter.not_a_number(fields[i]));
      }
      if (!std::isfinite(v[i])) {
        throw file_error(name, number, "a value beyond the range of a double: " + quoted(fields[i]));
      }
    }
    t.frequency.push_back(v[0]);
    t.positive.push_back(v[1]);
    t.negative.push_back(v[2]);
    t.maximax.push_back(v[3]);
  });
  if (t.frequency.empty()) throw file_error(name, 0, "no rows (natural frequency and three peaks)");
  return t;
}

srs_table read_srs_table(const std::string& name) { return parse_srs_table(read_file(name), name); }

}  // namespace ondrel::tools
