/*
 * The transform and inverse subcommands convert between a time history and its full-sided Fourier
 * transform table. transform reads one column or channel of a history, zero-pads it to a
 * power-of-two point count and writes the transform divided by N; inverse reads such a table,
 * derives the sample rate from its frequency column, and writes the real part of the inverse as a
 * history, warning on standard error when the imaginary part is not negligible. Both take the
 * input and output names and the plot request first, stage the table, draw the picture, put the
 * files in place, and only then print a summary.
 */
#include "tools/cli/commands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

#include "tools/analysis/fourier.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"

namespace ondrel::tools {
namespace {

constexpr const char* transform_help =
    "usage: ondrel-tools transform HISTORY -o TRANSFORM [--points N]\n"
    "                              [--column N|NAME] [--channel N] [--scale S]\n"
    "                              [--rate HZ] [--time-unit s|ms|us|ns]\n"
    "\n"
    "The full-sided Fourier transform of a time history, as ondrel reads it:\n"
    "at most 131072 samples.\n"
    "\n"
    "-o FILE    the transform: frequency (Hz), real part (G), imaginary part (G),\n"
    "           row k at k*fs/N, rows N/2..N-1 the negative frequencies; the\n"
    "           discrete Fourier transform divided by N.\n"
    "--points N zero-pad to N points, a power of two from 2 to 131072 not below\n"
    "           the sample count (default: the next power of two).\n"
    "--plot PICTURE  also draw the spectrum (.png or .svg; ondrel-tools plot).\n"
    "--quiet    no summary on standard output (the rows, samples, points, sample\n"
    "           rate and the history's column or channel).\n";

constexpr const char* inverse_help =
    "usage: ondrel-tools inverse TRANSFORM -o HISTORY\n"
    "\n"
    "The time history of a full-sided transform table: ondrel's response file\n"
    "or any table in its layout.  The frequency column must be k*fs/N.\n"
    "\n"
    "-o FILE    the history: time (s) from 0 and acceleration (G), the real part\n"
    "           of the inverse transform (times N).  When the table is not\n"
    "           conjugate-symmetric (an ondrel response is not quite, see the\n"
    "           README), the size of the imaginary part is reported.\n"
    "--plot PICTURE  also draw the history (.png or .svg; ondrel-tools plot).\n"
    "--quiet    no summary on standard output (the rows and the peak positive\n"
    "           and negative values and their times).\n";

}  // namespace

int transform_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "transform", args, with_input_options({"-o", "--points", "--plot"}));
  if (wants_help(line, transform_help, input_options_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);

  history_options options = input_options(line);
  // A transform is written for a single series, so any request for several channels or columns is
  // refused before the file is opened.
  if (options.all_channels || !options.channel_list.empty()) {
    usage_error("transform", "--channel " + line.text("--channel", "") +
                                 ": a transform is of one channel; give one, --channel N");
  }
  if (options.several()) {
    usage_error("transform", "--column " + line.text("--column", "") +
                                 ": a transform is of one column; give one, --column N or NAME");
  }
  // The table holds floats, and a transform divided by N is no larger
  // than the largest sample: samples a float holds give finite rows.
  options.largest = std::numeric_limits<float>::max();
  // Used in messages, alongside options.largest, when a sample is too large for the table's
  // floats.
  options.largest_what = "the transform's 32-bit floats (" +
                         shortest(std::numeric_limits<float>::max()) + " G)";
  const std::unique_ptr<history_source> source = open_history(input, options);
  tell_time_base("transform", *source);
  // The whole history is read into memory, capped at max_points samples, the most a transform may
  // have.
  const time_history history =
      read_whole(*source, static_cast<std::size_t>(max_points), "a transform holds at most 131072 points");
  const std::size_t samples = history.acceleration.size();
  // By default the next power of two: 1000 samples are padded to 1024 points.
  std::size_t points = power_of_two_at_least(samples);
  if (line.has("--points")) {
    points = static_cast<std::size_t>(line.whole("--points", 0, 2, max_points));
    // A power of two has a single bit set, so points & (points - 1) is 0 only then: 1024 & 1023 is
    // 0, 1000 & 999 is not. Fewer points than samples would cut the history, so that is refused
    // too.
    if ((points & (points - 1)) != 0 || points < samples) {
      usage_error("transform", "--points " + std::to_string(points) +
                                   ": a power of two not below the " + std::to_string(samples) +
                                   " samples is needed");
    }
  }
  const double sample_rate = 1.0 / history.time_step;
  const std::vector<complex_sample> values = forward_transform(history.acceleration, points);
  // Staged only; it reaches its name at put_in_place, after the picture.
  outputs.stage(output, transform_text(values, sample_rate));
  plot_spectrum_files({output}, plot);
  outputs.put_in_place();
  // The table has one row a point, spaced sample_rate / points apart: 1000 Hz over 1024 points is
  // about 0.977 Hz.
  print_summary(line, count_of(points, "row", "rows"),
                {count_of(samples, "sample", "samples") + " of " + history_read(input, source->part()) +
                     ", padded to " + std::to_string(points) + " points",
                 "sample rate " + significant(sample_rate, 9) + " Hz, " +
                     significant(sample_rate / static_cast<double>(points), 9) + " Hz between rows"});
  return 0;
}

int inverse_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("inverse", args, {"-o", "--plot"});
  if (wants_help(line, inverse_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);

  const transform_rows rows = read_transform_table(input);
  // The rate comes from the table's frequency column, which must follow k*fs/N.
  const double sample_rate = full_sided_sample_rate(rows, input);
  const std::vector<std::complex<double>> history = inverse_transform(rows.value);

  std::vector<double> real(history.size());
  double largest_imaginary = 0.0;
  std::size_t high = 0, low = 0;
  // high and low start at row 0 and move only on a strictly larger or smaller value, so a tie
  // keeps the earlier time.
  for (std::size_t i = 0; i < history.size(); ++i) {
    real[i] = history[i].real();
    largest_imaginary = std::max(largest_imaginary, std::fabs(history[i].imag()));
    if (real[i] > real[high]) high = i;
    if (real[i] < real[low]) low = i;
  }
  outputs.stage(output, history_text(real, sample_rate));
  plot_history_files({output}, plot);
  outputs.put_in_place();

  // The larger of the two peak sizes is the scale against which the imaginary part is judged.
  const double peak = std::max(std::fabs(real[high]), std::fabs(real[low]));
  // The imaginary part counts only above one millionth of the peak; the warning comes after the
  // history is already written.
  if (largest_imaginary > 1e-6 * peak) {
    std::fprintf(stderr,
                 "ondrel-tools inverse: %s: the imaginary part reaches %s %% of the peak; the "
                 "real part is written (the table is not conjugate-symmetric)\n",
                 input.c_str(), significant(100.0 * largest_imaginary / peak, 3).c_str());
  }
  // The history starts at 0, so a row's time is its index over the sample rate.
  print_summary(line, count_of(real.size(), "row", "rows"),
                {"positive peak " + significant(real[high], 6) + " G at " +
                     significant(static_cast<double>(high) / sample_rate, 6) + " s",
                 "negative peak " + significant(real[low], 6) + " G at " +
                     significant(static_cast<double>(low) / sample_rate, 6) + " s",
                 "sample rate " + significant(sample_rate, 9) + " Hz"});
  return 0;
}

}  // namespace ondrel::tools
