#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "tools/analysis/recursive_srs.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/history_file.h"
#include "tools/files/history_stream.h"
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
    "                        [--column N|NAME] [--channel N|N,M|all] [--scale S]\n"
    "                        [--rate HZ] [--time-unit s|ms|us|ns]\n"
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
    "-o FILE          '# ...' header naming the kind, unit, damping (5 % damping\n"
    "                 (Q = 10)) and method, then:\n"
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
    "--from F1        lowest natural frequency in Hz (default: one cycle over the\n"
    "                 record, fs / n for n samples, n at most 131072, rounded down\n"
    "                 to two significant digits, at most 10 Hz)\n"
    "--to F2          highest in Hz (default: a quarter of the sample rate fs); at\n"
    "                 most half the sample rate by the fft method, a hundred\n"
    "                 times it by the recursive method.  A range from the record\n"
    "                 is said in a second '#' line of the table and on standard\n"
    "                 output: a 50 Hz record of 31 s gets 0.032 to 12.5 Hz, a\n"
    "                 0.1 s shock at 20 kHz 10 Hz to 5 kHz\n"    "--per-octave K   natural frequencies per octave (default 6)\n"
    "--method recursive  each system's exact state from sample to sample, for any\n"
    "                 length and any natural frequency; the history taken as\n"
    "                 straight lines between samples, and read a block at a\n"
    "                 time, never whole (default); scaled inside as the fft\n"
    "                 method's\n"
    "--method fft     the transfer function on the transform, zero-padded for 10\n"
    "                 time constants of decay of the lowest natural frequency (up\n"
    "                 to 131072 points), then the inverse transform; the history\n"
    "                 taken as band-limited between samples; at most 131072\n"
    "                 samples.  A history whose largest value is outside\n"
    "                 5.4e-20 .. 1.8e19 is scaled by a power of two inside (the\n"
    "                 32-bit rows hold 1e-38 .. 3.4e38) and the peaks scaled back;\n"
    "                 a peak a double cannot hold is refused (status 2)\n"    "--threads T      workers (default: the processor count)\n"
    "--plot PICTURE   also draw the spectrum (.png or .svg; ondrel-tools plot)\n"
    "--window SECONDS a rolling spectrum: one spectrum for every window of the\n"
    "                 record, each with its own residual after it, written as a\n"
    "                 map: '# window_start_s natural_frequency_hz primary_positive\n"
    "                 ...' then the rows window by window, a blank line between\n"
    "                 windows; a last window cut short is left out and said so\n"
    "--step SECONDS   from one window's start to the next's (default: the window)\n"
    "--quiet          no summary on standard output (the rows, the largest\n"
    "                 maximax and where, the damping, the history's column or\n"
    "                 channel)\n"
    "\n"
    "Above about a tenth of the sample rate the two methods part: a band-limited\n"
    "history and straight lines between samples are different signals there, and\n"
    "on broadband input their spectra can differ by tens of per cent (on white\n"
    "noise the fft method's maximax is 3 % above the recursive one's at a tenth of\n"
    "the sample rate, 14 % at a fifth and about 20 % at a quarter).  Sample at ten\n"
    "times the highest natural frequency of interest or more; srs says once on\n"
    "standard error what the method takes the history to be between samples when\n"
    "the range goes past a tenth of the sample rate.\n";

// The spectrum of every window of the record (the whole record without
// --window), each fed as the history streams by: the recursive engine, or
// the samples the fft method transforms (at most max_points of a whole
// record; counted on past it for the message).
struct srs_setup {
  std::vector<double> fns;
  double damping_ratio = 0.0, sample_rate = 0.0;
  srs_kind kind = srs_kind::acceleration;
  unit_system units = unit_system::si;
  unsigned threads = 1;
  bool recursive = true;
  window_plan plan;
  std::string input;  // for messages
};

std::vector<srs_point> peaks_that_fit(const scaled_spectrum& s, const std::string& input, srs_kind kind,
                                      unit_system units);

class srs_sink final : public history_sink {
 public:
  using done_type = std::function<void(std::size_t index, std::vector<srs_point> spectrum)>;
  srs_sink(srs_setup setup, done_type done)
      : setup_(std::move(setup)),
        windows_(setup_.plan, [this] { return std::make_unique<window>(this); },
                 [this](std::size_t index, window& w) { done_(index, w.result()); }),
        done_(std::move(done)) {}
  void feed(const double* x, std::size_t n) override { windows_.feed(x, n); }
  void beside_reader(bool reading) override { threads_ = reading ? 1 : setup_.threads; }
  // The windows cut short by the end (see rolling_windows::finish).
  std::size_t finish(std::size_t& first_dropped) { return windows_.finish(first_dropped); }
  std::size_t samples() const { return windows_.samples(); }
  const srs_setup& setup() const { return setup_; }
  // Samples beyond the fft method's max_points in a whole record: its
  // count, 0 when within.
  std::size_t too_many() const { return too_many_; }
  // The whole record's step, for the fft method (history_source::record_step).
  double record_step = 0.0;

 private:
  struct window {
    explicit window(srs_sink* owner) : owner(owner) {
      const srs_setup& s = owner->setup_;
      if (s.recursive) {
        engine = std::make_unique<recursive_srs>(s.fns, s.damping_ratio, s.sample_rate, s.kind, s.units, s.threads);
      }
    }
    void feed(const double* x, std::size_t n) {
      if (engine) {
        engine->set_threads(owner->threads_);
        engine->feed(x, n);
        return;
      }
      count += n;
      const std::size_t limit = static_cast<std::size_t>(max_points);
      if (owner->setup_.plan.length == 0 && count > limit) {
        samples = std::vector<double>();  // past the transform's limit: only counted
        return;
      }
      samples.insert(samples.end(), x, x + n);
    }
    std::vector<srs_point> result() {
      const srs_setup& s = owner->setup_;
      if (engine) return peaks_that_fit(engine->finish_scaled(), s.input, s.kind, s.units);
      if (count > static_cast<std::size_t>(max_points)) {
        owner->too_many_ = count;
        return {};
      }
      time_history h;
      h.acceleration = std::move(samples);
      h.time_step = s.plan.length == 0 && owner->record_step > 0.0 ? owner->record_step : 1.0 / s.sample_rate;
      const fft_size size = srs_fft_size(h.acceleration.size(), s.sample_rate, s.fns.front(), s.damping_ratio);
      return peaks_that_fit(srs_fft_scaled(h, s.fns, s.damping_ratio, size.points, s.threads, s.kind, s.units),
                            s.input, s.kind, s.units);
    }
    srs_sink* owner;
    std::unique_ptr<recursive_srs> engine;
    std::vector<double> samples;
    std::size_t count = 0;
  };

  srs_setup setup_;
  unsigned threads_ = setup_.threads;
  rolling_windows<std::function<std::unique_ptr<window>()>, std::function<void(std::size_t, window&)>> windows_;
  done_type done_;
  std::size_t too_many_ = 0;
};

// The natural frequencies' range: --from and --to, or from the record.
// The lowest is one cycle over the record, fs / n for n samples (n at most
// rate_look_ahead, the samples known at the opening of any history), rounded
// down to two significant digits, at most 10 Hz (a record shorter than
// 0.1 s holds few cycles of anything slower); the highest a quarter of the sample
// rate.  A 50 Hz earthquake record of 31 s gets 0.032 to 12.5 Hz, a 0.1 s
// shock at 20 kHz 10 Hz to 5 kHz, an hour at 10 kHz 0.076 to 2500 Hz.
struct frequency_range {
  double from = 0.0, to = 0.0;
  bool from_record = false, to_record = false;
};
frequency_range srs_range(const command_line& line, double rate, std::size_t known) {
  frequency_range r;
  r.from_record = !line.has("--from");
  r.to_record = !line.has("--to");
  if (r.from_record) {
    const double cycle = rate / static_cast<double>(std::clamp<std::size_t>(known, 2, rate_look_ahead));
    const double unit = std::pow(10.0, std::floor(std::log10(cycle)) - 1.0);
    r.from = std::floor(cycle / unit * (1.0 + 1e-12)) * unit;
    // The decimal as printed, not 0.032000000000000001.
    parse_double(significant(r.from, 2), r.from);
    r.from = std::min(r.from, 10.0);
  } else {
    r.from = line.number("--from", 0.0);
  }
  r.to = r.to_record ? rate / 4.0 : line.number("--to", 0.0);
  return r;
}

// "natural frequencies from 0.032 to 12.5 Hz, 6 an octave (from the record: ...)"
std::string range_text(const frequency_range& r, long per_octave) {
  std::string text = "natural frequencies from " + significant(r.from, 6) + " to " + significant(r.to, 6) +
                     " Hz, " + std::to_string(per_octave) + " an octave (";
  if (r.from_record) text += r.from == 10.0 ? "the lowest at most 10 Hz" : "the lowest one cycle over the record";
  if (r.from_record && r.to_record) text += ", ";
  if (r.to_record) text += "the highest a quarter of the sample rate";
  return text + ")";
}

// The table with the note as a '#' line after its first.
std::string with_note(std::string table, const std::string& note) {
  if (note.empty()) return table;
  const std::size_t end = table.find('\n');
  return table.insert(end == std::string::npos ? table.size() : end + 1, "# " + note + "\n");
}

// On standard output (standard error when the table goes there: -o -),
// unless --quiet.
void say_range(const command_line& line, const std::string& note) {
  if (!note.empty() && !line.quiet) std::printf("%s\n", note.c_str());
}

// Once, on standard error, where the spectrum goes past a tenth of the
// sample rate: what the method takes the history to be between samples.
void tell_model(const std::string& method, double to, double rate) {
  const double tenth = rate / 10.0;
  if (!(to > tenth * (1.0 + 1e-9))) return;
  std::fprintf(stderr,
               "ondrel-tools srs: above %s Hz, a tenth of the sample rate, the spectrum is that of %s "
               "between samples; a history %s would give another there (tens of per cent apart "
               "on broadband input)\n",
               significant_apart(tenth, to).c_str(),
               method == "fft" ? "the history taken as band-limited" : "straight lines",
               method == "fft" ? "drawn as straight lines between samples" : "taken as band-limited");
}

// The largest maximax of a spectrum so far, where, and which of the four
// peaks it is, for the summary.
struct largest_peak {
  double value = -1.0, frequency = 0.0, window_start = 0.0;
  const char* which = "";
  void take(const std::vector<srs_point>& spectrum, double window = 0.0) {
    for (const srs_point& p : spectrum) {
      const std::pair<double, const char*> four[] = {{p.primary.positive, "primary positive"},
                                                     {p.primary.negative, "primary negative"},
                                                     {p.residual.positive, "residual positive"},
                                                     {p.residual.negative, "residual negative"}};
      for (const auto& [v, name] : four) {
        if (!(v > value)) continue;
        value = v;
        frequency = p.natural_frequency;
        window_start = window;
        which = name;
      }
    }
  }
  // "maximax 16.52 G at 70.71 Hz (primary positive)", as the table writes
  // the numbers.
  std::string text(const char* unit, bool rolling) const {
    return "maximax " + significant(value == 0.0 ? 0.0 : value, 7) + " " + unit + " at " +
           significant(frequency, 7) + " Hz" +
           (rolling ? " in the window from " + shortest(window_start) + " s" : "") + " (" + which + ")";
  }
};

// The peaks in the table's unit, or status 2 where one does not fit what a
// double holds (up to 1.797693e+308), or where a natural frequency's
// maximax falls below the normal doubles (2.225074e-308), which hold it
// with all its digits no more.  A smaller peak beside a normal maximax is
// kept as the subnormal double it is: within a part in 1e16 of the
// maximax, the measure every peak is held to (the residual of a system
// long at rest, say).  Both methods scale a history far outside
// 2^-64 .. 2^64 G by a power of two and hand back the peaks with that
// power: a peak that the scale takes past a double is named here from its
// scaled value.
std::vector<srs_point> peaks_that_fit(const scaled_spectrum& s, const std::string& input,
                                          srs_kind kind, unit_system units) {
  std::vector<srs_point> out = s.points;
  const char* names[4] = {"primary positive", "primary negative", "residual positive",
                          "residual negative"};
  for (srs_point& p : out) {
    const double top = p.maximax();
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
      const bool largest = scaled == top;
      if (above || (largest && value < std::numeric_limits<double>::min())) {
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
  const std::string method = line.text("--method", "recursive");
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
  if (line.has("--from") && !(line.number("--from", 0.0) > 0.0)) usage_error("srs", "--from must be above 0 Hz");

  // The history a block at a time: the recursive method never holds it
  // whole, the fft method gathers up to the 131,072 points it transforms.
  history_stream stream(input, input_options(line));
  srs_setup setup;
  setup.damping_ratio = damping_ratio;
  setup.kind = kind;
  setup.units = units;
  setup.threads = threads;
  setup.recursive = method == "recursive";
  setup.input = input;
  // The natural frequencies at a sample rate, with `known` samples known
  // at the opening; none where --to would be refused (the errors come
  // below, from the rate of the whole look-ahead).
  const auto frequencies_at = [&](double rate, std::size_t known) {
    const frequency_range r = srs_range(line, rate, known);
    const double highest = setup.recursive ? 100.0 * rate : rate / 2.0;
    if (!(r.to <= highest && r.to >= r.from)) return std::vector<double>();
    return natural_frequencies(r.from, r.to, static_cast<int>(per_octave));
  };
  // One spectrum (or map) a channel: one unless several were asked for.
  std::vector<std::vector<srs_point>> spectra(1);
  const auto whole_record = [&spectra](std::size_t, std::vector<srs_point> s) { spectra[0] = std::move(s); };
  const history_options& asked = stream.options();
  const bool several = asked.several();
  if (setup.recursive && !line.has("--window") && threads > 1 && !several) {
    // Started on a text's first rows while the rest of the look-ahead is read.
    stream.start_early([&](double rate) -> std::unique_ptr<history_sink> {
      srs_setup early = setup;
      // As for a record that fills the look-ahead; dropped if it is shorter.
      early.fns = frequencies_at(rate, rate_look_ahead);
      early.sample_rate = rate;
      if (early.fns.empty()) return nullptr;
      return std::make_unique<srs_sink>(std::move(early), whole_record);
    });
  }
  const history_source& source = stream.open();
  tell_time_base("srs", source);
  const std::vector<std::string> names = channel_outputs(line, output, input, source, outputs);
  const std::size_t channels = names.size();
  if (channels > 1 && line.has("--plot")) {
    usage_error("srs", "--plot draws one spectrum: draw each channel's with ondrel-tools plot srs");
  }
  // The channels share the workers, one each.
  if (channels > 1) setup.threads = 1;
  spectra.resize(channels);
  const double sample_rate = source.sample_rate();
  const frequency_range range = srs_range(line, sample_rate, source.samples_ahead());
  const double from = range.from, to = range.to;
  // The fft method's transform holds frequencies up to half the sample
  // rate; the recursive method's model has a response at any natural
  // frequency, solved in pieces of a radian a step: up to a hundred times
  // the sample rate.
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
    usage_error("srs", "the highest natural frequency (" + std::string(line.has("--to") ? "--to" : "default") +
                           " " + significant_apart(to, from) + " Hz) is below the lowest (" +
                           (line.has("--from") ? "--from" : "default") + " " + significant_apart(from, to) +
                           " Hz)");
  }
  setup.fns = frequencies_at(sample_rate, source.samples_ahead());
  // Where the range came from the record, the table and standard output say it.
  const std::string range_note = line.has("--from") && line.has("--to") ? "" : range_text(range, per_octave);
  setup.sample_rate = sample_rate;
  setup.plan = window_option(line, sample_rate);
  const window_plan& plan = setup.plan;
  const bool rolling = plan.length != 0;
  if (rolling && line.has("--plot")) {
    usage_error("srs", "--plot draws one spectrum, not the map of a rolling one (--window)");
  }
  if (method == "fft" && plan.length > static_cast<std::size_t>(max_points)) {
    usage_error("srs", "--window " + line.text("--window", "") + " s is " + std::to_string(plan.length) +
                           " samples: the fft method takes at most 131072 (--method recursive takes any length)");
  }
  const auto warn_padding = [&](std::size_t samples, const char* after, const char* around) {
    const fft_size size = srs_fft_size(samples, sample_rate, setup.fns.front(), damping_ratio);
    if (!size.enough) {
      std::fprintf(stderr,
                   "ondrel-tools srs: 131072 points leave room for %s time constants of "
                   "decay at %s Hz after %s, not 10: the response of the lowest "
                   "natural frequencies wraps around %s\n",
                   significant(size.constants, 3).c_str(), significant(setup.fns.front(), 6).c_str(), after,
                   around);
    }
  };
  if (method == "fft" && rolling) warn_padding(plan.length, "each window", "the window");

  const std::string map_notes = table_notes(srs_text({}, damping_ratio, method, kind, units)) + "; windows of " +
                                shortest(static_cast<double>(plan.length) / sample_rate) + " s every " +
                                shortest(static_cast<double>(plan.step) / sample_rate) + " s";
  std::vector<spectrum_map> maps(channels, spectrum_map(map_notes));
  std::vector<largest_peak> largest(channels);
  const auto sink_of = [&](std::size_t c) {
    return std::make_unique<srs_sink>(setup, [&, c](std::size_t index, std::vector<srs_point> result) {
      if (rolling) {
        const double start = window_start_time(source.start_time(), index, plan, sample_rate);
        largest[c].take(result, start);
        maps[c].add(start, srs_text(result, damping_ratio, method, kind, units));
      } else {
        spectra[c] = std::move(result);
      }
    });
  };
  std::vector<srs_sink*> sinks;
  if (channels == 1) {
    sinks.push_back(&stream.run_as<srs_sink>([&] { return sink_of(0); },
                                             [&](const srs_sink& early) { return early.setup().fns == setup.fns; }));
  } else {
    for (history_sink* s : stream.run_each(sink_of, threads)) sinks.push_back(static_cast<srs_sink*>(s));
  }
  std::size_t dropped = 0, first_dropped = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    srs_sink& sink = *sinks[c];
    sink.record_step = stream.source().record_step();
    if (c == 0 && !rolling && method == "fft" && sink.samples() <= static_cast<std::size_t>(max_points)) {
      warn_padding(sink.samples(), "the last sample", "the record");
    }
    dropped = sink.finish(first_dropped);
    if (sink.too_many() != 0) {
      throw file_error(input, 0, std::to_string(sink.too_many()) +
                                     " samples: the fft method takes at most 131072 (--method recursive "
                                     "takes any length)");
    }
    if (rolling && maps[c].windows() == 0) {
      throw file_error(input, 0, std::to_string(sink.samples()) + " samples: fewer than one window of " +
                                     std::to_string(plan.length));
    }
    outputs.stage(names[c], with_note(rolling ? maps[c].text() : srs_text(spectra[c], damping_ratio, method, kind, units),
                                      range_note));
  }
  if (!rolling) plot_srs_files({names[0]}, plot);
  outputs.put_in_place();
  say_range(line, range_note);
  tell_model(method, to, sample_rate);
  if (rolling) {
    report_dropped_windows("srs", dropped, first_dropped, sinks[0]->samples(), sample_rate, source.start_time());
  }
  for (std::size_t c = 0; c < channels; ++c) {
    if (!rolling) largest[c].take(spectra[c]);
    print_summary(line,
                  rolling ? count_of(maps[c].windows(), "window", "windows") + " of " +
                                count_of(setup.fns.size(), "row", "rows")
                          : count_of(spectra[c].size(), "row", "rows"),
                  {largest[c].text(unit_name(kind, units), rolling),
                   std::string("kind ") + kind_name(kind) + ", " + damping_text(damping_ratio) + ", method " + method,
                   "from " + history_read(input, channels > 1 ? std::string(source.channel_word()) + " " + source.channel_name(c) : source.part())},
                  names[c]);
  }
  return 0;
}

}  // namespace ondrel::tools
