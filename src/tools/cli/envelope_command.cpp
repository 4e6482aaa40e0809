// `envelope`: the maximax envelope of several PSDs or SRSs, its
// simplification to a few straight segments, and the power average.
#include <cmath>
#include <cstdio>

#include "tools/analysis/envelope.h"
#include "tools/analysis/profiles.h"
#include "tools/analysis/random_vibration.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/numbers.h"
#include "tools/files/profile_text.h"
#include "tools/files/psd_table.h"
#include "tools/files/srs_table.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// The usage text printed by wants_help; the defaults and limits it states (step 0.25 dB, lift 12
// dB, corners 6 an octave, work refused above 4e8) are the ones envelope_command applies, so a
// change to one must be made in both.
constexpr const char* envelope_help =
    "usage: ondrel-tools envelope IN1 IN2 ... -o OUT [--srs] [--average]\n"
    "                             [--segments N [--step DB] [--lift DB] [--corners K]]\n"
    "\n"
    "The maximax envelope of several PSDs (or SRSs with --srs): at every\n"
    "frequency the largest of the inputs there, each read as every command\n"
    "reads a table (a straight line on log-log axes between its rows, nothing\n"
    "outside them).  The envelope's rows are all the inputs' rows and every\n"
    "frequency where two inputs' lines cross, so between its rows it is the\n"
    "largest line itself; where an input begins or ends inside another's range\n"
    "the envelope's line to that row rises to it a row early (a table cannot\n"
    "step), above every input.\n"
    "\n"
    "IN...       PSD tables (frequency, G^2/Hz), or with --srs SRS tables (as srs\n"
    "            writes them: their maximax column; or two columns, frequency and\n"
    "            G, as profile writes a requirement); levels above 0 (log-log\n"
    "            axes); a row at 0 Hz is left out, and said so\n"
    "-o FILE     '# ...' header (the inputs and the GRMS), then frequency level rows\n"
    "            (G^2/Hz or G): the table vrs, synth, grms and bands read\n"
    "--srs       the inputs are SRSs\n"
    "--average   instead of the envelope, the power average of the PSDs: at every\n"
    "            row of the inputs within the range they all cover, the mean of\n"
    "            their densities there\n"
    "--segments N  the PSD envelope simplified to at most N straight log-log\n"
    "            segments on or above it (and so above every input), of least\n"
    "            GRMS among all whose corners lie at envelope rows (the first and\n"
    "            last among them) with each corner's level the envelope's raised\n"
    "            by 0, 1, 2, ... steps of --step dB up to --lift dB: the whole\n"
    "            family is searched (a dynamic program over row, level and\n"
    "            segments used), so no member has a smaller GRMS.  Work: N x\n"
    "            corner rows^2 x levels^2 / 2 + N x corner rows x levels x rows,\n"
    "            refused above 4e8 (--corners, a larger --step)\n"
    "--step DB   the ladder's step (default 0.25 dB)\n"
    "--lift DB   the ladder's top (default 12 dB)\n"
    "--corners K the corners at the envelope rows nearest to K points an octave\n"
    "            from its first row (f0 2^(n/K)), and its first and last rows,\n"
    "            instead of at any row: for envelopes of many rows\n"
    "--quiet     no summary on standard output (the rows, the GRMS of each input,\n"
    "            of the envelope and of the simplified one)\n";

// The first row's field count of a table: 2 for a two-column one.
std::size_t first_row_fields(const std::string& text) {
  // Stays 0 until the first data row is found; after that the lambda returns at once for every
  // later line, so only that row's field count is kept. A table with no numeric row gives 0, which
  // read_input treats as not two columns.
  std::size_t fields = 0;
  std::vector<std::string_view> parts;
  for_each_line(text, [&](long, std::string_view line) {
    if (fields != 0 || is_blank_or_comment(line)) return;
    split_fields(line, parts);
    double v;
    // A row whose first field is not a number (such as a column heading) leaves fields at 0, so
    // the next row is tried instead.
    if (!parts.empty() && parse_double(parts[0], v)) fields = parts.size();
  });
  return fields;
}

// One input as read: its file name for messages and the header note, its rows with any 0 Hz row
// removed, and whether one was removed so the summary can say so.
struct input_curve {
  std::string name;
  spectrum_curve curve;
  bool dropped_zero = false;
};

// With --srs a table whose first row does not have two fields is read as srs writes it (its
// maximax column); every other case, PSDs and two-column SRSs as profile writes them, is read as a
// PSD table, which also gives each row's source line for messages.
input_curve read_input(const std::string& name, bool srs) {
  const std::string text = read_file(name);
  std::vector<double> f, level;
  std::vector<long> lines;
  if (srs && first_row_fields(text) != 2) {
    srs_table t = parse_srs_table(text, name);
    f = std::move(t.frequency);
    level = std::move(t.maximax);
    // Frequencies must strictly increase; in 10, 20, 20 Hz the check fails at i = 2 and the
    // message names row 3, counting from 1.
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (!(f[i] > f[i - 1])) throw file_error(name, 0, "the natural frequencies must increase, row " + std::to_string(i + 1) + " does not");
    }
  } else {
    psd_table t = parse_psd_table(text, name);
    f = std::move(t.frequency);
    level = std::move(t.density);
    lines = std::move(t.line);
  }
  input_curve in{name, {}, false};
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A row at exactly 0 Hz is skipped rather than refused, since a log-log axis cannot hold it;
    // only the flag records it.
    if (f[i] == 0.0) {
      in.dropped_zero = true;
      continue;
    }
    if (!(level[i] > 0.0)) {
      throw file_error(name, lines.empty() ? 0 : lines[i],
                       "a level of 0 at " + significant(f[i], 7) + " Hz: envelopes are taken on log-log axes");
    }
    in.curve.frequency.push_back(f[i]);
    in.curve.level.push_back(level[i]);
  }
  // Counted after 0 Hz rows are gone: a table of 0 Hz and 100 Hz keeps one row and is refused,
  // since a curve needs two rows to have a line.
  if (in.curve.frequency.size() < 2) throw file_error(name, 0, "fewer than two rows above 0 Hz");
  return in;
}

// The GRMS of a table's rows, as every reader of the table gives it; refused
// where a double cannot hold it.
double grms_of(const spectrum_curve& c, const std::string& what) {
  // The mean square and its root are held as wide_value so a result too large or too small for a
  // double can still be reported through its log10; value() is used only after fits() passes.
  const wide_value root = psd_profile(c.frequency, c.level).mean_square_wide().root();
  if (!root.fits()) throw tool_error("the GRMS of " + what + ", " + significant_of_log10(root.log10(), 7) + " G, is beyond a double");
  return root.value();
}

}  // namespace

// Validates every option before any input is read, builds the envelope or power average,
// optionally simplifies it to segments, then stages and places the output before printing the
// summary.
int envelope_command(const std::vector<std::string>& args) {
  const command_line line =
      parse_command_line("envelope", args, {"-o", "--segments", "--step", "--lift", "--corners"},
                         {"--srs", "--average"});
  if (wants_help(line, envelope_help)) return 0;
  if (line.operands.size() < 2) usage_error("envelope", "two input files at least");
  if (!line.has("-o")) usage_error("envelope", "no output file given (-o FILE)");
  const std::string output = line.text("-o", "");
  if (output.empty()) usage_error("envelope", "-o '': the output file's name is empty: a file name is needed");
  // Each input and the output are listed with their roles so refuse_collisions can compare all
  // names before anything is read or written.
  std::vector<file_role> files;
  for (const std::string& in : line.operands) {
    if (in.empty()) usage_error("envelope", "an input file's name is empty: a file name is needed");
    files.push_back({"an input", in});
  }
  files.push_back({"the output (-o)", output});
  refuse_collisions("envelope", files);
  const bool srs = line.has("--srs"), average = line.has("--average"), simplify = line.has("--segments");
  if (srs && average) usage_error("envelope", "--average is the power average of PSDs, not of SRSs");
  if (srs && simplify) usage_error("envelope", "--segments simplifies a PSD envelope, not an SRS one");
  if (average && simplify) usage_error("envelope", "give --average or --segments, not both");
  // These three only shape the segment search, so giving them without --segments is a usage error
  // rather than being ignored.
  if (!simplify && (line.has("--step") || line.has("--lift") || line.has("--corners"))) {
    usage_error("envelope", "--step, --lift and --corners go with --segments");
  }
  // Read even when absent (defaults 6 corners an octave, 1 segment, each bounded 1 to 1000);
  // per_octave is used only when --corners was given.
  const int per_octave = static_cast<int>(line.whole("--corners", 6, 1, 1000));
  const int segments = static_cast<int>(line.whole("--segments", 1, 1, 1000));
  const double step = line.number("--step", 0.25), lift = line.number("--lift", 12.0);
  if (!(step > 0.0 && std::isfinite(step))) usage_error("envelope", "--step must be above 0 dB");
  if (!(lift >= 0.0 && lift <= 100.0)) usage_error("envelope", "--lift must be from 0 to 100 dB");
  // Bounds the level ladder before the work estimate: the defaults give 12 / 0.25 = 48 steps, that
  // is 49 levels.
  if (lift / step > 10000.0) usage_error("envelope", "--lift / --step gives more than 10000 levels");
  // The output is registered before inputs are read; it is staged and put in place only at the
  // end, so any throw on the way leaves it unwritten.
  output_set outputs;
  outputs.add(output);

  std::vector<input_curve> inputs;
  std::vector<spectrum_curve> curves;
  bool dropped_zero = false;
  for (const std::string& name : line.operands) {
    inputs.push_back(read_input(name, srs));
    curves.push_back(inputs.back().curve);
    dropped_zero = dropped_zero || inputs.back().dropped_zero;
  }
  const profile_kind kind = srs ? profile_kind::srs : profile_kind::psd;
  // The average covers only the range all inputs share, so it can come back with fewer than two
  // rows.
  spectrum_curve result = average ? power_average(curves) : maximax_envelope(curves);
  if (average && result.frequency.size() < 2) {
    throw tool_error("the inputs share no range of frequencies to average over");
  }
  std::vector<std::string> facts;
  std::string note = average ? "power average of" : "maximax envelope of";
  for (const input_curve& in : inputs) {
    note += " " + in.name;
    // Only PSDs get a GRMS; SRS levels are peak responses, not densities, so none is computed for
    // them.
    if (!srs) facts.push_back(in.name + " " + significant(grms_of(in.curve, in.name), 6) + " GRMS");
  }
  std::string written = count_of(result.frequency.size(), "row", "rows");
  if (!srs) {
    const double grms = grms_of(result, average ? "the average" : "the envelope");
    facts.push_back((average ? "average " : "envelope ") + significant(grms, 6) + " GRMS");
    note += "; GRMS = " + significant(grms, 9);
  }
  if (simplify) {
    // Levels 0, step, 2 step, ... up to lift; the 1e-9 keeps a ratio such as 12 / 0.25 from
    // rounding just below 48. For lift 1 and step 0.3: floor(3.33) + 1 = 4 levels (0, 0.3, 0.6,
    // 0.9 dB).
    const double levels = std::floor(lift / step + 1e-9) + 1.0;
    // An empty list lets simplified_envelope put corners at any envelope row.
    const std::vector<std::size_t> corners =
        line.has("--corners") ? corner_rows(result, per_octave) : std::vector<std::size_t>{};
    const double rows = static_cast<double>(result.frequency.size());
    const double candidates = corners.empty() ? rows : static_cast<double>(corners.size());
    // The help's work formula. For 200 rows, no --corners, 49 levels and 3 segments: 3 x (200 x
    // 200 x 2401 / 2 + 200 x 49 x 200) = 3 x 49,980,000, about 1.5e8, under the 4e8 limit.
    const double work = segments * (candidates * candidates * levels * levels / 2.0 + candidates * levels * rows);
    if (work > 4e8) {
      usage_error("envelope", "--segments " + std::to_string(segments) + " with " + significant(candidates, 6) +
                                  " corner rows (of " + significant(rows, 6) + ") and " + significant(levels, 6) +
                                  " levels is " + significant(work, 3) +
                                  " steps of work, above 4e8: fewer corners (--corners K) or a larger --step");
    }
    const segment_envelope simple = simplified_envelope(result, segments, step, lift, corners);
    // An empty curve means no member of the searched family lies on or above the envelope.
    if (simple.curve.frequency.empty()) {
      throw tool_error("no envelope of " + std::to_string(segments) + (segments == 1 ? " segment" : " segments") +
                       " with corners lifted at most " + shortest(lift) + " dB lies on or above the envelope: more segments or a larger --lift");
    }
    // From here the simplified curve replaces the envelope, so the GRMS, the row count and the
    // written table all describe it.
    result = simple.curve;
    const double grms = grms_of(result, "the simplified envelope");
    facts.push_back(count_of(static_cast<std::size_t>(simple.segments), "segment", "segments") + " " +
                    significant(grms, 6) + " GRMS");
    note += "; simplified to " + count_of(static_cast<std::size_t>(simple.segments), "segment", "segments") +
            " (corners at " + (corners.empty() ? std::string("envelope rows") : "the envelope rows nearest " + std::to_string(per_octave) + " an octave") +
            " lifted by steps of " + shortest(step) + " dB up to " + shortest(lift) + " dB), GRMS = " + significant(grms, 9);
    // Recounted because the simplified curve has its own rows, usually far fewer than the
    // envelope's.
    written = count_of(result.frequency.size(), "row", "rows");
  }
  if (srs) {
    std::size_t top = 0;
    for (std::size_t i = 0; i < result.level.size(); ++i) {
      // Strict > keeps the first row when several share the largest level.
      if (result.level[i] > result.level[top]) top = i;
    }
    facts.push_back("largest " + significant(result.level[top], 6) + " G at " + significant(result.frequency[top], 7) + " Hz");
  }
  if (dropped_zero) facts.push_back("0 Hz rows left out (log-log axes)");
  // kind decides how profile_table_text labels the levels (G^2/Hz for a PSD, G for an SRS); note
  // becomes the '#' header.
  outputs.stage(output, profile_table_text(kind, result.frequency, result.level, note));
  outputs.put_in_place();
  // The summary is printed only after the file is in place, so a reported result always has its
  // file.
  print_summary(line, written, facts);
  return 0;
}

}  // namespace ondrel::tools
