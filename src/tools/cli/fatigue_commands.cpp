// Fatigue: rainflow (the cycles of a history) and fds (the fatigue damage
// spectrum of a history or of a PSD).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include "tools/analysis/fatigue.h"
#include "tools/analysis/fds_engine.h"
#include "tools/analysis/random_vibration.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/history_stream.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// Printed by wants_help for rainflow --help, along with input_options_help. That shared text
// covers --column, --channel, --scale, --rate and --time-unit, which this text names only in its
// usage lines.
constexpr const char* rainflow_help =
    "usage: ondrel-tools rainflow HISTORY -o CYCLES [--bins N]\n"
    "                        [--column N|NAME] [--channel N] [--scale S]\n"
    "                        [--rate HZ] [--time-unit s|ms|us|ns]\n"
    "\n"
    "Rainflow counting of a history's samples (G, or whatever the column holds):\n"
    "the reversals (the samples where the history turns; plateaus merged, the\n"
    "first and last samples kept) are counted by the four-point rule on the\n"
    "stack of reversals still open, and the residue left at the end is counted\n"
    "as half cycles, range by range.  The same counts as the three-point rule\n"
    "with its start-point half cycles.  Read a block at a time: the stack is all\n"
    "that is kept, any length in bounded memory.\n"
    "\n"
    "-o FILE    '# ...' header (cycles, half cycles, the largest range), then\n"
    "           one row per counted cycle in the order closed: range mean count\n"
    "           (range peak to valley, mean their middle, count 1 or 0.5)\n"
    "--bins N   instead a histogram of the ranges: N bins of equal width from 0,\n"
    "           the width the least power of two that puts the largest range in\n"
    "           the last of them (exact and kept as the history streams): rows\n"
    "           range_from range_to cycles, a range on an edge in the bin above\n"
    "--quiet    no summary on standard output\n";

// Printed by wants_help for fds --help, along with input_options_help. The header and columns it
// describes are the ones fds_text builds, and the refusal at its end is the range check in
// fds_text.
constexpr const char* fds_help =
    "usage: ondrel-tools fds HISTORY -o FDS [--b B[,B2...]] [--c C] [--q Q | --zeta Z]\n"
    "                        [--from F1] [--to F2] [--per-octave K] [--kind K]\n"
    "                        [--units si|imperial] [--threads T] [input options]\n"
    "       ondrel-tools fds PSD --duration T -o FDS [--method narrow-band|dirlik] ...\n"
    "\n"
    "The fatigue damage spectrum: for each natural frequency F1 * 2^(i/K) up to\n"
    "F2, the fatigue damage of a response of a base-excited single-degree-of-\n"
    "freedom system by Miner's rule on a Basquin S-N curve N (S/2)^b = C:\n"
    "\n"
    "    D = sum over cycles of n_i (S_i / 2)^b / C\n"
    "\n"
    "S_i a cycle's range (peak to valley) in the kind's unit, S_i / 2 its\n"
    "amplitude, n_i 1 for a full cycle and 0.5 for a half cycle.  D is in\n"
    "(unit)^b / C: with C = 1 (default) the damage per unit S-N constant.\n"
    "\n"
    "Of a history (no --duration): each system's exact response to the base\n"
    "acceleration taken as straight lines between samples (the recursive engine\n"
    "of srs, from rest one step before the first sample), its turning points\n"
    "between samples solved exactly, rainflow counted as they come (as rainflow\n"
    "counts) up to the last sample, whose value ends the record; the residue as\n"
    "half cycles.  The free vibration after the record is not counted.  Natural\n"
    "frequencies up to the sample rate / 2 pi (a step of at most a radian).\n"
    "Read a block at a time: any length in bounded memory.\n"
    "\n"
    "Of a PSD (--duration T s): the expected damage of the stationary Gaussian\n"
    "response over T from its spectral moments m_k = integral f^k G(f) df (G the\n"
    "response PSD, each integral by the walk and bound of vrs, relative 1e-7):\n"
    "  narrow-band  D = nu0 T (sqrt(2 m0))^b Gamma(1 + b/2) / C, nu0 = sqrt(m2/m0)\n"
    "               (Rayleigh amplitudes; above the rainflow damage of a broad\n"
    "               response)\n"
    "  dirlik       D = nu_p T E[(S/2)^b] / C, nu_p = sqrt(m4/m2), S by Dirlik's\n"
    "               density of rainflow ranges (closed form; default)\n"
    "\n"
    "-o FILE          '# fatigue damage spectrum: method M, kind K (unit), Q = ..\n"
    "                 (zeta = ..), duration = T s, C = C, b = B1 B2 ...' then a\n"
    "                 line naming the columns, natural_frequency_hz damage_bB1\n"
    "                 ..., one row per natural frequency (M: rainflow,\n"
    "                 narrow-band or dirlik; T the history's samples / rate)\n"
    "--b B[,B2...]    Basquin slopes, above 0 (default 8): a column each\n"
    "--c C            the S-N constant C in (unit)^b, above 0 (default 1)\n"
    "--kind K         pseudo-velocity (default): 2 pi fn times the relative\n"
    "                 displacement; acceleration (absolute), displacement,\n"
    "                 velocity (relative), pseudo-acceleration, as srs\n"
    "--units si       mm, m/s and G (default); imperial: in, in/s and G\n"
    "--q Q            amplification factor (default 10), damping ratio 1/(2Q)\n"
    "--zeta Z         damping ratio instead of Q, between 0 and 1\n"
    "--from F1        lowest natural frequency in Hz (default 10)\n"
    "--to F2          highest in Hz (default: a tenth of the sample rate for a\n"
    "                 history, the PSD's highest row for a PSD)\n"
    "--per-octave K   natural frequencies per octave (default 6)\n"
    "--duration T     the PSD's exposure in seconds (a PSD input)\n"
    "--method M       narrow-band or dirlik (a PSD input; default dirlik)\n"
    "--threads T      workers (default: the processor count)\n"
    "--quiet          no summary on standard output\n"
    "A damage beyond what a double holds (1e308, or below 2.2e-308) is refused\n"
    "(status 2): set --c to bring it in.\n";

// A histogram of ranges with bins of a power-of-two width, merged in pairs
// when a range passes the last bin.
class range_histogram {
 public:
  // Every bin starts at zero and the width at 0. Only the first positive range fixes the width, so
  // a histogram that never sees one keeps width 0 and prints every edge as 0.
  explicit range_histogram(std::size_t bins) : counts_(bins, 0.0) {}
  // Adds n (1 for a cycle, 0.5 for a half cycle) for one range. A range not above 0, NaN included,
  // is counted in the first bin and neither sets nor changes the width, because no exponent is
  // taken from it.
  void add(double range, double n) {
    if (!(range > 0.0)) {
      counts_[0] += n;
      largest_ = std::max(largest_, range);
      return;
    }
    // The first positive range sets the width to 2^(e-40), where e is its binary exponent. That is
    // below any width able to hold it: with at most 1000000 < 2^20 bins, the least width must
    // exceed range / bins > 2^(e-20). Doubling from there stops at the least fitting power of two.
    // Example: 10 bins, range 3 (e = 1): 0.25 * 10 = 2.5 does not exceed 3, but 0.5 * 10 = 5 does,
    // so the width becomes 0.5.
    if (width_ == 0.0) width_ = std::ldexp(1.0, std::ilogb(range) - 40);
    while (!(range < width_ * static_cast<double>(counts_.size()))) widen();
    // floor puts a range lying on an edge into the bin above it. With width 0.5, a range of 1.0
    // lands in bin 2, which runs from 1 to 1.5.
    counts_[static_cast<std::size_t>(std::floor(range / width_))] += n;
    largest_ = std::max(largest_, range);
  }
  // Writes a header with the bin count, the width, the cycles passed in by the caller and the
  // largest range added. Then comes one row per bin with its lower edge width * i, its upper edge
  // width * (i + 1) and its count.
  std::string text(double cycles) const {
    std::string out = "# rainflow histogram: " + std::to_string(counts_.size()) + " bins of " + shortest(width_) +
                      ", " + shortest(cycles) + " cycles, largest range " + shortest(largest_) +
                      "\n# range_from range_to cycles\n";
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      out += shortest(width_ * static_cast<double>(i)) + " " + shortest(width_ * static_cast<double>(i + 1)) + " " +
             shortest(counts_[i]) + "\n";
    }
    return out;
  }
  double width() const { return width_; }

 private:
  // Halves the resolution. Old bins 2k and 2k + 1 together cover [2k w, (2k + 2) w), which is
  // exactly new bin k of width 2w, so their counts are summed there. The upper half of the bins is
  // left empty for larger ranges.
  void widen() {
    std::vector<double> merged(counts_.size(), 0.0);
    for (std::size_t i = 0; i < counts_.size(); ++i) merged[i / 2] += counts_[i];
    counts_ = std::move(merged);
    width_ *= 2.0;
  }
  // Kept as doubles because half cycles add 0.5.
  std::vector<double> counts_;
  // largest_ starts at 0 and only rises, so with no positive range the header reports a largest
  // range of 0.
  double width_ = 0.0, largest_ = 0.0;
};

// Splits --b (default "8") at each comma and parses the fields in order. Each slope must lie in
// (0, 1000]; NaN fails the first test. One bad field refuses the whole text, which is quoted in
// the message. Slopes are kept as given, repeats included, and each gets its own damage column.
std::vector<double> slope_list(const command_line& line) {
  const std::string text = line.text("--b", "8");
  std::vector<double> slopes;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    // When no comma is left, the substring runs to the end of the text, and the loop stops after
    // this field.
    const std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    double b = 0.0;
    if (!parse_double(field, b) || !(b > 0.0) || !(b <= 1000.0)) {
      usage_error(line.command, "--b takes slopes above 0 and at most 1000, comma-separated, not '" + text + "'");
    }
    slopes.push_back(b);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return slopes;
}

// Slopes are written the same way in the header's b list and in each damage_b column name, so the
// two always agree.
std::string b_text(double b) { return shortest(b); }

// The table, or status 2 where a damage is beyond a double.
std::string fds_text(const std::vector<double>& fns, const std::vector<std::vector<double>>& log10_damage,
                     const std::string& method, srs_kind kind, unit_system units, double zeta, double duration,
                     double c, const std::vector<double>& slopes, const std::string& input) {
  // Q is shown as 1/(2 zeta), so zeta 0.05 prints Q = 10. Every slope follows 'b =' in the order
  // given.
  std::string out = "# fatigue damage spectrum: method " + method + ", kind " + kind_name(kind) + " (" +
                    unit_name(kind, units) + "), Q = " + shortest(1.0 / (2.0 * zeta)) + " (zeta = " + shortest(zeta) +
                    "), duration = " + shortest(duration) + " s, C = " + shortest(c) + ", b =";
  for (const double b : slopes) out += " " + b_text(b);
  out += "\n# natural_frequency_hz";
  // One column per slope, in the same order as the entries of each row of log10_damage.
  for (const double b : slopes) out += " damage_b" + b_text(b);
  out += "\n";
  for (std::size_t i = 0; i < fns.size(); ++i) {
    out += shortest(fns[i]);
    for (std::size_t k = 0; k < slopes.size(); ++k) {
      // Damages arrive as log10, so a value past what a double holds can still be named in the
      // message. Minus infinity stands for a damage of 0 and prints as 0.
      const double l = log10_damage[i][k];
      double d = 0.0;
      if (l != -std::numeric_limits<double>::infinity()) {
        // Above 308.5 the power is not taken; the value is set to infinity, which the test below
        // refuses. A value below the smallest normal double (about 2.2e-308) is refused too: l =
        // -310 gives about 1e-310. A NaN log fails the first comparison. Because fds_text runs
        // before stage, a refusal leaves the output unwritten.
        d = l > 308.5 ? HUGE_VAL : std::pow(10.0, l);
        if (!(d <= std::numeric_limits<double>::max()) || d < std::numeric_limits<double>::min()) {
          throw file_error(input, 0, "the damage at " + significant(fns[i], 7) + " Hz for b = " + b_text(slopes[k]) +
                                         " is 1e" + significant(l, 6) +
                                         ", beyond what a double holds (set --c to bring it in)");
        }
      }
      out += " " + shortest(d);
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// Counts one channel's cycles as the history streams in and writes either every cycle or a
// histogram. The counter calls sink for each cycle it closes, both during add and during finish.
// sink updates the totals and then either appends a text row or adds to a bin.
int rainflow_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line("rainflow", args, with_input_options({"-o", "--bins"}));
  if (wants_help(line, rainflow_help, input_options_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  // With no --bins, bins is 0 and each cycle gets its own row. With --bins, the count must be from
  // 1 to 1000000.
  const long bins = line.has("--bins") ? line.whole("--bins", 0, 1, 1000000) : 0;
  // The output is registered first, staged once its text is complete and put in place only at the
  // end. An error while reading therefore leaves any earlier file as it was.
  output_set outputs;
  outputs.add(output);
  history_stream stream(input, input_options(line));
  const history_source& source = stream.open();
  tell_time_base("rainflow", source);
  // One counter serves one channel, so a request for several channels is refused.
  if (stream.options().several()) usage_error("rainflow", "one channel at a time (--channel N)");
  rainflow_counter counter;
  // Without --bins the histogram gets a single bin and is never fed.
  range_histogram histogram(bins > 0 ? static_cast<std::size_t>(bins) : 1);
  std::string rows;
  double cycles = 0.0, halves = 0.0, largest = 0.0;
  // n is 1 or 0.5. cycles sums n, while halves counts half cycles one by one, so two half cycles
  // add 1 to cycles and 2 to halves.
  const auto sink = [&](double range, double mean, double n) {
    cycles += n;
    if (n == 0.5) halves += 1.0;
    largest = std::max(largest, range);
    if (bins > 0) {
      histogram.add(range, n);
    } else {
      rows += shortest(range) + " " + shortest(mean) + " " + (n == 1.0 ? "1" : "0.5") + "\n";
    }
  };
  // run takes a factory for the sink that receives each block of samples. A non-finite sample
  // throws before it reaches the counter, which ends the command with nothing written.
  stream.run([&] {
    return std::make_unique<function_sink>([&](const double* x, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) throw file_error(input, 0, "a sample is not a finite number");
        counter.add(x[i], sink);
      }
    });
  });
  // Runs after the last block. The reversals still open are counted here and may call sink again,
  // so the totals and rows are read only after this call.
  counter.finish(sink);
  if (bins > 0) {
    outputs.stage(output, histogram.text(cycles));
  } else {
    outputs.stage(output, "# rainflow cycles: " + shortest(cycles) + " cycles (" + shortest(halves) +
                              " half cycles), largest range " + shortest(largest) + "\n# range mean count\n" + rows);
  }
  outputs.put_in_place();
  // The summary names the number of bins when --bins is given, otherwise it says cycles.
  print_summary(line, bins > 0 ? count_of(static_cast<std::size_t>(bins), "bin", "bins") : "cycles",
                {shortest(cycles) + " cycles (" + shortest(halves) + " half cycles)", "largest range " + shortest(largest),
                 "from " + history_read(input, source.part())});
  return 0;
}

// Builds the fatigue damage spectrum from a PSD when --duration is present, or from a streamed
// history otherwise. Either way the result is a table of log10 damage per natural frequency and
// slope, which fds_text turns into the output.
int fds_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "fds", args,
      with_input_options({"-o", "--b", "--c", "--q", "--zeta", "--from", "--to", "--per-octave", "--kind", "--units",
                          "--threads", "--duration", "--method"}));
  if (wants_help(line, fds_help, input_options_help)) return 0;
  std::string input, output;
  in_and_out(line, input, output);
  const std::vector<double> slopes = slope_list(line);
  const double c = line.number("--c", 1.0);
  // C must be positive and finite; NaN fails the first test. Damage is later divided by C by
  // subtracting log10 C.
  if (!(c > 0.0) || !std::isfinite(c)) usage_error("fds", "--c must be above 0");
  const double zeta = damping_option(line);
  const std::string kind_text = line.text("--kind", "pseudo-velocity");
  srs_kind kind;
  if (!kind_from_name(kind_text, kind)) {
    usage_error("fds", "--kind is acceleration, displacement, velocity, pseudo-velocity or "
                       "pseudo-acceleration, not '" + kind_text + "'");
  }
  const std::string units_text = line.text("--units", "si");
  if (units_text != "si" && units_text != "imperial") usage_error("fds", "--units is si or imperial, not '" + units_text + "'");
  // Only the two names checked above can reach this line, so anything other than si means
  // imperial.
  const unit_system units = units_text == "si" ? unit_system::si : unit_system::imperial;
  const long per_octave = line.whole("--per-octave", 6, 1, 96);
  // Workers for the history engine, from 1 to 256, defaulting to default_threads(). The PSD branch
  // does not use them.
  const unsigned threads = static_cast<unsigned>(line.whole("--threads", default_threads(), 1, 256));
  const double from = line.number("--from", 10.0);
  if (!(from > 0.0) || !std::isfinite(from)) usage_error("fds", "--from must be above 0 Hz");
  // --method is parsed for both inputs, so a bad name is refused even for a history. A history
  // given --method at all is refused further down.
  psd_damage_method psd_method = psd_damage_method::dirlik;
  const std::string method_text = line.text("--method", "dirlik");
  if (!method_from_name(method_text, psd_method)) {
    usage_error("fds", "--method is narrow-band or dirlik, not '" + method_text + "'");
  }
  // The presence of --duration decides the kind of input. Its value is checked only in the PSD
  // branch.
  const bool of_psd = line.has("--duration");
  output_set outputs;
  outputs.add(output);
  std::vector<double> fns;
  std::vector<std::vector<double>> damage;
  std::string method, read;
  double duration = 0.0;
  if (of_psd) {
    duration = line.number("--duration", 0.0);
    if (!(duration > 0.0) || !std::isfinite(duration)) usage_error("fds", "--duration must be above 0 s");
    const psd_damage_method m = psd_method;
    method = method_name(m);
    const psd_table table = read_psd_table(input);
    const psd_profile psd(table.frequency, table.density);
    // --to defaults to the PSD's highest frequency and must not be below --from; NaN fails the
    // comparison.
    const double to = line.number("--to", psd.highest());
    if (!(to >= from) || !std::isfinite(to)) usage_error("fds", "--to must not be below --from");
    fns = natural_frequencies(from, to, static_cast<int>(per_octave));
    for (const double fn : fns) {
      std::vector<double> row;
      try {
        const response_moments mo = psd_response_moments(psd, fn, zeta, kind, units);
        // Each slope's damage is computed without C and then has log10 C subtracted: with --c
        // 1e10, 10 is taken off.
        for (const double b : slopes) row.push_back(log10_psd_damage(mo, b, duration, m) - std::log10(c));
      } catch (const std::domain_error& e) {
        // A domain_error from the moments or the damage is reported together with the natural
        // frequency where it arose.
        throw file_error(input, 0, "at " + significant(fn, 7) + " Hz: " + e.what());
      }
      damage.push_back(std::move(row));
    }
    read = input;
  } else {
    method = "rainflow";
    history_stream stream(input, input_options(line));
    const history_source& source = stream.open();
    // A history's damage is counted: a formula for a PSD has no place here.
    if (line.has("--method")) usage_error("fds", "--method is for a PSD (with --duration)");
    tell_time_base("fds", source);
    if (stream.options().several()) usage_error("fds", "one channel at a time (--channel N)");
    const double rate = source.sample_rate();
    // --to defaults to a tenth of the sample rate. It may not be below --from or above
    // fds_engine::highest_fn(rate).
    const double to = line.number("--to", rate / 10.0);
    if (!(to >= from) || !std::isfinite(to)) usage_error("fds", "--to must not be below --from");
    if (to > fds_engine::highest_fn(rate)) {
      usage_error("fds", "--to " + significant_apart(to, fds_engine::highest_fn(rate)) +
                             " Hz is above the sample rate / 2 pi (" +
                             significant_apart(fds_engine::highest_fn(rate), to) + " Hz)");
    }
    fns = natural_frequencies(from, to, static_cast<int>(per_octave));
    // The engine is built once for all natural frequencies and slopes. It is fed block by block
    // and finished once after the stream ends.
    fds_engine engine(fns, zeta, rate, kind, units, slopes, threads);
    std::size_t samples = 0;
    // The whole block is checked before any of it is fed, so the engine never sees part of a block
    // that holds a non-finite sample.
    stream.run([&] {
      return std::make_unique<function_sink>([&](const double* x, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          if (!std::isfinite(x[i])) throw file_error(input, 0, "a sample is not a finite number");
        }
        samples += n;
        engine.feed(x, n);
      });
    });
    // The record's length comes from the samples actually read: 10000 samples at 2000 Hz give 5 s.
    duration = static_cast<double>(samples) / rate;
    // finish yields the points that fds_text pairs by index with fns. log10_damage(k, c) gives
    // slope k's damage for this C.
    for (const fds_engine::point& p : engine.finish()) {
      std::vector<double> row;
      for (std::size_t k = 0; k < slopes.size(); ++k) row.push_back(p.log10_damage(k, c));
      damage.push_back(std::move(row));
    }
    read = history_read(input, source.part());
  }
  // fds_text is evaluated before stage, so a damage past a double throws here and no output is
  // written.
  outputs.stage(output, fds_text(fns, damage, method, kind, units, zeta, duration, c, slopes, input));
  outputs.put_in_place();
  // The largest damage of the first slope and where.
  std::size_t at = 0;
  // The comparison is on log10 values. The strict > keeps the lowest frequency on a tie, and a
  // minus-infinity damage never wins over a finite one.
  for (std::size_t i = 1; i < fns.size(); ++i) {
    if (damage[i][0] > damage[at][0]) at = i;
  }
  // The largest damage is written as 1e followed by its log10 to six significant digits.
  print_summary(line, count_of(fns.size(), "row", "rows"),
                {"largest damage (b = " + b_text(slopes[0]) + ") 1e" + significant(damage[at][0], 6) + " at " +
                     significant(fns[at], 7) + " Hz",
                 std::string("method ") + method + ", kind " + kind_name(kind) + ", " + damping_text(zeta) +
                     ", duration " + shortest(duration) + " s",
                 "from " + read});
  return 0;
}

}  // namespace ondrel::tools
