// A time history read a block at a time, never held whole: the one reader
// of histories behind every command, whatever the file's kind.
//
// The kind is told by the file's first bytes, not its name: "RIFF" ...
// "WAVE" is a WAV file (wav_file.h), anything else a text of rows (time in
// the first column, the acceleration in the second or the one chosen; see
// history_file.h for the layouts).  Each source checks what it reads as it
// goes and names the file and the line (or frame) at fault.
#pragma once

#include <cfloat>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ondrel::tools {

// How to take the acceleration from a file: the options every command that
// reads a history shares (cli/command_parts.h gives them from the command
// line).
struct history_options {
  long column = 0;            // text: the column (1-based, the time is 1); 0: the second
  std::string column_name;    // text: or the column of this name in the header line
  // The column was given as '#N': a number whatever the header names.  A
  // plain N is refused when another column than N is named N (the header
  // "time,3,2"): which of the two was meant cannot be told.
  bool column_marked = false;
  long channel = 0;           // WAV: the channel (1-based); 0: not given (one channel only)
  double scale = 1.0;         // G for a value of 1.0 as read (WAV: as libsndfile reads it)
  // The largest magnitude (G, after the scale) the command's output holds,
  // and what holds it, for the message: a value beyond it is an error
  // naming its line, not an infinity in a table.
  double largest = DBL_MAX;
  std::string largest_what = "a double";
  // Text: the rows read ahead for the sample rate handed over as they come,
  // `early_rows` at a time, with the rate the rows so far give, so that a
  // caller can start on them while the rest is read.  The samples stay in
  // place until the source's first read; the rate is provisional: the
  // caller keeps what it did only if sample_rate() turns out the same.  A
  // fault in the rows read ahead withdraws them before the source is gone:
  // a last call with no samples (null, 0, 0), after which the caller must
  // no longer touch them.
  std::function<void(const double* samples, std::size_t count, double rate)> early;
};

inline constexpr std::size_t early_rows = 8192;

class history_source {
 public:
  virtual ~history_source() = default;

  const std::string& name() const { return name_; }
  // Samples per second, known before the first read: a WAV file's own; for
  // a text, from the time column's first rows (as many as a transform
  // holds, all of a shorter file).
  double sample_rate() const { return sample_rate_; }
  // The time of the first sample, s.
  double start_time() const { return start_time_; }

  // Reads up to `max` samples (G) into `out`: `max` unless the record ends,
  // then 0 at every later call.  Throws tool_error naming the file and the
  // line or frame at fault.
  virtual std::size_t read(double* out, std::size_t max) = 0;
  // Once read to the end: the step over the whole record (s), its duration
  // divided by its steps (a text's last time less its first, over the count
  // of steps), closer to the true step than the first rows' alone.
  virtual double record_step() const { return 1.0 / sample_rate_; }

 protected:
  std::string name_;
  double sample_rate_ = 0.0;
  double start_time_ = 0.0;
};

// Opens the file `name` ("-" is not special) as a history of its kind.
std::unique_ptr<history_source> open_history(const std::string& name,
                                             const history_options& options);
// A text history in memory (the fuzz target's and tests' way in); `text`
// must outlive the source.
std::unique_ptr<history_source> text_history(std::string_view text, const std::string& name,
                                             const history_options& options);

// How many samples a text source reads ahead to learn its sample rate:
// the transform's limit, so that every history a transform can hold gets
// the rate of its whole record.
inline constexpr std::size_t rate_look_ahead = std::size_t{1} << 17;

}  // namespace ondrel::tools
