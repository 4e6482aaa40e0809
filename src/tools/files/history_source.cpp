#include "tools/files/history_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"
#include "tools/files/wav_file.h"

namespace ondrel::tools {
namespace {

// The sample rate of `count` rows over `duration` s, freed of the last
// bits' noise of the division (1000 Hz, not 1000.0000000000001 Hz), so
// that times computed from it print as they were written.
double rate_of(double duration, std::size_t count) {
  return simplest_within(static_cast<double>(count - 1) / duration, 1e-12);
}

// A text of rows: time, then one or more columns, one of them the
// acceleration.
class text_source final : public history_source {
 public:
  text_source(std::unique_ptr<line_reader> lines, const std::string& name,
              const history_options& options)
      : lines_(std::move(lines)), options_(options) {
    name_ = name;
    // Read ahead for the sample rate: the step over these rows, not over
    // the first two alone, whose printed times may be rounded.
    double value;
    std::size_t handed = 0;
    bool handing = static_cast<bool>(options_.early);
    // Reserved whole when rows are handed over early: they must not move.
    if (handing) ahead_.reserve(rate_look_ahead);
    try {
      while (ahead_.size() < rate_look_ahead && next_sample(value)) {
        ahead_.push_back(value);
        if (handing && ahead_.size() - handed == early_rows) {
          const double rate = rate_of(last_time_, count_);
          // The rows handed over always run on from the first.
          handing = std::isfinite(rate) && 1.0 / rate > 0.0;
          if (handing) options_.early(ahead_.data() + handed, early_rows, rate);
          handed = ahead_.size();
        }
      }
    } catch (...) {
      // The rows handed over are about to go with the source: withdrawn.
      if (handed > 0) options_.early(nullptr, 0, 0.0);
      throw;
    }
    if (count_ == 0) throw file_error(name_, 0, "no samples (time and acceleration)");
    if (count_ < 2) throw file_error(name_, first_line_, "one sample only: a history needs two at least");
    sample_rate_ = rate_of(last_time_, count_);
    if (!std::isfinite(sample_rate_) || !(1.0 / sample_rate_ > 0.0)) {
      throw file_error(name_, first_line_, "time steps of " + significant(first_step_, 6) +
                                               " s: no sample rate a double can hold");
    }
    start_time_ = first_time_value_;
  }

  std::size_t read(double* out, std::size_t max) override {
    std::size_t n = 0;
    while (n < max && given_ < ahead_.size()) out[n++] = ahead_[given_++];
    if (given_ == ahead_.size() && !ahead_.empty()) {
      ahead_ = std::vector<double>();  // no longer needed: its memory back
      given_ = 0;
    }
    while (n < max && next_sample(out[n])) ++n;
    return n;
  }

  double record_step() const override { return 1.0 / rate_of(last_time_, count_); }

 private:
  // The next row's acceleration; false at the end of the file.
  bool next_sample(double& value);
  // A row's time and acceleration, read.
  struct quick_row_parts {
    exact_decimal time;
    double time_value = 0.0;
    bool time_quick = false;  // time_value not yet read from time_field
    double value = 0.0;
    std::string_view time_field, value_field;  // as written, for messages
  };
  bool quick_row(std::string_view line, quick_row_parts& row) const;
  // Checks the row of line `number` (the time's step, the value's range),
  // scales its value and counts it.
  void accept(long number, quick_row_parts& row);
  // At the first row: which field is the acceleration.
  void choose_column(long line);
  [[noreturn]] void no_number(std::string_view field) const {
    throw file_error(name_, lines_->number(), splitter_.not_a_number(field));
  }

  std::unique_ptr<line_reader> lines_;
  history_options options_;
  field_splitter splitter_;
  std::vector<std::string_view> fields_;
  std::string buffer_;
  bool header_allowed_ = true;
  std::vector<std::string> header_;  // the header line's names, if it had one
  std::string last_comment_;         // the '#' line just before the first row
  std::size_t columns_ = 0;          // fields a row, from the first
  std::size_t column_ = 1;           // the acceleration's field, 0-based
  std::vector<double> ahead_;        // rows read ahead, not yet given
  std::size_t given_ = 0;
  std::size_t count_ = 0;            // rows read
  long first_line_ = 0;
  exact_decimal first_time_;
  double first_time_value_ = 0.0;
  double last_time_ = 0.0;           // s after the first, of the last row read
  double first_step_ = 0.0;
};

void text_source::choose_column(long line) {
  columns_ = fields_.size();
  if (columns_ < 2) {
    throw file_error(name_, line, "expected 2 columns at least (time in s, acceleration in G), found 1");
  }
  std::vector<std::string> names = header_;
  if (names.empty() && !last_comment_.empty()) {
    // A '#' line naming the columns, as the companion writes its own.
    names = splitter_.names(last_comment_);
    if (names.size() != columns_) names.clear();
  }
  if (options_.column > 0 && !options_.column_marked) {
    // "--column 2" where a column other than the second is named "2".
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      const bool digits = !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stol(n) != options_.column || i + 1 == static_cast<std::size_t>(options_.column)) continue;
      const std::string number = std::to_string(options_.column);
      throw file_error(name_, 0, "--column " + number + " is a column number and the name of column " +
                                     std::to_string(i + 1) + ": write --column '#" + number +
                                     "' for the number or --column '=" + n + "' for the name");
    }
  }
  if (!options_.column_name.empty()) {
    if (names.empty()) {
      throw file_error(name_, 0, "no header line names its columns: give --column a number");
    }
    std::size_t found = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != options_.column_name) continue;
      if (found != names.size()) {
        throw file_error(name_, 0, "--column " + quoted(options_.column_name) +
                                       " names two columns, " + std::to_string(found + 1) +
                                       " and " + std::to_string(i + 1) +
                                       ": give --column a number");
      }
      found = i;
    }
    if (found == names.size()) {
      // As many names as keep the message one short line.
      std::string list;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = quoted(names[i]);
        if (list.size() + name.size() > 80) {
          list += ", ...";
          break;
        }
        list += (i ? ", " : "") + name;
      }
      throw file_error(name_, 0, "no column named " + quoted(options_.column_name) +
                                     " in the header (its columns: " + list + ")");
    }
    if (found == 0) throw file_error(name_, 0, "--column " + quoted(options_.column_name) + " is the time");
    column_ = found;
  } else if (options_.column > 0) {
    column_ = static_cast<std::size_t>(options_.column - 1);
  }
  if (column_ >= columns_) {
    throw file_error(name_, line, "--column " + std::to_string(column_ + 1) + " asked for, the rows have " +
                                      std::to_string(columns_) + " columns");
  }
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// The quick way through an ordinary row once the first has set the columns:
// the fields cut as split_fields cuts them (blanks, or one comma with blanks
// around it), the time and the acceleration read as quick numbers and the
// other fields only passed over.  False for anything else (a comment, a
// field that is not a quick number, another count of fields, an empty
// field), and the row then takes the slow way, which reads or refuses it.
bool text_source::quick_row(std::string_view line, quick_row_parts& row) const {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p != end && is_blank(*p)) ++p;
  for (std::size_t c = 0; c < columns_; ++c) {
    if (c > 0) {
      // After a field: blanks, or a comma with blanks around it.
      const char* const field_end = p;
      while (p != end && is_blank(*p)) ++p;
      if (p != end && *p == ',') {
        ++p;
        while (p != end && is_blank(*p)) ++p;
      }
      if (p == field_end) return false;
    }
    if (p == end) return false;
    const char* const begin = p;
    if (c == 0 || c == column_) {
      quick_number n;
      p = scan_quick_number(p, end, n);
      if (p == nullptr || (p != end && !is_blank(*p) && *p != ',')) return false;
      if (c == 0) {
        // The time's double is wanted for the first row and messages only:
        // taken later (accept); a power of ten within 22 keeps it finite.
        if (n.power < -22 || n.power > 22) return false;
        row.time = exact_of(n);
        row.time_quick = true;
        row.time_field = std::string_view(begin, static_cast<std::size_t>(p - begin));
      } else {
        if (!quick_to_double(n, row.value)) return false;
        row.value_field = std::string_view(begin, static_cast<std::size_t>(p - begin));
      }
    } else {
      while (p != end && !is_blank(*p) && *p != ',') ++p;
      if (p == begin) return false;  // two commas together: the slow way's message
    }
  }
  while (p != end && is_blank(*p)) ++p;
  return p == end;
}

bool text_source::next_sample(double& value) {
  std::string_view line;
  for (;;) {
    if (!lines_->next(line)) return false;
    const long number = lines_->number();
    quick_row_parts row;
    if (count_ > 0 && !splitter_.semicolons() && quick_row(line, row)) {
      accept(number, row);
      value = row.value;
      return true;
    }
    if (is_blank_or_comment(line)) {
      if (count_ == 0) {
        const std::size_t hash = line.find('#');
        if (hash != std::string_view::npos) last_comment_.assign(line.substr(hash + 1));
      }
      continue;
    }
    if (!splitter_.split(line, fields_)) {
      throw file_error(name_, number, std::string("empty field: columns are separated by ") +
                                          splitter_.separators());
    }
    std::string_view time_text;
    exact_decimal time;
    const bool time_ok =
        splitter_.number_text(fields_[0], buffer_, time_text) && parse_decimal(time_text, time);
    if (!time_ok && header_allowed_) {
      header_allowed_ = false;  // one header line, before the first sample
      header_ = splitter_.names(line);
      continue;
    }
    header_allowed_ = false;
    if (count_ == 0) choose_column(number);
    if (fields_.size() != columns_) {
      throw file_error(name_, number,
                       columns_ == 2 ? "expected 2 columns (time in s, acceleration in G), found " +
                                           std::to_string(fields_.size())
                                     : "expected " + std::to_string(columns_) +
                                           " columns as in the first row, found " +
                                           std::to_string(fields_.size()));
    }
    if (!time_ok) no_number(fields_[0]);
    quick_row_parts parts;
    if (!splitter_.number(fields_[column_], parts.value)) no_number(fields_[column_]);
    parse_double(time_text, parts.time_value);
    parts.time = time;
    parts.time_field = fields_[0];
    parts.value_field = fields_[column_];
    accept(number, parts);
    value = parts.value;
    return true;
  }
}

void text_source::accept(long number, quick_row_parts& row) {
  const auto time_value = [&row] {
    if (row.time_quick) {
      row.time_quick = false;
      parse_double(row.time_field, row.time_value);
    }
    return row.time_value;
  };
  const exact_decimal& time = row.time;
  double& value = row.value;
  if (!row.time_quick && !std::isfinite(row.time_value)) {
    throw file_error(name_, number, "a time beyond the range of a double: " + quoted(row.time_field));
  }
  value *= options_.scale;
  if (!std::isfinite(value) || std::fabs(value) > options_.largest) {
    throw file_error(name_, number, "a value beyond the range of " + options_.largest_what + ": " +
                                        quoted(row.value_field) +
                                        (options_.scale != 1.0 ? " times the scale" : ""));
  }
  if (count_ == 0) {
    first_time_ = time;
    first_time_value_ = time_value();
    first_line_ = number;
  } else {
    // Each time less the first, from the digits as written: a timestamp
    // in seconds since 1970 keeps its microseconds.
    const double relative = decimal_difference(time, first_time_);
    const double step = relative - last_time_;
    if (count_ == 1) {
      if (!(step > 0.0)) {
        throw file_error(name_, number, "time " + shortest(time_value()) +
                                            " s does not increase from the line before");
      }
      first_step_ = step;
    } else if (!(std::fabs(step - first_step_) <= step_tolerance * first_step_)) {
      throw file_error(name_, number, "time step " + significant_apart(step, first_step_) +
                                          " s differs from the first step " +
                                          significant_apart(first_step_, step) + " s by more than 0.1 %");
    }
    last_time_ = relative;
  }
  ++count_;
}

// The file's first bytes, as many as there are up to `count`.
std::string first_bytes(int fd, const std::string& name, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t r = ::read(fd, bytes.data() + got, count - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int error = errno;
      ::close(fd);
      throw file_error(name, 0, std::string("cannot read: ") + std::strerror(error));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::unique_ptr<history_source> open_history(const std::string& name,
                                             const history_options& options) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error(name, 0, std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw file_error(name, 0, "is a folder, not a file");
  }
  std::string start = first_bytes(fd, name, 12);
  if (looks_like_riff(start)) {
    ::close(fd);
    if (!S_ISREG(st.st_mode)) {
      throw file_error(name, 0, "a WAV file is read from a regular file, not a pipe or device");
    }
    return open_wav(name, start, options);
  }
  if (options.channel != 0) {
    throw file_error(name, 0, "--channel is for WAV files; a text's acceleration is chosen with --column");
  }
  return std::make_unique<text_source>(std::make_unique<line_reader>(fd, name, std::move(start)),
                                       name, options);
}

std::unique_ptr<history_source> text_history(std::string_view text, const std::string& name,
                                             const history_options& options) {
  return std::make_unique<text_source>(std::make_unique<line_reader>(text), name, options);
}

}  // namespace ondrel::tools
