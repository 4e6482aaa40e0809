#include "tools/cli/commands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <thread>

#include "tools/analysis/fourier.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/plot_command.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/tool_error.h"
#include "tools/files/transform_file.h"

namespace ondrel::tools {
namespace {

constexpr const char* transform_help =
    "usage: ondrel-tools transform HISTORY -o TRANSFORM [--points N]\n"
    "\n"
    "The full-sided Fourier transform of a time history, as ondrel reads it.\n"
    "\n"
    "HISTORY    two columns, time (s) and acceleration (G), separated by blanks,\n"
    "           tabs or one comma; '#' lines and one header line are skipped.\n"
    "           The time step must be uniform (within 0.1 %).\n"
    "-o FILE    the transform: frequency (Hz), real part (G), imaginary part (G),\n"
    "           row k at k*fs/N, rows N/2..N-1 the negative frequencies; the\n"
    "           discrete Fourier transform divided by N.\n"
    "--points N zero-pad to N points, a power of two from 2 to 131072 not below\n"
    "           the sample count (default: the next power of two).\n"
    "--plot PICTURE  also draw the spectrum (.png or .svg; ondrel-tools plot).\n";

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
    "Prints the peak positive and negative values and their times.\n";

constexpr const char* srs_help =
    "usage: ondrel-tools srs HISTORY -o SRS [--q Q | --zeta Z] [--from F1] [--to F2]\n"
    "                        [--per-octave K] [--method fft|recursive] [--threads T]\n"
    "\n"
    "The shock response spectrum of a time history: for each natural frequency\n"
    "F1 * 2^(i/K) up to F2, the peak positive and negative absolute acceleration\n"
    "of a base-excited single-degree-of-freedom system.\n"
    "\n"
    "-o FILE          '# ...' header, then: natural_frequency positive_peak\n"
    "                 negative_peak maximax (Hz, G; the negative peak as a magnitude)\n"
    "--q Q            amplification factor (default 10), damping ratio 1/(2Q)\n"
    "--zeta Z         damping ratio instead of Q, between 0 and 1\n"
    "--from F1        lowest natural frequency in Hz (default 10)\n"
    "--to F2          highest in Hz (default: a tenth of the sample rate)\n"
    "--per-octave K   natural frequencies per octave (default 6)\n"
    "--method fft     ondrel's transfer function and product on the transform,\n"
    "                 zero-padded for 10 time constants of decay of the lowest\n"
    "                 natural frequency (up to 131072 points), then the inverse\n"
    "                 transform; each row N-k paired with row k (default)\n"
    "--method recursive  the ramp-invariant recursive filter, for any length\n"
    "--threads T      workers (default: the processor count)\n"
    "--plot PICTURE   also draw the spectrum (.png or .svg; ondrel-tools plot)\n";

bool wants_help(const command_line& line, const char* help) {
  if (line.help) std::fputs(help, stdout);
  return line.help;
}

// The one input operand and the -o output of a command.
void in_and_out(const command_line& line, std::string& input, std::string& output) {
  if (line.operands.size() != 1) {
    usage_error(line.command, line.operands.empty() ? "no input file given"
                                                     : "one input file only");
  }
  if (!line.has("-o")) usage_error(line.command, "no output file given (-o FILE)");
  input = line.operands[0];
  output = line.text("-o", "");
  refuse_same_file(input, output);
}

unsigned default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

int transform_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("transform", args, {"-o", "--points", "--plot"});
  if (wants_help(line, transform_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  const plot_request plot = plot_option(line, {input, output});

  const time_history history = read_history(input);
  const std::size_t samples = history.acceleration.size();
  const std::size_t limit = static_cast<std::size_t>(max_points);
  if (samples > limit) {
    throw file_error(input, 0, std::to_string(samples) +
                                   " samples: a transform holds at most 131072 points");
  }
  std::size_t points = power_of_two_at_least(samples);
  if (line.has("--points")) {
    points = static_cast<std::size_t>(line.whole("--points", 0, 2, max_points));
    if ((points & (points - 1)) != 0 || points < samples) {
      usage_error("transform", "--points " + std::to_string(points) +
                                   ": a power of two not below the " + std::to_string(samples) +
                                   " samples is needed");
    }
  }
  const double sample_rate = 1.0 / history.time_step;
  const std::vector<complex_sample> values = forward_transform(history.acceleration, points);
  write_file_atomically(output, transform_text(values, sample_rate));
  plot_spectrum_files({output}, plot);
  std::printf("%zu samples, padded to %zu points; sample rate %s Hz, %s Hz between rows\n",
              samples, points, significant(sample_rate, 9).c_str(),
              significant(sample_rate / static_cast<double>(points), 9).c_str());
  return 0;
}

int inverse_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("inverse", args, {"-o", "--plot"});
  if (wants_help(line, inverse_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  const plot_request plot = plot_option(line, {input, output});

  const transform_rows rows = read_transform_table(input);
  const double sample_rate = full_sided_sample_rate(rows, input);
  const std::vector<std::complex<double>> history = inverse_transform(rows.value);

  std::vector<double> real(history.size());
  double largest_imaginary = 0.0;
  std::size_t high = 0, low = 0;
  for (std::size_t i = 0; i < history.size(); ++i) {
    real[i] = history[i].real();
    largest_imaginary = std::max(largest_imaginary, std::fabs(history[i].imag()));
    if (real[i] > real[high]) high = i;
    if (real[i] < real[low]) low = i;
  }
  write_file_atomically(output, history_text(real, sample_rate));
  plot_history_files({output}, plot);

  const double peak = std::max(std::fabs(real[high]), std::fabs(real[low]));
  if (largest_imaginary > 1e-6 * peak) {
    std::fprintf(stderr,
                 "ondrel-tools inverse: %s: the imaginary part reaches %s %% of the peak; the "
                 "real part is written (the table is not conjugate-symmetric)\n",
                 input.c_str(), significant(100.0 * largest_imaginary / peak, 3).c_str());
  }
  std::printf("positive peak %s G at %s s\nnegative peak %s G at %s s\n",
              significant(real[high], 6).c_str(),
              significant(static_cast<double>(high) / sample_rate, 6).c_str(),
              significant(real[low], 6).c_str(),
              significant(static_cast<double>(low) / sample_rate, 6).c_str());
  return 0;
}

int srs_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("srs", args,
                         {"-o", "--q", "--zeta", "--from", "--to", "--per-octave", "--method",
                          "--threads", "--plot"});
  if (wants_help(line, srs_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  const plot_request plot = plot_option(line, {input, output});

  if (line.has("--q") && line.has("--zeta")) usage_error("srs", "give --q or --zeta, not both");
  double damping_ratio;
  if (line.has("--zeta")) {
    damping_ratio = line.number("--zeta", 0.0);
    if (!(damping_ratio > 0.0 && damping_ratio < 1.0)) {
      usage_error("srs", "--zeta must be above 0 and below 1");
    }
  } else {
    const double q = line.number("--q", 10.0);
    if (!(q > 0.5)) usage_error("srs", "--q must be above 0.5 (a damping ratio below 1)");
    // As the response program turns a Q into a damping ratio.
    damping_ratio = 1.0 / (2.0 * q);
  }
  const std::string method = line.text("--method", "fft");
  if (method != "fft" && method != "recursive") {
    usage_error("srs", "--method is fft or recursive, not '" + method + "'");
  }
  const long per_octave = line.whole("--per-octave", 6, 1, 96);
  const unsigned threads =
      static_cast<unsigned>(line.whole("--threads", default_threads(), 1, 256));
  const double from = line.number("--from", 10.0);
  if (!(from > 0.0)) usage_error("srs", "--from must be above 0 Hz");

  const time_history history = read_history(input);
  const double sample_rate = 1.0 / history.time_step;
  const double to = line.number("--to", sample_rate / 10.0);
  if (to > sample_rate / 2.0) {
    usage_error("srs", "--to " + significant(to, 6) + " Hz is above half the sample rate (" +
                           significant(sample_rate / 2.0, 6) + " Hz)");
  }
  if (!(to >= from)) {
    usage_error("srs", "the highest natural frequency (" + significant(to, 6) +
                           " Hz) is below the lowest (" + significant(from, 6) + " Hz)");
  }
  const std::vector<double> fns = natural_frequencies(from, to, static_cast<int>(per_octave));

  std::vector<srs_point> spectrum;
  if (method == "fft") {
    const std::size_t samples = history.acceleration.size();
    if (samples > static_cast<std::size_t>(max_points)) {
      throw file_error(input, 0, std::to_string(samples) +
                                     " samples: the fft method takes at most 131072 "
                                     "(--method recursive takes any length)");
    }
    const fft_size size = srs_fft_size(samples, sample_rate, fns.front(), damping_ratio);
    if (!size.enough) {
      std::fprintf(stderr,
                   "ondrel-tools srs: 131072 points leave room for %s time constants of "
                   "decay at %s Hz after the last sample, not 10: the response of the lowest "
                   "natural frequencies wraps around the record\n",
                   significant(size.constants, 3).c_str(), significant(fns.front(), 6).c_str());
    }
    spectrum = srs_fft(history, fns, damping_ratio, size.points, threads);
  } else {
    if (decay_samples(fns.front(), damping_ratio, sample_rate) == max_decay_samples) {
      std::fprintf(stderr,
                   "ondrel-tools srs: the decay after the history is cut at 2^28 samples, "
                   "fewer than 10 time constants at %s Hz\n",
                   significant(fns.front(), 6).c_str());
    }
    spectrum = srs_recursive(history, fns, damping_ratio, threads);
  }
  write_file_atomically(output, srs_text(spectrum, damping_ratio, method));
  plot_srs_files({output}, plot);
  return 0;
}

}  // namespace ondrel::tools
