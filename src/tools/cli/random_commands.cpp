// Random vibration: psd (Welch's estimate of a history's PSD), vrs (the
// vibration response spectrum of a PSD) and psd-response (the response PSD
// of one system).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "tools/analysis/psd.h"
#include "tools/analysis/random_vibration.h"
#include "tools/analysis/srs.h"
#include "tools/cli/args.h"
#include "tools/cli/band_parts.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/band_table.h"
#include "tools/files/damping_text.h"
#include "tools/files/history_file.h"
#include "tools/files/history_stream.h"
#include "tools/files/numbers.h"
#include "tools/files/psd_table.h"
#include "tools/files/spectrum_map.h"
#include "tools/files/tool_error.h"
#include "tools/plots/random_plots.h"

namespace ondrel::tools {
namespace {

constexpr const char* psd_help =
    "usage: ondrel-tools psd HISTORY -o PSD [--df HZ] [--overlap F] [--taper hann|rect]\n"
    "                        [--detrend mean|none] [--window SECONDS [--step SECONDS]]\n"
    "                        [--column N|NAME] [--channel N|N,M|all] [--scale S]\n"
    "                        [--rate HZ] [--time-unit s|ms|us|ns]\n"
    "\n"
    "The power spectral density of a time history by Welch's method: one-sided,\n"
    "in G^2/Hz, the average of the segments' windowed periodograms.  The\n"
    "history is read a block at a time, never whole: any length.\n"
    "\n"
    "-o FILE     '# ...' header (GRMS, Welch sum, df, segments, window), then\n"
    "            frequency_hz psd_g2_per_hz rows from 0 to half the sample rate\n"
    "--df HZ     frequency resolution: segments of round(fs/df) samples (default\n"
    "            1 Hz, or 4 fs / n for a record of n < 4 fs samples, n at most\n"
    "            131072: 40 Hz for a 0.1 s shock at 20 kHz; said so)\n"
    "--overlap F the fraction of a segment shared with the next, from 0 to below 1\n"
    "            (default 0.5): floor(F * segment) samples\n"
    "--taper W   each segment's window: hann (periodic; default) or rect (also\n"
    "            --window hann|rect)\n"
    "--detrend D mean (each segment's mean removed; default) or none\n"
    "--plot PICTURE  also draw the PSD (.png or .svg; ondrel-tools plot psd)\n"
    "--octave N  the 1/N octave band levels of the PSD instead of its rows (N = 1,\n"
    "            3, 6 or 12), as ondrel-tools bands writes them from this table:\n"
    "            centre_hz nominal_hz lower_edge_hz upper_edge_hz\n"
    "            band_psd_g2_per_hz band_grms_g, the bands within df to fs/2\n"
    "--window SECONDS  a rolling spectrum: one PSD for every window of the record,\n"
    "            written as a map, '# window_start_s frequency_hz psd_g2_per_hz ...'\n"
    "            then the rows window by window (0 Hz left out), a blank line\n"
    "            between windows; a last window cut short is left out and said so\n"
    "--step SECONDS  from one window's start to the next's (default: the window);\n"
    "            only with --window SECONDS\n"
    "--quiet     no summary on standard output (the rows, the GRMS and the Welch\n"
    "            sum, the segments, the largest density and where, the history's\n"
    "            column or channel)\n"
    "The GRMS in the header (and printed) is the table's as vrs, psd-response\n"
    "and plot psd read it: the integral of straight log-log lines between its\n"
    "rows (linear from 0 Hz and where a density is 0).  The Welch sum beside it\n"
    "is sqrt(df x the sum of the rows), the estimate's total power (the\n"
    "record's RMS, less its segments' means unless --detrend none).\n";

constexpr const char* vrs_help =
    "usage: ondrel-tools vrs PSD -o VRS [--q Q | --zeta Z] [--from F1] [--to F2]\n"
    "                        [--per-octave K] [--duration T] [--linear]\n"
    "\n"
    "The vibration response spectrum of a PSD: for each natural frequency\n"
    "F1 * 2^(i/K) up to F2, the GRMS of the absolute acceleration of a\n"
    "base-excited single-degree-of-freedom system, sqrt(integral |T(f)|^2 P(f) df),\n"
    "with Miles' estimate sqrt(pi/2 fn Q P(fn)) beside it.\n"
    "\n"
    "PSD         two columns, frequency (Hz, increasing) and G^2/Hz: what psd\n"
    "            writes, or a profile's breakpoints; '#' lines and one header\n"
    "            line skipped.  Between rows a straight line on log-log axes\n"
    "            where both densities are above 0, on linear axes otherwise;\n"
    "            zero outside the rows.\n"
    "-o FILE     '# ...' header (the damping, 5 % damping (Q = 10), the input's\n"
    "            GRMS), then natural_frequency\n"
    "            response_grms miles_grms expected_peak (Hz, G); Miles is nan\n"
    "            where fn lies outside the PSD\n"
    "--q Q       amplification factor (default 10), damping ratio 1/(2Q)\n"
    "--zeta Z    damping ratio instead of Q, between 0 and 1\n"
    "--from F1, --to F2  natural frequencies (default: the PSD's rows above 0 Hz)\n"
    "--per-octave K  natural frequencies per octave (default 6)\n"
    "--duration T    the expected largest peak over T seconds,\n"
    "            (sqrt(2 ln(fn T)) + 0.5772 / sqrt(2 ln(fn T))) x GRMS, nan where\n"
    "            fn T is below 1.335 (too few cycles for the formula); without\n"
    "            it, 3 x GRMS\n"
    "--linear    straight lines on linear axes between all rows\n"
    "--plot PICTURE  also draw the spectrum (.png or .svg; ondrel-tools plot vrs)\n"
    "--quiet     no summary on standard output (the rows, the largest response\n"
    "            and where, the input's GRMS, the damping)\n";

constexpr const char* psd_response_help =
    "usage: ondrel-tools psd-response PSD -o RESPONSE --fn F [--q Q | --zeta Z] [--linear]\n"
    "\n"
    "The PSD of the absolute acceleration of a base-excited single-degree-of-\n"
    "freedom system, |T(f)|^2 P(f), on the input's rows and on more across the\n"
    "resonance (41 across the half-power band fn (1 +- zeta)) and between rows\n"
    "(24 an octave), so that it draws well.\n"
    "\n"
    "PSD         as for vrs\n"
    "-o FILE     '# ...' header (GRMS: this table's, as vrs and plot psd read its\n"
    "            rows; response GRMS: the integral of |T|^2 P, as vrs gives it;\n"
    "            input GRMS), then frequency_hz psd_g2_per_hz rows\n"
    "--fn F      the natural frequency in Hz\n"
    "--q Q, --zeta Z, --linear  as for vrs\n"
    "--plot PICTURE  also draw input and response (.png or .svg)\n"
    "--quiet     no summary on standard output (the rows, the response's GRMS and\n"
    "            largest density, the input's GRMS, the damping)\n";

// The taper of each segment: --taper hann|rect, or --window hann|rect as
// psd took it before --window gave rolling windows in seconds (a name is a
// taper, a number a window).
bool window_is_taper(const command_line& line) {
  // Reads --window as text and treats it as a taper only when it is present and parse_double does
  // not take it as a number: "--window hann" gives true and "--window 0.5" gives false, which
  // makes it a rolling window in seconds.
  const std::string w = line.text("--window", "");
  double seconds;
  return line.has("--window") && !parse_double(w, seconds);
}

// Reads the taper from --window in the old form and from --taper otherwise, with hann as the
// default; --window NAME together with --taper is refused, so the taper cannot come from two
// options.
psd_window taper_option(const command_line& line) {
  const bool old_form = window_is_taper(line);
  if (old_form && line.has("--taper")) usage_error(line.command, "give --taper, not --window, for the taper");
  const std::string option = old_form ? "--window" : "--taper";
  const std::string w = line.text(option, "hann");
  if (w == "hann") return psd_window::hann;
  if (w == "rect") return psd_window::rect;
  // In the old form the message also says that a number would have made a rolling window, since
  // any text that is not a number landed here.
  usage_error(line.command, option + " is hann or rect, not '" + w + "'" +
                                (old_form ? " (nor a number of seconds: a rolling window)" : ""));
}

// Maps --detrend to welch_settings::remove_mean: mean gives true (the default) and none gives
// false; any other word is refused.
bool detrend_option(const command_line& line) {
  const std::string d = line.text("--detrend", "mean");
  if (d == "mean") return true;
  if (d == "none") return false;
  usage_error(line.command, "--detrend is mean or none, not '" + d + "'");
}

// A positive finite number option.
double positive_option(const command_line& line, const std::string& option, double fallback) {
  const double v = line.number(option, fallback);
  // The negated test also refuses NaN, because NaN > 0 is false; 0 and negatives fail the same
  // test, and infinity is caught by isfinite.
  if (!(v > 0.0) || !std::isfinite(v)) usage_error(line.command, option + " must be above 0");
  return v;
}

// A value for a table or a message: refused with one line naming the input,
// the value and the limit where a double cannot hold it (beyond the largest,
// or below the smallest normal double: written, it would read back as
// something else).
double fitting(const wide_value& v, const std::string& input, const std::string& what, const char* unit) {
  // Returns the plain double when the wide value fits; otherwise only the direction is left to
  // find, because a NaN scaled part is reported apart as an internal fault.
  if (v.fits()) return v.value();
  if (std::isnan(v.scaled)) throw file_error(input, 0, what + " has no value (an internal fault)");
  // A positive log10 means the magnitude is above 1, so it overflowed past the largest double; a
  // negative one means it fell below the smallest normal double.
  const bool above = v.log10() > 0.0;
  throw file_error(input, 0,
                   what + ", " + significant_of_log10(v.log10(), 7) + " " + unit + ", is " +
                       (above ? "beyond the largest double (" + significant(std::numeric_limits<double>::max(), 7)
                              : "below the smallest normal double (" +
                                    significant(std::numeric_limits<double>::min(), 7)) +
                       ")");
}

// The density rows of an estimate, each checked; the GRMS, sqrt(df x the
// sum of the rows), from the scaled rows.
std::vector<double> checked_density(const welch_psd& estimate, const std::string& input, double& grms) {
  // The scaled rows share one exponent, so each row is rebuilt and checked with wide_product, and
  // the sum is kept on the scaled values with the exponent applied once at the end.
  const welch_psd::scaled_rows scaled = estimate.scaled_density();
  std::vector<double> rows(scaled.rows.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rows[k] = fitting(wide_product(scaled.rows[k], 1.0, scaled.exponent), input,
                      "the PSD at " + significant(static_cast<double>(k) * estimate.resolution(), 7) + " Hz",
                      "G^2/Hz");
    sum += scaled.rows[k];
  }
  // GRMS = sqrt(df x sum): the sum of scaled rows is multiplied by the resolution under the shared
  // exponent, and the root is checked like any row.
  grms = fitting(wide_product(estimate.resolution(), sum, scaled.exponent).root(), input, "the GRMS", "G");
  return rows;
}

// The response GRMS at fn; where the integral's bound cannot be met, one
// line naming the input.
wide_value response_grms(const psd_profile& profile, double fn, double zeta, const std::string& input) {
  // A domain_error from the integral becomes a file_error naming the input and the fn it failed
  // at, so vrs and psd-response both report it as one line.
  try {
    return profile.response_mean_square_wide(fn, zeta).root();
  } catch (const std::domain_error& e) {
    throw file_error(input, 0, "fn = " + significant(fn, 7) + " Hz: " + e.what());
  }
}

// The table's two columns are moved into the profile, and linear selects straight lines on linear
// axes between all rows (--linear).
psd_profile read_profile(const std::string& input, bool linear) {
  psd_table t = read_psd_table(input);
  return psd_profile(std::move(t.frequency), std::move(t.density), linear);
}

}  // namespace

// Order: check options, open the stream, pick df and the segment length, feed each channel's sink
// block by block, then stage each table or map and put them in place together before printing the
// summaries.
int psd_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "psd", args,
      with_input_options({"-o", "--df", "--overlap", "--taper", "--window", "--step", "--detrend", "--plot",
                          "--octave"}));
  if (wants_help(line, psd_help, input_options_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);

  // Only a check that --df is positive and finite; the value is read again where df is chosen.
  if (line.has("--df")) positive_option(line, "--df", 1.0);
  const double overlap = line.number("--overlap", 0.5);
  // Written negated so that a NaN overlap is refused as well.
  if (!(overlap >= 0.0 && overlap < 1.0)) usage_error("psd", "--overlap must be from 0 to below 1");
  welch_settings settings;
  settings.window = taper_option(line);
  settings.remove_mean = detrend_option(line);
  // --window with a number is a rolling window; --window with a name is only the taper.
  const bool rolling = line.has("--window") && !window_is_taper(line);
  if (line.has("--step") && !rolling) {
    usage_error("psd", line.has("--window")
                           ? "--step is the step between rolling windows, and --window " +
                                 line.text("--window", "") + " is a taper: give --window SECONDS"
                           : std::string("--step is the step between windows: give --window too"));
  }
  if (rolling && line.has("--plot")) {
    usage_error("psd", "--plot draws one spectrum, not the map of a rolling one (--window)");
  }
  // --octave gives one table of bands, so it cannot be combined with rolling windows or with a
  // picture of the PSD.
  const int octave = line.has("--octave") ? octave_option(line) : 0;
  if (octave > 0 && rolling) usage_error("psd", "--octave gives the bands of one PSD, not of rolling windows (--window)");
  if (octave > 0 && line.has("--plot")) usage_error("psd", "--plot draws a PSD table, not its bands (--octave)");

  // Read a block at a time: a record of hours is never held whole.
  history_stream stream(input, input_options(line));
  // The source is kept as a pointer because the per-channel callbacks read its start time and
  // sample rate long after this point.
  const history_source* const source = &stream.open();
  tell_time_base("psd", *source);
  settings.sample_rate = source->sample_rate();
  // By default 1 Hz, or four segments' worth over a record of fewer than 4 s
  // (of n samples, n at most the 131072 any history knows at its opening).
  const double known = static_cast<double>(std::min(source->samples_ahead(), rate_look_ahead));
  // Example: a 0.1 s shock at 20 kHz has 2000 known samples, below 4 x 20000, so df = 4 x 20000 /
  // 2000 = 40 Hz and segments are 500 samples, four of them over the record.
  const bool df_from_record = !line.has("--df") && known < 4.0 * settings.sample_rate;
  const double df = line.has("--df") ? line.number("--df", 1.0)
                    : df_from_record ? 4.0 * settings.sample_rate / known
                                     : 1.0;
  if (df_from_record && !line.quiet) {
    std::printf("df from the record: 4 segments over its %s s (%zu samples)\n",
                significant(known / settings.sample_rate, 6).c_str(), source->samples_ahead());
  }
  settings.segment = segment_for_resolution(settings.sample_rate, df);
  // A segment below 2 covers both extremes: if round(fs/df) is at least 2, the segment was too
  // long for the limit named in the message; otherwise df was too large, e.g. df = 15000 at 20 kHz
  // gives round(1.33) = 1 sample.
  if (settings.segment < 2) {
    const double samples = std::round(settings.sample_rate / df);
    if (samples >= 2.0) {
      usage_error("psd", "--df " + significant(df, 6) + " Hz is too small: segments of round(fs/df) = " +
                             significant(samples, 6) + " samples, more than the 1e9 a segment may have "
                             "(df down to " + significant(settings.sample_rate / 1e9, 6) + " Hz at " +
                             significant(settings.sample_rate, 6) + " Hz)");
    }
    usage_error("psd", "--df " + significant(df, 6) + " Hz is too large: segments of round(fs/df) = " +
                           significant(samples, 6) + (samples == 1.0 ? " sample" : " samples") +
                           "; a segment needs 2 (df up to " +
                           significant(settings.sample_rate / 1.5, 6) + " Hz at " +
                           significant(settings.sample_rate, 6) + " Hz)");
  }
  // Example: 20000-sample segments with overlap 0.5 share floor(10000) = 10000 samples, so each
  // segment starts 10000 samples after the one before.
  settings.overlap = static_cast<std::size_t>(std::floor(overlap * static_cast<double>(settings.segment)));
  // Keeps at least one new sample per segment even if F x segment rounds up to the whole segment,
  // so the step segment - overlap is never 0.
  settings.overlap = std::min(settings.overlap, settings.segment - 1);
  // Without --window the plan stays default-constructed; a rolling window must hold at least one
  // whole segment, or it could give no estimate.
  const window_plan plan = rolling ? window_option(line, settings.sample_rate) : window_plan{};
  if (rolling && plan.length < settings.segment) {
    usage_error("psd", "--window " + line.text("--window", "") + " s is " + std::to_string(plan.length) +
                           " samples, fewer than a segment of " + std::to_string(settings.segment) +
                           " (df = " + significant(df, 6) + " Hz); a larger --df takes shorter segments");
  }
  const std::string taper = settings.window == psd_window::hann ? "hann" : "rect";
  // Builds the header notes of one estimate; its GRMS comes from the rows as a profile reads them,
  // and the Welch sum is passed in beside it.
  const auto notes_of = [&](const welch_psd& estimate, const std::vector<double>& density,
                            double welch_grms) {
    psd_notes notes;
    notes.resolution = estimate.resolution();
    // The table's GRMS from its rows as they are written (the shortest
    // texts read back as these very doubles), so that every reader of the
    // table gives this number for it.
    std::vector<double> frequency(density.size());
    // psd_frequency gives row k's frequency at this df, so the profile here sees the same
    // frequencies a reader of the written table sees.
    for (std::size_t k = 0; k < frequency.size(); ++k) frequency[k] = psd_frequency(k, notes.resolution);
    notes.grms = fitting(psd_profile(frequency, density).mean_square_wide().root(), input,
                         "the GRMS", "G");
    notes.welch_grms = welch_grms;
    notes.segments = estimate.segments();
    notes.segment = settings.segment;
    notes.overlap = settings.overlap;
    notes.window = taper;
    notes.mean_removed = settings.remove_mean;
    return notes;
  };

  const double step_s = static_cast<double>(plan.step) / settings.sample_rate;
  // The rolling map's header line: the actual df from fs/segment (which can differ from the asked
  // --df by the rounding of the segment), then the segment, overlap, taper and window timing.
  const std::string map_notes =
      "df = " + significant(settings.sample_rate / static_cast<double>(settings.segment), 9) + " Hz, segments of " +
      std::to_string(settings.segment) + " samples overlapping by " + std::to_string(settings.overlap) +
      ", window " + taper + (settings.remove_mean ? ", mean removed" : ", mean kept") + "; windows of " +
      shortest(static_cast<double>(plan.length) / settings.sample_rate) + " s every " + shortest(step_s) + " s";
  // One estimate (or map of them) a channel: one unless several were asked for.
  const std::vector<std::string> names = channel_outputs(line, output, input, *source, outputs);
  const std::size_t channels = names.size();
  if (channels > 1 && line.has("--plot")) {
    usage_error("psd", "--plot draws one PSD: draw each channel's with ondrel-tools plot psd");
  }
  // One sink per channel: feed passes blocks to rolling_windows, which makes a welch_psd for each
  // window with make and calls done with the window's index when that estimate is complete; done
  // fills the map, or the table and its notes.
  struct channel_psd final : history_sink {
    using windows_type = rolling_windows<std::function<std::unique_ptr<welch_psd>()>,
                                         std::function<void(std::size_t, welch_psd&)>>;
    spectrum_map map;
    std::string table;
    psd_notes whole_notes;
    std::unique_ptr<psd_profile> profile;  // --octave: the table the bands are of
    std::vector<octave_band> bands;
    // The largest density written, where, and the rows a window.
    double largest = -1.0, largest_at = 0.0, largest_window = 0.0;
    std::size_t rows = 0;
    windows_type windows;
    channel_psd(const std::string& notes, window_plan plan, std::function<std::unique_ptr<welch_psd>()> make,
                std::function<void(channel_psd&, std::size_t, welch_psd&)> done)
        : map(notes), windows(plan, std::move(make), [this, done](std::size_t i, welch_psd& e) { done(*this, i, e); }) {}
    void feed(const double* x, std::size_t n) override { windows.feed(x, n); }
  };
  // The callbacks capture settings, plan, input, source and the flags by reference, so these
  // locals must outlive stream.run_each.
  const auto make_channel = [&](std::size_t) {
    return std::make_unique<channel_psd>(
        map_notes, plan, [&] { return std::make_unique<welch_psd>(settings); },
        [&](channel_psd& c, std::size_t index, welch_psd& estimate) {
          double welch_grms = 0.0;
          const std::vector<double> density = checked_density(estimate, input, welch_grms);
          const psd_notes notes = notes_of(estimate, density, welch_grms);
          // The window's start in seconds, from the source's start time, the window index and the
          // plan.
          const double start = window_start_time(source->start_time(), index, plan, settings.sample_rate);
          // A map leaves its 0 Hz row out.
          const std::size_t first_row = rolling ? 1 : 0;
          c.rows = density.size() - first_row;
          for (std::size_t k = first_row; k < density.size(); ++k) {
            // The negated comparison skips NaN, and strict > keeps the lowest frequency (and the
            // earliest window) among equal largest values.
            if (!(density[k] > c.largest)) continue;
            c.largest = density[k];
            c.largest_at = static_cast<double>(k) * notes.resolution;
            c.largest_window = start;
          }
          if (rolling) {
            c.map.add(start, psd_text(density, notes));
          } else if (octave > 0) {
            // The bands of the table the estimate is (its rows as psd writes
            // them), as bands gives them for that table.
            std::vector<double> frequency(density.size());
            for (std::size_t k = 0; k < frequency.size(); ++k) frequency[k] = psd_frequency(k, notes.resolution);
            // The profile is kept on the channel because the summary's band facts read it after
            // the run.
            c.profile = std::make_unique<psd_profile>(std::move(frequency), density);
            const std::string band_note = bands_of(*c.profile, octave, input, c.bands);
            c.table = band_table_text(c.bands, band_note + "; from a PSD of df = " + significant(notes.resolution, 9) +
                                                   " Hz, GRMS = " + significant(notes.grms, 9));
            c.whole_notes = notes;
          } else {
            c.table = psd_text(density, notes);
            c.whole_notes = notes;
          }
        });
  };
  std::vector<channel_psd*> estimates;
  // Every sink was made by make_channel, so casting each one back to channel_psd is sound.
  for (history_sink* sink : stream.run_each(make_channel, default_threads())) {
    estimates.push_back(static_cast<channel_psd*>(sink));
  }
  // The first channel's sample count stands for the record when checking that at least one segment
  // fits.
  const std::size_t samples = estimates[0]->windows.samples();
  if (samples < settings.segment) {
    throw file_error(input, 0,
                     std::to_string(samples) + " samples: too short for one segment of " +
                         std::to_string(settings.segment) + " samples (df = " +
                         significant(df, 6) + " Hz at " + significant(settings.sample_rate, 6) +
                         " Hz); a larger --df takes shorter segments");
  }
  std::size_t dropped = 0, dropped_first = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    // finish reports the windows it dropped; the count kept is the last channel's, and it is
    // reported once for all channels.
    dropped = estimates[c]->windows.finish(dropped_first);
    // A rolling record shorter than one window gives an empty map, which is refused instead of
    // being written.
    if (rolling && estimates[c]->map.windows() == 0) {
      throw file_error(input, 0, std::to_string(samples) + " samples: fewer than one window of " +
                                     std::to_string(plan.length));
    }
    // Staged, not written: every channel's file is put in place together after all of them have
    // been built.
    outputs.stage(names[c], rolling ? estimates[c]->map.text() : estimates[c]->table);
  }
  if (rolling) {
    outputs.put_in_place();
    report_dropped_windows("psd", dropped, dropped_first, samples, settings.sample_rate, source->start_time());
    for (std::size_t c = 0; c < channels; ++c) {
      const channel_psd& e = *estimates[c];
      print_summary(line, count_of(e.map.windows(), "window", "windows") + " of " + count_of(e.rows, "row", "rows"),
                    {"largest " + significant(e.largest, 6) + " G^2/Hz at " + significant(e.largest_at, 9) +
                         " Hz in the window from " + shortest(e.largest_window) + " s",
                     "windows of " + std::to_string(plan.length) + " samples every " + std::to_string(plan.step) +
                         ", segments of " + std::to_string(settings.segment) + " samples, df = " +
                         significant(settings.sample_rate / static_cast<double>(settings.segment), 9) + " Hz",
                     "from " + history_read(input, channels > 1 ? std::string(source->channel_word()) + " " + source->channel_name(c) : source->part())},
                  names[c]);
    }
    return 0;
  }
  // Only one channel can reach here with --plot, so the picture is drawn from the first name.
  plot_psd_files({names[0]}, plot);
  outputs.put_in_place();

  for (std::size_t c = 0; c < channels; ++c) {
    const channel_psd& e = *estimates[c];
    const psd_notes& whole_notes = e.whole_notes;
    const std::size_t step = settings.segment - settings.overlap;
    // Samples the segments reach. Example: segment 1000, overlap 500, 3 segments cover 2 x 500 +
    // 1000 = 2000 samples; in a record of 2300 the last 300 lie in no segment.
    const std::size_t covered = (whole_notes.segments - 1) * step + settings.segment;
    if (octave > 0) {
      std::vector<std::string> facts = band_facts(e.bands, *e.profile, octave);
      facts.push_back(count_of(whole_notes.segments, "segment", "segments") + " of " +
                      std::to_string(settings.segment) + " samples, df = " + significant(whole_notes.resolution, 9) + " Hz");
      facts.push_back("from " + history_read(input, channels > 1 ? std::string(source->channel_word()) + " " + source->channel_name(c) : source->part()));
      print_summary(line, count_of(e.bands.size(), "band", "bands"), facts, names[c]);
      continue;
    }
    print_summary(line, count_of(e.rows, "row", "rows"),
                  {"GRMS " + significant(whole_notes.grms, 6) + " G (Welch sum " +
                       significant(whole_notes.welch_grms, 6) + " G)",
                   count_of(whole_notes.segments, "segment", "segments") + " of " +
                       std::to_string(settings.segment) + " samples, df = " +
                       significant(whole_notes.resolution, 9) + " Hz",
                   covered < samples ? "the last " + std::to_string(samples - covered) +
                                           (samples - covered == 1 ? " sample is" : " samples are") +
                                           " in no segment"
                                     : "",
                   "largest " + significant(e.largest, 6) + " G^2/Hz at " + significant(e.largest_at, 9) + " Hz",
                   "from " + history_read(input, channels > 1 ? std::string(source->channel_word()) + " " + source->channel_name(c) : source->part())},
                  names[c]);
  }
  return 0;
}

// Reads the PSD as a profile, takes natural frequencies K to the octave, and for each one writes
// the response GRMS, Miles' estimate and the expected peak; it stages the table and draws it
// before putting it in place.
int vrs_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "vrs", args,
      {"-o", "--q", "--zeta", "--from", "--to", "--per-octave", "--duration", "--plot"},
      {"--linear"});
  if (wants_help(line, vrs_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);
  const double zeta = damping_option(line);
  // Natural frequencies per octave, a whole number from 1 to 96 with 6 as the default.
  const long per_octave = line.whole("--per-octave", 6, 1, 96);
  const bool timed = line.has("--duration");
  const double duration = timed ? positive_option(line, "--duration", 1.0) : 0.0;

  const psd_profile profile = read_profile(input, line.has("--linear"));
  // The lowest row above 0 Hz: a table from `psd` starts at 0.
  const double first = profile.lowest() > 0.0 ? profile.lowest() : profile.frequency()[1];
  const double from = positive_option(line, "--from", first);
  const double to = positive_option(line, "--to", profile.highest());
  if (!(to >= from)) {
    usage_error("vrs", "the highest natural frequency (" + significant(to, 6) +
                           " Hz) is below the lowest (" + significant(from, 6) + " Hz)");
  }
  // Per the help these are F1 x 2^(i/K) up to F2. Example: 10 to 2000 Hz at K = 6 stops at 10 x
  // 2^(45/6) = 1810 Hz, because i = 46 would give 2032 Hz.
  const std::vector<double> fns = natural_frequencies(from, to, static_cast<int>(per_octave));
  if (fns.size() > 100000) usage_error("vrs", "more than 100000 natural frequencies");

  // The input's GRMS from the profile's integral, checked to fit like every written value.
  const double input_grms = fitting(profile.mean_square_wide().root(), input, "the GRMS", "G");
  std::vector<vrs_point> points;
  std::size_t too_few = 0;
  double too_few_below = 0.0;
  for (const double fn : fns) {
    vrs_point p;
    p.natural_frequency = fn;
    const std::string at = " at fn = " + significant(fn, 7) + " Hz";
    const wide_value grms = response_grms(profile, fn, zeta, input);
    p.response_grms = fitting(grms, input, "the response GRMS" + at, "G");
    // Miles' formula needs P(fn) from the rows, so fn outside the profile gives NaN instead of the
    // zero the profile takes there.
    const bool inside = fn >= profile.lowest() && fn <= profile.highest();
    // Q = 1/(2 zeta). Example: fn = 100 Hz, zeta = 0.05, so Q = 10; with P = 0.04 G^2/Hz,
    // sqrt(pi/2 x 100 x 10 x 0.04) = sqrt(62.8) = 7.93 G.
    p.miles_grms = inside ? fitting(wide_product(std::numbers::pi / 2.0 * fn * (1.0 / (2.0 * zeta)), profile.at(fn)).root(),
                                    input, "Miles' GRMS" + at, "G")
                          : std::numeric_limits<double>::quiet_NaN();
    // The expected peak has no value below fn T = 1.335 cycles: nan there,
    // and only there.
    const double factor = timed ? expected_peak_factor(fn * duration) : 3.0;
    if (std::isnan(factor)) {
      p.expected_peak = std::numeric_limits<double>::quiet_NaN();
      ++too_few;
      // fn rises through the loop, so this ends as the highest fn that has too few cycles, and the
      // message reports it.
      too_few_below = fn;
    } else {
      // The factor multiplies the wide response GRMS before it is turned into a double, so a
      // response near the limits is checked once, as a peak.
      p.expected_peak = fitting(wide_product(factor, grms.scaled, grms.exponent), input, "the expected peak" + at, "G");
    }
    points.push_back(p);
  }
  const std::string peak_note =
      timed ? "expected peak over " + significant(duration, 6) +
                  " s: (sqrt(2 ln(fn T)) + 0.5772/sqrt(2 ln(fn T))) x GRMS"
            : "expected peak 3 x GRMS";
  outputs.stage(output, vrs_text(points, zeta, input_grms, peak_note));
  plot_vrs_files({output}, plot);
  outputs.put_in_place();
  if (too_few > 0) {
    std::fprintf(stderr,
                 "ondrel-tools vrs: fn T is below %s up to %s Hz (%zu natural frequencies): too "
                 "few cycles for the expected peak, written nan\n",
                 significant(fewest_peak_cycles(), 4).c_str(), significant(too_few_below, 6).c_str(),
                 too_few);
  }
  // The first of equal largest responses is kept, at the lowest fn.
  const vrs_point* top = &points.front();
  for (const vrs_point& p : points) {
    if (p.response_grms > top->response_grms) top = &p;
  }
  // The response as the table writes it (seven digits).
  print_summary(line, count_of(points.size(), "row", "rows"),
                {"largest response " + significant(top->response_grms, 7) + " GRMS at " +
                     significant(top->natural_frequency, 7) + " Hz",
                 "input GRMS " + significant(input_grms, 6) + " G from " +
                     significant(profile.lowest(), 6) + " to " + significant(profile.highest(), 6) + " Hz",
                 damping_text(zeta)});
  return 0;
}

// Merges the profile's rows with extra frequencies around fn and between rows, writes |T|^2 P at
// each, and reports three GRMS values: the integral's, the written rows' and the input's.
int psd_response_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("psd-response", args, {"-o", "--fn", "--q", "--zeta", "--plot"}, {"--linear"});
  if (wants_help(line, psd_response_help)) return 0;
  std::string input, output;
  output_set outputs;
  const plot_request plot = table_and_picture(line, input, output, outputs);
  if (!line.has("--fn")) usage_error("psd-response", "no natural frequency given (--fn F)");
  // The 0.0 fallback is never used, because a missing --fn was refused just above.
  const double fn = positive_option(line, "--fn", 0.0);
  const double zeta = damping_option(line);

  const psd_profile profile = read_profile(input, line.has("--linear"));
  const double lo = profile.lowest(), hi = profile.highest();
  std::vector<double> f = profile.frequency();
  // Only points strictly inside the profile are added; its own rows, ends included, are already in
  // f.
  const auto add = [&](double x) {
    if (x > lo && x < hi) f.push_back(x);
  };
  // 41 rows across the half-power band, then outwards at doubling distances.
  for (int i = 0; i <= 40; ++i) add(fn * (1.0 + zeta * (static_cast<double>(i) / 20.0 - 1.0)));
  // Distances 2 zeta, 4 zeta and so on, below fn while under 1. Example: zeta = 0.05 gives 90, 80,
  // 60 and 20 Hz, then 110, 120, 140, 180, 260 Hz and more above fn while below hi.
  for (double step = 2.0 * zeta; step < 1.0; step *= 2.0) add(fn * (1.0 - step));
  for (double step = 2.0 * zeta; fn * (1.0 + step) < hi; step *= 2.0) add(fn * (1.0 + step));
  // 24 an octave between the rows, for the shape of |T|^2 over coarse rows.
  const double start = lo > 0.0 ? lo : profile.frequency()[1];
  // Each step multiplies by 2^(1/24), about 1.029, giving 24 points an octave.
  for (double x = start; x < hi; x *= std::exp2(1.0 / 24.0)) add(x);
  std::sort(f.begin(), f.end());
  // After sorting, neighbours within a relative 1e-12 are merged, so a point added by two loops,
  // or one equal to a profile row, is written once.
  f.erase(std::unique(f.begin(), f.end(),
                      [](double a, double b) { return b - a <= 1e-12 * std::fabs(b); }),
          f.end());
  const double input_grms = fitting(profile.mean_square_wide().root(), input, "the GRMS", "G");
  std::vector<double> density(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    density[i] = fitting(wide_product(transfer_power(f[i], fn, zeta), profile.at(f[i])), input,
                         "the response PSD at " + significant(f[i], 7) + " Hz", "G^2/Hz");
  }
  // The exact integral of |T|^2 P, the number vrs gives at this fn.
  const double grms = fitting(response_grms(profile, fn, zeta, input), input, "the response GRMS", "G");
  // The rows' own GRMS, as vrs and the picture read the table: the
  // straight lines between rows stand a little apart from |T|^2 P.
  const double rows_grms =
      fitting(psd_profile(f, density, line.has("--linear")).mean_square_wide().root(), input,
              "the table's GRMS", "G");
  outputs.stage(output, response_psd_text(f, density, fn, zeta, rows_grms, grms, input_grms));
  // The picture shows the input and the response together, with the same interpolation as the
  // tables.
  plot_psd_files({input, output}, plot, line.has("--linear"));
  outputs.put_in_place();
  // The first of equal largest densities is kept, at the lowest frequency.
  std::size_t top = 0;
  for (std::size_t i = 0; i < density.size(); ++i) {
    if (density[i] > density[top]) top = i;
  }
  print_summary(line, count_of(f.size(), "row", "rows"),
                {"response GRMS " + significant(grms, 6) + " G at fn = " + significant(fn, 7) + " Hz",
                 "largest " + significant(density[top], 6) + " G^2/Hz at " + significant(f[top], 9) + " Hz",
                 "input GRMS " + significant(input_grms, 6) + " G",
                 "the table's GRMS " + significant(rows_grms, 6) + " G", damping_text(zeta)});
  return 0;
}

}  // namespace ondrel::tools
