#include "tools/files/spectrum_map.h"

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"

namespace ondrel::tools {

void spectrum_map::add(double window_start, std::string_view table) {
  const std::string start = shortest(window_start) + ' ';
  if (windows_ > 0) text_ += '\n';
  for_each_line(table, [&](long, std::string_view line) {
    if (is_blank_or_comment(line)) {
      const std::size_t hash = line.find('#');
      if (windows_ == 0 && hash != std::string_view::npos && text_.empty()) {
        text_ += "# window_start_s ";
        std::string_view rest = line.substr(hash + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        text_.append(rest).push_back('\n');
      }
      return;
    }
    const std::size_t end = line.find(' ');
    double frequency = 0.0;
    if (parse_double(line.substr(0, end), frequency) && frequency == 0.0) return;
    text_.append(start).append(line).push_back('\n');
  });
  ++windows_;
}

}  // namespace ondrel::tools
