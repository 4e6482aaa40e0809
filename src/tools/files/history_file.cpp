#include "tools/files/history_file.h"

#include <cmath>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {

time_history parse_history(std::string_view text, const std::string& name) {
  time_history h;
  std::vector<std::string_view> fields;
  bool header_allowed = true;
  double first_time = 0.0, previous_time = 0.0, first_step = 0.0;
  long first_line = 0;

  for_each_line(text, [&](long number, std::string_view line) {
    if (is_blank_or_comment(line)) return;
    if (!split_fields(line, fields)) {
      throw file_error(name, number, "empty field: columns are separated by blanks, tabs or one comma");
    }
    double time = 0.0, value = 0.0;
    const bool time_ok = parse_double(fields[0], time);
    if (!time_ok && header_allowed) {
      header_allowed = false;  // one header line, before the first sample
      return;
    }
    header_allowed = false;
    if (fields.size() != 2) {
      throw file_error(name, number, "expected 2 columns (time in s, acceleration in G), found " +
                                         std::to_string(fields.size()));
    }
    if (!time_ok) throw file_error(name, number, quoted(fields[0]) + " is not a number");
    if (!parse_double(fields[1], value)) {
      throw file_error(name, number, quoted(fields[1]) + " is not a number");
    }
    if (!std::isfinite(time) || !std::isfinite(value)) {
      throw file_error(name, number, "a value beyond the range of a double");
    }
    const std::size_t index = h.acceleration.size();
    if (index == 0) {
      first_time = time;
      first_line = number;
    } else {
      const double step = time - previous_time;
      if (index == 1) {
        if (!(step > 0.0)) {
          throw file_error(name, number, "time " + shortest(time) +
                                             " s does not increase from the line before");
        }
        first_step = step;
      } else if (std::fabs(step - first_step) > step_tolerance * first_step) {
        throw file_error(name, number,
                         "time step " + significant(step, 6) + " s differs from the first step " +
                             significant(first_step, 6) + " s by more than 0.1 %");
      }
    }
    previous_time = time;
    h.acceleration.push_back(value);
  });

  if (h.acceleration.empty()) throw file_error(name, 0, "no samples (time and acceleration)");
  if (h.acceleration.size() < 2) {
    throw file_error(name, first_line, "one sample only: a history needs two at least");
  }
  h.start_time = first_time;
  // The mean step over the whole record is closer to the true one than the
  // first step, which carries the rounding of two printed times.
  h.time_step = (previous_time - first_time) / static_cast<double>(h.acceleration.size() - 1);
  return h;
}

time_history read_history(const std::string& name) { return parse_history(read_file(name), name); }

std::string history_text(const std::vector<double>& acceleration, double sample_rate) {
  std::string out = "# time_s acceleration_g\n";
  out.reserve(out.size() + acceleration.size() * 32);
  for (std::size_t i = 0; i < acceleration.size(); ++i) {
    // i / fs is one correctly rounded division: "0.00015", not the
    // 0.00015000000000000001 that i * dt may give.
    out += shortest(static_cast<double>(i) / sample_rate);
    out += ' ';
    out += shortest(acceleration[i]);
    out += '\n';
  }
  return out;
}

}  // namespace ondrel::tools
