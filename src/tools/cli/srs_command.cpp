#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/analysis/srs.h"
#include "tools/analysis/recursive_srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/files/atomic_output.h"
#include "tools/files/history_file.h"
#include "tools/files/numbers.h"
#include "tools/files/spectrum_map.h"
#include "tools/files/srs_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

constexpr const char* srs_help =
    "usage: ondrel-tools srs HISTORY -o SRS [--q Q | --zeta Z] [--from F1] [--to F2]\n"
    "                        [--per-octave K] [--method fft|recursive] [--threads T]\n"
    "                        [--window SECONDS [--step SECONDS]]\n"
    "                        [--column N|NAME] [--channel N] [--scale S]\n"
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
    "                 transform; each row N-k paired with row k (default);\n"
    "                 at most 131072 samples\n"
    "--method recursive  the ramp-invariant recursive filter, for any length:\n"
    "                 the history is read a block at a time, never whole\n"
    "--threads T      workers (default: the processor count)\n"
    "--plot PICTURE   also draw the spectrum (.png or .svg; ondrel-tools plot)\n"
    "--window SECONDS a rolling spectrum: one spectrum for every window of the\n"
    "                 record, each with its own decay after it, written as a map:\n"
    "                 '# window_start_s natural_frequency_hz primary_positive ...'\n"
    "                 then the rows window by window, a blank line between\n"
    "                 windows; a last window cut short is left out and said so\n"
    "--step SECONDS   from one window's start to the next's (default: the window)\n";

}  // namespace

int srs_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("srs", args,
                         with_input_options({"-o", "--q", "--zeta", "--from", "--to", "--per-octave",
                                             "--method", "--threads", "--plot", "--window", "--step"}));
  if (wants_help(line, srs_help, input_options_help)) return 0;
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

  // The history a block at a time: the recursive method never holds it
  // whole, the fft method gathers up to the 131,072 points it transforms.
  const std::unique_ptr<history_source> source = open_history(input, input_options(line));
  const double sample_rate = source->sample_rate();
  const double to = line.number("--to", sample_rate / 10.0);
  if (to > sample_rate / 2.0) {
    const auto [given, half] = told_apart(to, sample_rate / 2.0);
    usage_error("srs", "--to " + given + " Hz is above half the sample rate (" + half + " Hz)");
  }
  if (!(to >= from)) {
    usage_error("srs", "the highest natural frequency (" + significant(to, 6) +
                           " Hz) is below the lowest (" + significant(from, 6) + " Hz)");
  }
  const std::vector<double> fns = natural_frequencies(from, to, static_cast<int>(per_octave));
  const window_plan plan = window_option(line, sample_rate);
  const bool rolling = plan.length != 0;
  if (rolling && line.has("--plot")) {
    usage_error("srs", "--plot draws one spectrum, not the map of a rolling one (--window)");
  }
  if (method == "fft" && plan.length > static_cast<std::size_t>(max_points)) {
    usage_error("srs", "--window " + line.text("--window", "") + " s is " + std::to_string(plan.length) +
                           " samples: the fft method takes at most 131072 (--method recursive takes any length)");
  }

  if (method == "fft" && rolling) {
    const fft_size size = srs_fft_size(plan.length, sample_rate, fns.front(), damping_ratio);
    if (!size.enough) {
      std::fprintf(stderr,
                   "ondrel-tools srs: 131072 points leave room for %s time constants of "
                   "decay at %s Hz after each window, not 10: the response of the lowest "
                   "natural frequencies wraps around the window\n",
                   significant(size.constants, 3).c_str(), significant(fns.front(), 6).c_str());
    }
  } else if (method == "recursive" &&
             decay_samples(fns.front(), damping_ratio, sample_rate) == max_decay_samples) {
    std::fprintf(stderr,
                 "ondrel-tools srs: the decay after the history is cut at 2^28 samples, "
                 "fewer than 10 time constants at %s Hz\n",
                 significant(fns.front(), 6).c_str());
  }

  std::vector<srs_point> spectrum;
  if (method == "fft" && !rolling) {
    const time_history history =
        read_whole(*source, static_cast<std::size_t>(max_points),
                   "the fft method takes at most 131072 (--method recursive takes any length)");
    const fft_size size =
        srs_fft_size(history.acceleration.size(), sample_rate, fns.front(), damping_ratio);
    if (!size.enough) {
      std::fprintf(stderr,
                   "ondrel-tools srs: 131072 points leave room for %s time constants of "
                   "decay at %s Hz after the last sample, not 10: the response of the lowest "
                   "natural frequencies wraps around the record\n",
                   significant(size.constants, 3).c_str(), significant(fns.front(), 6).c_str());
    }
    spectrum = srs_fft(history, fns, damping_ratio, size.points, threads);
  } else {
    // One accumulator a window (the whole record without --window): the
    // recursive filter's state, or the fft method's window of samples.
    struct window_spectrum {
      std::unique_ptr<recursive_srs> recursive;
      std::vector<double> samples;
      void feed(const double* x, std::size_t n) {
        if (recursive) {
          recursive->feed(x, n);
        } else {
          samples.insert(samples.end(), x, x + n);
        }
      }
    };
    const double step_s = static_cast<double>(plan.step) / sample_rate;
    std::string notes = srs_text({}, damping_ratio, method);
    spectrum_map map(table_notes(notes) + "; windows of " +
                     shortest(static_cast<double>(plan.length) / sample_rate) + " s every " +
                     shortest(step_s) + " s");
    auto windows = rolling_windows(
        plan,
        [&] {
          auto w = std::make_unique<window_spectrum>();
          if (method == "recursive") w->recursive = std::make_unique<recursive_srs>(fns, damping_ratio, sample_rate, srs_kind::acceleration,
                                                           unit_system::si, threads);
          return w;
        },
        [&](std::size_t index, window_spectrum& w) {
          std::vector<srs_point> result;
          if (w.recursive) {
            result = w.recursive->finish();
          } else {
            time_history h;
            h.acceleration = std::move(w.samples);
            h.time_step = 1.0 / sample_rate;
            const fft_size size = srs_fft_size(h.acceleration.size(), sample_rate, fns.front(), damping_ratio);
            result = srs_fft(h, fns, damping_ratio, size.points, threads);
          }
          if (rolling) {
            map.add(window_start_time(source->start_time(), index, plan, sample_rate),
                    srs_text(result, damping_ratio, method));
          } else {
            spectrum = std::move(result);
          }
        });
    stream_history(*source, [&](const double* block, std::size_t count) { windows.feed(block, count); });
    std::size_t first_dropped = 0;
    const std::size_t dropped = windows.finish(first_dropped);
    if (rolling) {
      if (map.windows() == 0) {
        throw file_error(input, 0, std::to_string(windows.samples()) + " samples: fewer than one window of " +
                                       std::to_string(plan.length));
      }
      outputs.stage(output, map.text());
      outputs.put_in_place();
      report_dropped_windows("srs", dropped, first_dropped, windows.samples(), sample_rate,
                             source->start_time());
      return 0;
    }
  }
  outputs.stage(output, srs_text(spectrum, damping_ratio, method));
  plot_srs_files({output}, plot);
  outputs.put_in_place();
  return 0;
}

}  // namespace ondrel::tools
