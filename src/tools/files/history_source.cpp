#include "tools/files/history_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// The unit a header's name of the time column gives, as a power of ten of
// a second ("time (ms)", "t_ms", "Time [us]", "ns": -3, -6, -9; "time",
// "t", "time_s", "seconds": 0); false for a name that is not a time's.
bool time_name(std::string name, int& power) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view n = name;
  for (std::string_view prefix : {"time", "t"}) {
    if (n.starts_with(prefix)) {
      n.remove_prefix(prefix.size());
      break;
    }
  }
  const bool prefixed = n.size() != name.size();
  while (!n.empty() && (n.front() == ' ' || n.front() == '_' || n.front() == '-' || n.front() == '(' ||
                        n.front() == '[' || n.front() == '/')) {
    n.remove_prefix(1);
  }
  while (!n.empty() && (n.back() == ')' || n.back() == ']' || n.back() == ' ')) n.remove_suffix(1);
  if (n.empty()) {
    power = 0;
    return prefixed;
  }
  struct unit {
    std::string_view name;
    int power;
  };
  static constexpr unit units[] = {
      {"s", 0},   {"sec", 0},  {"secs", 0},  {"second", 0},  {"seconds", 0},
      {"ms", -3}, {"msec", -3}, {"millisecond", -3}, {"milliseconds", -3},
      {"us", -6}, {"\xc2\xb5s", -6}, {"usec", -6}, {"microsecond", -6}, {"microseconds", -6},
      {"ns", -9}, {"nsec", -9}, {"nanosecond", -9}, {"nanoseconds", -9}};
  for (const unit& u : units) {
    if (n == u.name) {
      power = u.power;
      return true;
    }
  }
  return false;
}

const char* unit_of_power(int power) {
  return power == 0 ? "s" : power == -3 ? "ms" : power == -6 ? "us" : "ns";
}

// A text of rows: time, then one or more columns, one of them the
// acceleration; or, with a rate given (history_options::rate), columns of
// values only, unless the header names the first a time.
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
    // Rows of several columns are not handed over: each is a frame.
    bool handing = static_cast<bool>(options_.early) && !options_.several();
    // Reserved whole when rows are handed over early: they must not move.
    if (handing) ahead_.reserve(rate_look_ahead);
    try {
      if (options_.several()) {
        while (count_ < rate_look_ahead && next_row<true>(value)) ahead_.insert(ahead_.end(), values_.begin(), values_.end());
      }
      while (!options_.several() && ahead_.size() < rate_look_ahead && next_row<false>(value)) {
        ahead_.push_back(value);
        if (handing && ahead_.size() - handed == early_rows) {
          const double rate = options_.rate > 0.0 ? options_.rate : rate_of(last_time_, count_);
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
    if (has_time_) {
      const double rate = rate_of(last_time_, count_);
      if (!std::isfinite(rate) || !(1.0 / rate > 0.0)) {
        throw file_error(name_, first_line_, "time steps of " + significant(first_step_, 6) +
                                                 " s: no sample rate a double can hold");
      }
      // A rate given and a time column: the two must agree.
      if (options_.rate > 0.0 && !(std::fabs(rate - options_.rate) <= step_tolerance * options_.rate)) {
        throw file_error(name_, 0, "--rate " + significant_apart(options_.rate, rate) +
                                       " Hz disagrees with the time column " + quoted(time_column_name_) +
                                       ", whose steps give " + significant_apart(rate, options_.rate) + " Hz");
      }
      sample_rate_ = options_.rate > 0.0 ? options_.rate : rate;
      start_time_ = first_time_value_;
    } else {
      sample_rate_ = options_.rate;
      start_time_ = 0.0;
    }
    samples_ahead_ = count_;
  }

  std::size_t read(double* out, std::size_t max) override {
    if (options_.several()) return read_frames(out, max);
    std::size_t n = 0;
    while (n < max && given_ < ahead_.size()) out[n++] = ahead_[given_++];
    if (given_ == ahead_.size() && !ahead_.empty()) {
      ahead_ = std::vector<double>();  // no longer needed: its memory back
      given_ = 0;
    }
    while (n < max && next_row<false>(out[n])) ++n;
    return n;
  }

  std::size_t read_frames(double* out, std::size_t max) override {
    if (!options_.several()) return read(out, max);
    const std::size_t k = chosen_.size();
    std::size_t n = 0;
    while (n < max && given_ < ahead_.size()) {
      for (std::size_t c = 0; c < k; ++c) out[n * k + c] = ahead_[given_++];
      ++n;
    }
    if (given_ == ahead_.size() && !ahead_.empty()) {
      ahead_ = std::vector<double>();
      given_ = 0;
    }
    double unused;
    while (n < max && next_row<true>(unused)) {
      for (std::size_t c = 0; c < k; ++c) out[n * k + c] = values_[c];
      ++n;
    }
    return n;
  }

  std::size_t channels() const override { return chosen_.size(); }
  std::string channel_name(std::size_t c) const override { return labels_[c]; }
  const char* channel_word() const override { return "column"; }

  double record_step() const override {
    return options_.rate > 0.0 || !has_time_ ? 1.0 / sample_rate_ : 1.0 / rate_of(last_time_, count_);
  }
  std::string time_note() const override { return time_note_; }

 private:
  // The next row's acceleration (`several`: its chosen columns' values,
  // into values_); false at the end of the file.
  template <bool several>
  bool next_row(double& value);
  // A row's time and acceleration, read.
  struct quick_row_parts {
    exact_decimal time;
    double time_value = 0.0;
    bool time_quick = false;  // time_value not yet read from time_field
    double value = 0.0;
    std::string_view time_field, value_field;  // as written, for messages
  };
  // `several`: the chosen columns' values into values_ and value_fields_
  // rather than row.value.
  template <bool several>
  bool quick_row(std::string_view line, quick_row_parts& row);
  // Checks the row of line `number` (the time's step, the values' range),
  // scales its values and counts it.
  template <bool several>
  void accept(long number, quick_row_parts& row);
  // Scales a value of line `number` and checks its range.
  void check_value(long number, double& value, std::string_view field) const;
  // At the first row: which fields are the acceleration.
  void choose_column(long line);
  // The 0-based field `choice` names, checked against the header `names`.
  std::size_t resolve(const history_options::column_choice& choice, const std::vector<std::string>& names,
                      long line) const;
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
  std::vector<std::size_t> chosen_;  // the fields read, 0-based (column_ alone unless several)
  std::vector<std::string> labels_;  // each one's name in the header, or its number
  std::vector<long> slot_;           // several: a field's place in chosen_, or -1
  std::vector<double> values_;       // several: the quick row's values
  std::vector<std::string_view> value_fields_;
  std::vector<double> ahead_;        // rows read ahead, not yet given
  std::size_t given_ = 0;
  std::size_t count_ = 0;            // rows read
  long first_line_ = 0;
  exact_decimal first_time_;
  double first_time_value_ = 0.0;
  double last_time_ = 0.0;           // s after the first, of the last row read
  double first_step_ = 0.0;
  bool has_time_ = true;             // the first column is the time
  int time_power_ = 0;               // its unit, a power of ten of a second
  std::string time_column_name_;     // its name in the header, if any
  std::string time_note_;
};

void text_source::choose_column(long line) {
  columns_ = fields_.size();
  std::vector<std::string> names = header_;
  if (names.empty() && !last_comment_.empty()) {
    // A '#' line naming the columns, as the companion writes its own.
    names = splitter_.names(last_comment_);
    if (names.size() != columns_) names.clear();
  }
  // "time (ms)" in a header of blank-separated names is two names.
  int merged_power = 0;
  if (names.size() == columns_ + 1 && time_name(names[0] + " " + names[1], merged_power)) {
    names[0] += " " + names[1];
    names.erase(names.begin() + 1);
  }
  // The time column and its unit: from --rate and --time-unit, and from the
  // header's name for the first column.
  int named_power = 0;
  const bool named_time = !names.empty() && time_name(names[0], named_power);
  has_time_ = options_.rate <= 0.0 || named_time;
  if (has_time_) {
    if (named_time) time_column_name_ = names[0];
    time_power_ = options_.time_power;
    if (named_time && options_.time_unit_given && named_power != options_.time_power) {
      throw file_error(name_, 0, std::string("--time-unit ") + unit_of_power(options_.time_power) +
                                     ", and the header names the time column " + quoted(names[0]) +
                                     " (" + unit_of_power(named_power) + "): give the one that is right");
    }
    if (named_time && !options_.time_unit_given) {
      time_power_ = named_power;
      if (named_power != 0) {
        time_note_ = std::string("times read in ") + unit_of_power(named_power) + ", as the header's " +
                     quoted(names[0]) + " says";
      }
    }
  } else if (options_.time_unit_given) {
    throw file_error(name_, 0, "--time-unit is the time column's unit, and with --rate the rows hold "
                               "values only (no header names a time column)");
  }
  if (options_.rate > 0.0 && !has_time_) column_ = 0;
  if (columns_ < 2 && has_time_) {
    throw file_error(name_, line, "expected 2 columns at least (time in s, acceleration in G), found 1 "
                                  "(values without times: give the sample rate, --rate HZ)");
  }
  if (options_.several()) {
    if (options_.all_columns) {
      for (std::size_t i = has_time_ ? 1 : 0; i < columns_; ++i) chosen_.push_back(i);
    }
    for (const history_options::column_choice& choice : options_.column_list) {
      const std::size_t found = resolve(choice, names, line);
      for (std::size_t c = 0; c < chosen_.size(); ++c) {
        if (chosen_[c] != found) continue;
        throw file_error(name_, 0, "--column: column " + std::to_string(found + 1) + " is given twice");
      }
      chosen_.push_back(found);
    }
    slot_.assign(columns_, -1);
    for (std::size_t c = 0; c < chosen_.size(); ++c) slot_[chosen_[c]] = static_cast<long>(c);
    values_.resize(chosen_.size());
    value_fields_.resize(chosen_.size());
  } else {
    history_options::column_choice choice;
    choice.number = options_.column;
    choice.name = options_.column_name;
    choice.marked = options_.column_marked;
    column_ = choice.number > 0 || !choice.name.empty() ? resolve(choice, names, line) : column_;
    if (column_ >= columns_) {
      throw file_error(name_, line, "--column " + std::to_string(column_ + 1) + " asked for, the rows have " +
                                        std::to_string(columns_) + " columns");
    }
    chosen_.push_back(column_);
  }
  part_ = chosen_.size() == 1 ? "column " : "columns ";
  for (std::size_t c = 0; c < chosen_.size(); ++c) {
    const std::size_t i = chosen_[c];
    const bool named = i < names.size() && !names[i].empty();
    labels_.push_back(named ? names[i] : std::to_string(i + 1));
    part_ += (c ? ", " : "") + std::to_string(i + 1) + (named ? " (" + names[i] + ")" : "");
  }
}

std::size_t text_source::resolve(const history_options::column_choice& choice,
                                 const std::vector<std::string>& names, long line) const {
  if (choice.number > 0 && !choice.marked) {
    // "--column 2" where a column other than the second is named "2".
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      const bool digits = !n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stol(n) != choice.number || i + 1 == static_cast<std::size_t>(choice.number)) continue;
      const std::string number = std::to_string(choice.number);
      throw file_error(name_, 0, "--column " + number + " is a column number and the name of column " +
                                     std::to_string(i + 1) + ": write --column '#" + number +
                                     "' for the number or --column '=" + n + "' for the name");
    }
  }
  if (!choice.name.empty()) {
    if (names.empty()) {
      throw file_error(name_, 0, "no header line names its columns: give --column a number");
    }
    std::size_t found = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != choice.name) continue;
      if (found != names.size()) {
        throw file_error(name_, 0, "--column " + quoted(choice.name) +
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
      throw file_error(name_, 0, "no column named " + quoted(choice.name) +
                                     " in the header (its columns: " + list + ")");
    }
    if (found == 0 && has_time_) {
      throw file_error(name_, 0, "--column " + quoted(choice.name) + " is the time");
    }
    return found;
  }
  if (choice.number == 1 && has_time_) {
    throw file_error(name_, 0, "--column 1 is the time; the acceleration is 2 or after");
  }
  const std::size_t column = static_cast<std::size_t>(choice.number - 1);
  if (column >= columns_) {
    throw file_error(name_, line, "--column " + std::to_string(column + 1) + " asked for, the rows have " +
                                      std::to_string(columns_) + " columns");
  }
  return column;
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
template <bool several>
bool text_source::quick_row(std::string_view line, quick_row_parts& row) {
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
    // The single column's test stays one comparison: the common case.
    const bool wanted = several ? slot_[c] >= 0 : c == column_;
    if ((c == 0 && has_time_) || wanted) {
      quick_number n;
      p = scan_quick_number(p, end, n);
      if (p == nullptr || (p != end && !is_blank(*p) && *p != ',')) return false;
      if (c == 0 && has_time_) {
        // The time's double is wanted for the first row and messages only:
        // taken later (accept); a power of ten within 22 keeps it finite.
        if (n.power < -22 || n.power > 22) return false;
        row.time = exact_of(n);
        row.time_quick = true;
        row.time_field = std::string_view(begin, static_cast<std::size_t>(p - begin));
      } else if constexpr (several) {
        const std::size_t at = static_cast<std::size_t>(slot_[c]);
        if (!quick_to_double(n, values_[at])) return false;
        value_fields_[at] = std::string_view(begin, static_cast<std::size_t>(p - begin));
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

template <bool several>
bool text_source::next_row(double& value) {
  std::string_view line;
  for (;;) {
    if (!lines_->next(line)) return false;
    const long number = lines_->number();
    quick_row_parts row;
    if (count_ > 0 && !splitter_.semicolons() && quick_row<several>(line, row)) {
      accept<several>(number, row);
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
    if (!time_ok && has_time_) no_number(fields_[0]);
    quick_row_parts parts;
    if constexpr (several) {
      for (std::size_t c = 0; c < chosen_.size(); ++c) {
        const std::string_view field = fields_[chosen_[c]];
        if (!splitter_.number(field, values_[c])) no_number(field);
        value_fields_[c] = field;
      }
    } else {
      if (!splitter_.number(fields_[column_], parts.value)) no_number(fields_[column_]);
      parts.value_field = fields_[column_];
    }
    parse_double(time_text, parts.time_value);
    parts.time = time;
    parts.time_field = fields_[0];
    accept<several>(number, parts);
    value = parts.value;
    return true;
  }
}

template <bool several>
void text_source::accept(long number, quick_row_parts& row) {
  const auto time_value = [&row] {
    if (row.time_quick) {
      row.time_quick = false;
      parse_double(row.time_field, row.time_value);
    }
    return row.time_value;
  };
  if (time_power_ != 0 && has_time_) {
    // Another unit than the second: the decimal's exponent moved, exact,
    // so that the times are those of the same file written in seconds.
    row.time.exponent += time_power_;
    row.time_quick = false;
    row.time_value = decimal_to_double(row.time);
  }
  const exact_decimal& time = row.time;
  if (!row.time_quick && !std::isfinite(row.time_value)) {
    throw file_error(name_, number, "a time beyond the range of a double: " + quoted(row.time_field));
  }
  if constexpr (several) {
    for (std::size_t c = 0; c < values_.size(); ++c) check_value(number, values_[c], value_fields_[c]);
  } else {
    check_value(number, row.value, row.value_field);
  }
  if (!has_time_) {
    if (count_ == 0) first_line_ = number;
  } else if (count_ == 0) {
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

void text_source::check_value(long number, double& value, std::string_view field) const {
  value *= options_.scale;
  if (!std::isfinite(value) || std::fabs(value) > options_.largest) {
    throw file_error(name_, number, "a value beyond the range of " + options_.largest_what + ": " +
                                        quoted(field) + (options_.scale != 1.0 ? " times the scale" : ""));
  }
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

std::unique_ptr<history_source> open_history(const std::string& file,
                                             const history_options& options) {
  // "-" is standard input, named so in messages; its descriptor is taken
  // as a copy so that closing the source leaves descriptor 0 alone.
  const bool standard_input = file == "-";
  const std::string name = standard_input ? std::string(standard_input_name) : file;
  const int fd = standard_input ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error(name, 0, std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw file_error(name, 0, "is a folder, not a file");
  }
  std::string start = first_bytes(fd, name, 12);
  if (looks_like_riff(start)) {
    // A pipe (standard input, <(...)) is read once from its start.
    if (standard_input || !S_ISREG(st.st_mode)) return open_wav(name, start, options, fd);
    ::close(fd);
    return open_wav(name, start, options);
  }
  if (options.channel != 0 || options.all_channels || !options.channel_list.empty()) {
    ::close(fd);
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
