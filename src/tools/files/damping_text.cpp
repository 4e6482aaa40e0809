#include "tools/files/damping_text.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"

namespace ondrel::tools {
namespace {

// `text` (a number as shortest() writes it: digits, a point, an exponent)
// times 100, written without an exponent; "" when it would take more than
// six significant digits or a long run of zeros.
std::string hundred_times(const std::string& text) {
  std::string digits;
  long exponent = 0;  // the value is digits x 10^exponent
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
      if (point) --exponent;
    } else {
      return "";  // a sign: no damping ratio is negative
    }
  }
  if (i < text.size()) exponent += std::stol(text.substr(i + 1));
  exponent += 2;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "";
  digits.erase(0, first);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  const long size = static_cast<long>(digits.size());
  if (size > 6 || exponent > 6 || size + exponent < -6) return "";
  if (exponent >= 0) return digits + std::string(static_cast<std::size_t>(exponent), '0');
  if (size + exponent > 0) {
    return digits.substr(0, static_cast<std::size_t>(size + exponent)) + "." +
           digits.substr(static_cast<std::size_t>(size + exponent));
  }
  return "0." + std::string(static_cast<std::size_t>(-(size + exponent)), '0') + digits;
}

}  // namespace

std::string damping_percent(double damping_ratio) {
  const std::string exact = hundred_times(shortest(damping_ratio));
  return exact.empty() ? significant(100.0 * damping_ratio, 6) : exact;
}

std::string q_text(double damping_ratio) { return significant(1.0 / (2.0 * damping_ratio), 6); }

std::string damping_text(double damping_ratio) {
  return damping_percent(damping_ratio) + " % damping (Q = " + q_text(damping_ratio) + ")";
}

header_damping damping_in_header(std::string_view line) {
  header_damping d;
  std::string percent;
  constexpr std::string_view both = " % damping (Q = ";
  if (const std::size_t at = line.find(both); at != std::string_view::npos) {
    // "5 % damping (Q = 10)": the percentage is the word before, Q's text
    // ends at the parenthesis.
    std::size_t start = at;
    while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t' && line[start - 1] != ',' &&
           line[start - 1] != '#') {
      --start;
    }
    double value = 0.0;
    const std::string_view text = line.substr(start, at - start);
    if (parse_double(text, value)) percent = std::string(text);
    std::string_view q = line.substr(at + both.size());
    q = q.substr(0, q.find_first_of("),"));
    while (!q.empty() && (q.back() == ' ' || q.back() == '\t')) q.remove_suffix(1);
    d.q = std::string(q);
  } else {
    d.q = header_value(line, "Q = ");
  }
  if (d.q.empty()) return d;
  double q = 0.0;
  if (percent.empty() && parse_double(d.q, q) && q > 0.5 && std::isfinite(q)) {
    percent = damping_percent(1.0 / (2.0 * q));
  }
  d.text = percent.empty() ? "Q = " + d.q : percent + " % damping (Q = " + d.q + ")";
  return d;
}

}  // namespace ondrel::tools
