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
#include <vector>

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
  // Text: several columns read at once (--column all, --column ax,az or
  // 2,4): every column but the time's (with --rate and no time column,
  // every column), or these, in this order, each as `column`,
  // `column_name` and `column_marked` give one.  The source then gives
  // frames of them (read_frames), as for a WAV file's channels.
  struct column_choice {
    long number = 0;
    std::string name;
    bool marked = false;
  };
  bool all_columns = false;
  std::vector<column_choice> column_list;
  // The time base: the sample rate (Hz) of rows without a time column (or
  // to use instead of one: a header naming the first column a time keeps
  // it checked against the rate); 0: from the time column.
  double rate = 0.0;
  // The time column's unit as a power of ten of a second (ms: -3), given
  // (--time-unit) or, when not, from the header's name for it.
  int time_power = 0;
  bool time_unit_given = false;
  long channel = 0;           // WAV: the channel (1-based); 0: not given (one channel only)
  // WAV: several channels read at once (--channel all, --channel 1,3): every
  // channel, or these (1-based, in this order).  The source then gives
  // frames of them (read_frames).
  bool all_channels = false;
  std::vector<long> channel_list;
  // Several channels or columns asked for (a list of one included).
  bool several() const { return all_channels || !channel_list.empty() || all_columns || !column_list.empty(); }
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
inline constexpr const char* standard_input_name = "standard input";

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
  // Which of the file's columns or channels is read, for a command's
  // summary: "column 2 (accel_g)", "channel 1 of 2"; known before the
  // first read.
  const std::string& part() const { return part_; }

  // The channels the source gives (1 unless several were asked for), and
  // each one's name for an output's name: its number in the file (a text's
  // column: its name in the header, or its number without one).
  virtual std::size_t channels() const { return 1; }
  virtual std::string channel_name(std::size_t) const { return "1"; }
  // What a channel is called in messages: "channel", or a text's "column".
  virtual const char* channel_word() const { return "channel"; }
  // Reads up to `max_frames` frames of channels() samples each, one after
  // the other (interleaved), as read() does for one channel.
  virtual std::size_t read_frames(double* out, std::size_t max_frames) { return read(out, max_frames); }

  // Reads up to `max` samples (G) into `out`: `max` unless the record ends,
  // then 0 at every later call.  Throws tool_error naming the file and the
  // line or frame at fault.
  virtual std::size_t read(double* out, std::size_t max) = 0;
  // Once read to the end: the step over the whole record (s), its duration
  // divided by its steps (a text's last time less its first, over the count
  // of steps), closer to the true step than the first rows' alone.
  virtual double record_step() const { return 1.0 / sample_rate_; }
  // What the reading took from the file that the user did not say, for a
  // note on standard error ("times read in ms, as the header's ... says"),
  // or "".
  virtual std::string time_note() const { return ""; }
  // Samples known when the source opens: a WAV file's frames, a text's
  // look-ahead (the whole of a text shorter than rate_look_ahead).
  std::size_t samples_ahead() const { return samples_ahead_; }

 protected:
  std::string name_;
  std::string part_;
  double sample_rate_ = 0.0;
  double start_time_ = 0.0;
  std::size_t samples_ahead_ = 0;
};

// Opens the file `name` as a history of its kind; "-" is standard input
// (text or WAV, read once from its start, in bounded memory), named
// standard_input_name in messages.  A file named "-" is ./-.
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
