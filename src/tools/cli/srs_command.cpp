#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/srs_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr const char* srs_help =
    "usage: ondrel-tools srs HISTORY -o SRS [--q Q | --zeta Z] [--from F1] [--to F2]\n"
    "                        [--per-octave K] [--method fft|recursive] [--threads T]\n"
    "\n"
    "The shock response spectrum of a time history: for each natural frequency\n"
    "F1 * 2^(i/K) up to F2, the peak positive and negative absolute acceleration\n"
    "of a base-excited single-degree-of-freedom system.\n"
    "\n"
    "-o FILE          '# ...' header naming the kind, unit, Q and method, then:\n"
    "                 natural_frequency primary_positive primary_negative\n"
    "                 residual_positive residual_negative maximax (Hz, then the\n"
    "                 peaks while the history lasts and in the decay after it,\n"
    "                 negative peaks as magnitudes, maximax the largest of the four)\n"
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

}  // namespace

int srs_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("srs", args,
                         {"-o", "--q", "--zeta", "--from", "--to", "--per-octave", "--method",
                          "--threads", "--plot"});
  if (wants_help(line, srs_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  output_set outputs;
  outputs.add(output);
  const plot_request plot =
      plot_option(line, {{"the input", input}, {"the output (-o)", output}}, outputs);

  const double damping_ratio = damping_option(line);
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
  outputs.stage(output, srs_text(spectrum, damping_ratio, method));
  plot_srs_files({output}, plot);
  outputs.put_in_place();
  return 0;
}

}  // namespace ondrel::tools
