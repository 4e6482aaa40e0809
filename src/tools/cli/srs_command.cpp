#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"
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
    "usage: ondrel-tools srs HISTORY -o SRS [--kind K] [--units si|imperial]\n"
    "                        [--q Q | --zeta Z] [--from F1] [--to F2] [--per-octave K]\n"
    "                        [--method fft|recursive] [--threads T] [--plot PICTURE]\n"
    "                        [--window SECONDS [--step SECONDS]]\n"
    "                        [--column N|NAME] [--channel N] [--scale S]\n"
    "\n"
    "The shock response spectrum of a time history (base acceleration in G,\n"
    "1 G = 9.80665 m/s^2): for each natural frequency F1 * 2^(i/K) up to F2,\n"
    "the peaks of a response of a base-excited single-degree-of-freedom system,\n"
    "positive and negative, primary and residual.  Each peak is that of the\n"
    "continuous response, between samples too.\n"
    "\n"
    "The ends of the history, both methods: the base acceleration is 0 one step\n"
    "before the first sample and 0 again from one step after the last sample\n"
    "on.  The recursive method starts the system at rest there and joins those\n"
    "zeros to the first and last samples by straight lines over that one step;\n"
    "the fft method takes the band-limited history through the samples and the\n"
    "padding's zeros.  Primary peaks: from the first sample's time to the\n"
    "last's.  Residual peaks: from the last sample's time on, so the step back\n"
    "to 0 counts in the residual, then the free vibration (recursive: for all\n"
    "time; fft: 10 time constants of that natural frequency, within the\n"
    "padding).\n"
    "\n"
    "-o FILE          '# ...' header naming the kind, unit, Q and method, then:\n"
    "                 natural_frequency primary_positive primary_negative\n"
    "                 residual_positive residual_negative maximax (Hz, then the\n"
    "                 primary and residual peaks, negative peaks as magnitudes,\n"
    "                 maximax the largest of the four)\n"
    "--kind K         acceleration: absolute acceleration of the mass (default)\n"
    "                 displacement: the mass's displacement relative to the base\n"
    "                 velocity: its velocity relative to the base\n"
    "                 pseudo-velocity: 2 pi fn times the relative displacement\n"
    "                 pseudo-acceleration: (2 pi fn)^2 times it\n"
    "--units si       mm, m/s and G (default); imperial: in, in/s and G\n"
    "--q Q            amplification factor (default 10), damping ratio 1/(2Q)\n"
    "--zeta Z         damping ratio instead of Q, between 0 and 1\n"
    "--from F1        lowest natural frequency in Hz (default 10)\n"
    "--to F2          highest in Hz (default: a tenth of the sample rate); at\n"
    "                 most half the sample rate by the fft method, a hundred\n"
    "                 times it by the recursive method\n"
    "--per-octave K   natural frequencies per octave (default 6)\n"
    "--method fft     the transfer function on the transform, zero-padded for 10\n"
    "                 time constants of decay of the lowest natural frequency (up\n"
    "                 to 131072 points), then the inverse transform; the history\n"
    "                 taken as band-limited between samples (default); at most\n"
    "                 131072 samples.  A history whose largest value is outside\n"
    "                 5.4e-20 .. 1.8e19 is scaled by a power of two inside (the\n"
    "                 32-bit rows hold 1e-38 .. 3.4e38) and the peaks scaled back;\n"
    "                 a peak a double cannot hold is refused (status 2)\n"
    "--method recursive  the ramp-invariant recursive filter, for any length; the\n"
    "                 history taken as straight lines between samples, and read a\n"
    "                 block at a time, never whole\n"
    "--threads T      workers (default: the processor count)\n"
    "--plot PICTURE   also draw the spectrum (.png or .svg; ondrel-tools plot)\n"
    "--window SECONDS a rolling spectrum: one spectrum for every window of the\n"
    "                 record, each with its own residual after it, written as a\n"
    "                 map: '# window_start_s natural_frequency_hz primary_positive\n"
    "                 ...' then the rows window by window, a blank line between\n"
    "                 windows; a last window cut short is left out and said so\n"
    "--step SECONDS   from one window's start to the next's (default: the window)\n"
    "\n"
    "Above about a tenth of the sample rate the two methods part: a band-limited\n"
    "history and straight lines between samples are different signals there, and\n"
    "on broadband input their spectra can differ by tens of per cent (on white\n"
    "noise the fft method's maximax is 3 % above the recursive one's at a tenth of\n"
    "the sample rate, 14 % at a fifth and about 20 % at a quarter).  Sample at ten\n"
    "times the highest natural frequency of interest or more; srs warns when --to\n"
    "goes past a tenth of the sample rate.\n";

// The recursive engine started on a text's first rows, on a worker of its
// own, while the rest of the rows that set the sample rate are still read
// (on the other core, where there is one): the reading and the spectrum
// overlap instead of taking turns.  The engine is built for the rate the
// first rows give; it is kept only if the whole look-ahead gives the same
// rate to the bit, else dropped and the history run again from its start.
class early_engine {
 public:
  using maker = std::function<std::unique_ptr<recursive_srs>(double rate)>;
  early_engine(maker make, unsigned threads) : make_(std::move(make)), threads_(threads) {}
  ~early_engine() { stop(); }
  early_engine(const early_engine&) = delete;
  early_engine& operator=(const early_engine&) = delete;

  // history_options::early.
  void offer(const double* x, std::size_t n, double rate) {
    if (x == nullptr) {
      // Withdrawn: the engine stopped before the samples go.
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        pieces_.clear();
      }
      stop();
      engine_.reset();
      return;
    }
    if (!started_) {
      started_ = true;
      rate_ = rate;
      engine_ = make_(rate);
      if (!engine_) return;
      engine_->set_threads(1);  // the other core reads meanwhile
      worker_ = std::thread([this] { work(); });
    }
    if (!engine_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back({x, n});
    }
    ready_.notify_one();
  }
  // Once the source is open: the engine and the samples it has taken, if
  // it was built for `rate`; null otherwise.
  std::unique_ptr<recursive_srs> take(double rate, std::size_t& taken) {
    stop();
    if (!engine_ || rate_ != rate) return nullptr;
    taken = taken_;
    engine_->set_threads(threads_);
    return std::move(engine_);
  }

 private:
  struct piece {
    const double* x;
    std::size_t n;
  };
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (worker_.joinable()) worker_.join();
  }
  void work() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return done_ || !pieces_.empty(); });
      if (pieces_.empty()) return;
      piece p = pieces_.front();
      pieces_.pop_front();
      if (done_) {
        // The reading is over: the pieces left, one run on every worker.
        engine_->set_threads(threads_);
        while (!pieces_.empty() && pieces_.front().x == p.x + p.n) {
          p.n += pieces_.front().n;
          pieces_.pop_front();
        }
      }
      lock.unlock();
      engine_->feed(p.x, p.n);
      taken_ += p.n;
    }
  }
  maker make_;
  unsigned threads_;
  bool started_ = false;
  double rate_ = 0.0;
  std::unique_ptr<recursive_srs> engine_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<piece> pieces_;
  bool done_ = false;
  std::size_t taken_ = 0;
};

// The peaks in the table's unit, or status 2 where one does not fit what a
// double holds with all its digits (normal doubles, up to 1.797693e+308).
// Both methods scale a history far outside 2^-64 .. 2^64 G by a power of
// two and hand back the peaks with that power: a peak that the scale takes
// past a double is named here from its scaled value.
std::vector<srs_point> peaks_that_fit(const scaled_spectrum& s, const std::string& input,
                                          srs_kind kind, unit_system units) {
  std::vector<srs_point> out = s.points;
  const char* names[4] = {"primary positive", "primary negative", "residual positive",
                          "residual negative"};
  for (srs_point& p : out) {
    double* values[4] = {&p.primary.positive, &p.primary.negative, &p.residual.positive,
                         &p.residual.negative};
    for (int i = 0; i < 4; ++i) {
      const double scaled = *values[i];
      const std::string where = std::string("the ") + names[i] + " " + kind_name(kind) +
                                " peak at " + significant(p.natural_frequency, 7) + " Hz";
      if (!std::isfinite(scaled)) {
        throw file_error(input, 0, where + " is beyond the range of the method's arithmetic "
                                           "(Q too high for the floats of the fft method's "
                                           "transfer function?)");
      }
      if (scaled == 0.0) continue;
      const double value = std::ldexp(scaled, s.exponent);
      const bool above = !(value <= std::numeric_limits<double>::max());
      if (above || value < std::numeric_limits<double>::min()) {
        // The value in decimal from its logarithm: it has no double of its own.
        const double decimal = std::log10(scaled) + s.exponent * std::log10(2.0);
        const double power = std::floor(decimal);
        std::string text = significant(std::pow(10.0, decimal - power), 7) + "e" +
                           (power < 0 ? "-" : "+") + std::to_string(static_cast<long>(std::fabs(power)));
        throw file_error(input, 0, where + ", " + text + " " + unit_name(kind, units) + ", is " +
                                       (above ? "above the largest value a double holds, " +
                                                    significant(std::numeric_limits<double>::max(), 7)
                                              : "below the smallest a double holds with all its "
                                                "digits, " +
                                                    significant(std::numeric_limits<double>::min(), 7)) +
                                       " (--scale the history down or up)");
      }
      *values[i] = value;
    }
  }
  return out;
}

}  // namespace

int srs_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("srs", args,
                         with_input_options({"-o", "--q", "--zeta", "--from", "--to",
                                             "--per-octave", "--method", "--threads", "--plot",
                                             "--kind", "--units", "--window", "--step"}));
  if (wants_help(line, srs_help, input_options_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);

  const double damping_ratio = damping_option(line);
  const std::string method = line.text("--method", "fft");
  if (method != "fft" && method != "recursive") {
    usage_error("srs", "--method is fft or recursive, not '" + method + "'");
  }
  const std::string kind_text = line.text("--kind", "acceleration");
  srs_kind kind;
  if (!kind_from_name(kind_text, kind)) {
    usage_error("srs", "--kind is acceleration, displacement, velocity, pseudo-velocity or "
                       "pseudo-acceleration, not '" + kind_text + "'");
  }
  const std::string units_text = line.text("--units", "si");
  if (units_text != "si" && units_text != "imperial") {
    usage_error("srs", "--units is si or imperial, not '" + units_text + "'");
  }
  const unit_system units = units_text == "si" ? unit_system::si : unit_system::imperial;
  const long per_octave = line.whole("--per-octave", 6, 1, 96);
  const unsigned threads =
      static_cast<unsigned>(line.whole("--threads", default_threads(), 1, 256));
  const double from = line.number("--from", 10.0);
  if (!(from > 0.0)) usage_error("srs", "--from must be above 0 Hz");

  // The history a block at a time: the recursive method never holds it
  // whole, the fft method gathers up to the 131,072 points it transforms.
  history_options options = input_options(line);
  // The natural frequencies a sample rate gives when --to is left at its
  // tenth; none where --to would be refused (the errors come below, from
  // the rate of the whole look-ahead).
  const auto frequencies_at = [&](double rate) {
    const double top = line.number("--to", rate / 10.0);
    if (!(top <= rate / 2.0 && top >= from)) return std::vector<double>();
    return natural_frequencies(from, top, static_cast<int>(per_octave));
  };
  early_engine early(
      [&](double rate) -> std::unique_ptr<recursive_srs> {
        const std::vector<double> at = frequencies_at(rate);
        if (at.empty()) return nullptr;
        return std::make_unique<recursive_srs>(at, damping_ratio, rate, kind, units, threads);
      },
      threads);
  if (method == "recursive" && !line.has("--window") && threads > 1) {
    options.early = [&early](const double* x, std::size_t n, double rate) { early.offer(x, n, rate); };
  }
  const std::unique_ptr<history_source> source = open_history(input, options);
  const double sample_rate = source->sample_rate();
  const double tenth = sample_rate / 10.0;
  const double to = line.number("--to", tenth);
  // The fft method's transform holds frequencies up to half the sample
  // rate; the recursive method's model has a response at any natural
  // frequency (tending to the input's own peak far above the sample rate),
  // solved in pieces of a radian a step: up to a hundred times the sample
  // rate, 630 pieces a step.
  if (method == "fft" && to > sample_rate / 2.0) {
    usage_error("srs", "--to " + significant_apart(to, sample_rate / 2.0) +
                           " Hz is above half the sample rate (" +
                           significant_apart(sample_rate / 2.0, to) + " Hz of " +
                           significant_apart(sample_rate, 2.0 * to) +
                           " Hz), the highest the fft method's transform holds");
  }
  if (to > 100.0 * sample_rate) {
    usage_error("srs", "--to " + significant_apart(to, 100.0 * sample_rate) +
                           " Hz is above a hundred times the sample rate (" +
                           significant_apart(sample_rate, to / 100.0) + " Hz)");
  }
  if (!(to >= from)) {
    if (!line.has("--to")) {
      usage_error("srs", "--to defaults to a tenth of the sample rate, " +
                             significant_apart(to, from) + " Hz (of " +
                             significant_apart(sample_rate, 10.0 * from) +
                             " Hz), below --from " + significant_apart(from, to) +
                             " Hz: give --to");
    }
    usage_error("srs", "the highest natural frequency (--to " + significant_apart(to, from) +
                           " Hz) is below the lowest (--from " + significant_apart(from, to) +
                           " Hz)");
  }
  if (to > tenth * (1.0 + 1e-9)) {
    std::fprintf(stderr,
                 "ondrel-tools srs: --to %s Hz is past a tenth of the sample rate (%s Hz), "
                 "where the fft and recursive methods model the history between samples "
                 "differently (band-limited, straight lines) and can differ by tens of per "
                 "cent on broadband input\n",
                 significant_apart(to, tenth).c_str(), significant_apart(tenth, to).c_str());
  }
  const std::vector<double> fns = frequencies_at(sample_rate);

  const window_plan plan = window_option(line, sample_rate);
  const bool rolling = plan.length != 0;
  if (rolling && line.has("--plot")) {
    usage_error("srs", "--plot draws one spectrum, not the map of a rolling one (--window)");
  }
  if (method == "fft" && plan.length > static_cast<std::size_t>(max_points)) {
    usage_error("srs", "--window " + line.text("--window", "") + " s is " + std::to_string(plan.length) +
                           " samples: the fft method takes at most 131072 (--method recursive takes any length)");
  }
  const auto warn_padding = [&](std::size_t samples, const char* after, const char* around) {
    const fft_size size = srs_fft_size(samples, sample_rate, fns.front(), damping_ratio);
    if (!size.enough) {
      std::fprintf(stderr,
                   "ondrel-tools srs: 131072 points leave room for %s time constants of "
                   "decay at %s Hz after %s, not 10: the response of the lowest "
                   "natural frequencies wraps around %s\n",
                   significant(size.constants, 3).c_str(), significant(fns.front(), 6).c_str(), after,
                   around);
    }
    return size;
  };

  std::vector<srs_point> spectrum;
  if (method == "fft" && !rolling) {
    const time_history history =
        read_whole(*source, static_cast<std::size_t>(max_points),
                   "the fft method takes at most 131072 (--method recursive takes any length)");
    const fft_size size = warn_padding(history.acceleration.size(), "the last sample", "the record");
    spectrum = peaks_that_fit(
        srs_fft_scaled(history, fns, damping_ratio, size.points, threads, kind, units), input, kind,
        units);
  } else {
    // One accumulator a window (the whole record without --window): the
    // recursive engine fed in blocks, or the fft method's window of samples.
    if (method == "fft") warn_padding(plan.length, "each window", "the window");
    std::size_t early_taken = 0;
    std::unique_ptr<recursive_srs> started = early.take(sample_rate, early_taken);
    struct window_spectrum {
      std::unique_ptr<recursive_srs> recursive;
      std::vector<double> samples;
      std::size_t skip = 0;  // samples the early engine has taken already
      void feed(const double* x, std::size_t n) {
        const std::size_t skipped = std::min(skip, n);
        skip -= skipped;
        x += skipped;
        n -= skipped;
        if (recursive) {
          recursive->feed(x, n);
        } else {
          samples.insert(samples.end(), x, x + n);
        }
      }
    };
    spectrum_map map(table_notes(srs_text({}, damping_ratio, method, kind, units)) + "; windows of " +
                     shortest(static_cast<double>(plan.length) / sample_rate) + " s every " +
                     shortest(static_cast<double>(plan.step) / sample_rate) + " s");
    auto windows = rolling_windows(
        plan,
        [&] {
          auto w = std::make_unique<window_spectrum>();
          if (started) {
            w->recursive = std::move(started);
            w->skip = early_taken;
          } else if (method == "recursive") {
            w->recursive = std::make_unique<recursive_srs>(fns, damping_ratio, sample_rate, kind, units, threads);
          }
          return w;
        },
        [&](std::size_t index, window_spectrum& w) {
          std::vector<srs_point> result;
          if (w.recursive) {
            result = peaks_that_fit(w.recursive->finish_scaled(), input, kind, units);
          } else {
            time_history h;
            h.acceleration = std::move(w.samples);
            h.time_step = 1.0 / sample_rate;
            const fft_size size = srs_fft_size(h.acceleration.size(), sample_rate, fns.front(), damping_ratio);
            result = peaks_that_fit(
                srs_fft_scaled(h, fns, damping_ratio, size.points, threads, kind, units), input,
                kind, units);
          }
          if (rolling) {
            map.add(window_start_time(source->start_time(), index, plan, sample_rate),
                    srs_text(result, damping_ratio, method, kind, units));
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
  outputs.stage(output, srs_text(spectrum, damping_ratio, method, kind, units));
  plot_srs_files({output}, plot);
  outputs.put_in_place();
  return 0;
}

}  // namespace ondrel::tools
