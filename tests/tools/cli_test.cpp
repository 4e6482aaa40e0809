// The command line as a user meets it: bad input and usage errors end with
// status 2 and one line on standard error naming the file and line, and no
// output file is created or touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tool_runner.h"
#include "tools/analysis/srs.h"
#include "tools/files/numbers.h"
#include "wav_writer.h"

namespace tools_test {
namespace {

// Collects the names of the entries directly inside the folder, without going into subfolders; a
// set makes the check independent of listing order, so a stray temporary file beside the output
// shows up as an extra name.
std::set<std::string> entries(const path& folder) {
  std::set<std::string> names;
  for (const auto& entry : e2e::fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Counts newline characters, so a message with no trailing newline counts as zero lines and two
// messages on one stream count as two.
std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Four samples 0.001 s apart, so the tools read a 1000 Hz rate, 500 Hz as half of it and, for a
// 4-point transform, rows 250 Hz apart; the messages below quote these numbers.
const std::string good_history = "0 0\n0.001 1\n0.002 0.5\n0.003 0\n";

// One refused call: the input to write, the arguments to pass and the prefix standard error must
// have.
struct bad_case {
  const char* what;
  std::string input_text;                 // written to in.txt
  std::vector<std::string> args;          // "IN" and "OUT" are replaced by the paths
  std::string message;                    // what standard error must start with
};

// Each case runs in a fresh temporary folder with an output file already in place, so the checks
// can see whether a refused call wrote, truncated or replaced anything.
TEST(Cli, BadInputAndUsageLeaveTheOutputUntouched) {
  std::string too_long;
  // Rows "0 0", "1 0" and so on, with a step of 1 s, give 131073 samples, one more than the 131072
  // the messages name as the limit.
  for (int i = 0; i < 131073; ++i) too_long += std::to_string(i) + " 0\n";
  std::string response_with_inf;
  for (int k = 0; k < 4; ++k) {
    response_with_inf += "  " + std::to_string(k * 25) + "  " + (k == 2 ? "1.#IO" : "1") + "  0\r\n";
  }

  // 20000.0004 Hz: six digits show it, and half of it, as 20000 and 10000.
  std::string odd_rate;
  // Eight rows whose values cycle 0, 1, 2; the rate here must differ from 20000 Hz only past the
  // sixth significant digit.
  for (int i = 0; i < 8; ++i) {
    char row[64];
    // %.17g prints enough digits for the time to read back as the same double, so the tool sees
    // the rate with its extra digits.
    std::snprintf(row, sizeof row, "%.17g %d\n", i / 20000.0004, i % 3);
    odd_rate += row;
  }

  const bad_case cases[] = {
      {"non-uniform steps", "0 0\n0.001 1\n0.0025 2\n", {"transform", "IN", "-o", "OUT"},
       "ondrel-tools transform: IN:3: time step 0.0015 s differs from the first step 0.001 s"},
      {"a non-numeric field", "0 0\n0.001 1\n0.002 one\n", {"srs", "IN", "-o", "OUT"},
       "ondrel-tools srs: IN:3: 'one' is not a number"},
      {"an empty file", "", {"transform", "IN", "-o", "OUT"},
       "ondrel-tools transform: IN: no samples"},
      {"too many points", too_long, {"transform", "IN", "-o", "OUT"},
       "ondrel-tools transform: IN: 131073 samples: a transform holds at most 131072 points"},
      {"too many points for the fft method", too_long,
       {"srs", "IN", "-o", "OUT", "--from", "0.01", "--to", "0.1", "--method", "fft"},
       "ondrel-tools srs: IN: 131073 samples: the fft method takes at most 131072"},
      {"a non-finite response text", response_with_inf, {"inverse", "IN", "-o", "OUT"},
       "ondrel-tools inverse: IN:3: '1.#IO' is not a finite number"},
      {"--points below the samples", good_history, {"transform", "IN", "-o", "OUT", "--points", "2"},
       "ondrel-tools transform: --points 2: a power of two not below the 4 samples is needed"},
      {"--points not a power of two", good_history, {"transform", "IN", "-o", "OUT", "--points=6"},
       "ondrel-tools transform: --points 6: a power of two"},
      {"--q and --zeta", good_history, {"srs", "IN", "-o", "OUT", "--q", "10", "--zeta", "0.05"},
       "ondrel-tools srs: give --q or --zeta, not both (see ondrel-tools srs --help)"},
      {"--q of 0.5", good_history, {"srs", "IN", "-o", "OUT", "--q", "0.5"},
       "ondrel-tools srs: --q must be above 0.5"},
      {"--to above half the sample rate", good_history, {"srs", "IN", "-o", "OUT", "--to", "600", "--method", "fft"},
       "ondrel-tools srs: --to 600 Hz is above half the sample rate (500 Hz of 1000 Hz), the "
       "highest the fft method's transform holds"},
      {"--to above a hundred times the sample rate", good_history,
       {"srs", "IN", "-o", "OUT", "--method", "recursive", "--to", "100001"},
       "ondrel-tools srs: --to 100001 Hz is above a hundred times the sample rate (1000 Hz)"},
      {"--to just above half a sample rate that six digits do not tell apart", odd_rate,
       {"srs", "IN", "-o", "OUT", "--to", "10000.0003", "--method", "fft"},
       "ondrel-tools srs: --to 10000.0003 Hz is above half the sample rate (10000.0002 Hz of "
       "20000.0004 Hz), the highest the fft method's transform holds"},
      {"--from above --to", good_history, {"srs", "IN", "-o", "OUT", "--from", "200", "--to", "100"},
       "ondrel-tools srs: the highest natural frequency (--to 100 Hz) is below the lowest "
       "(--from 200 Hz)"},
      {"--from above the default --to", good_history, {"srs", "IN", "-o", "OUT", "--from", "300"},
       "ondrel-tools srs: the highest natural frequency (default 250 Hz) is below the lowest "
       "(--from 300 Hz)"},
      {"an unknown kind", good_history, {"srs", "IN", "-o", "OUT", "--kind", "pseudo-displacement"},
       "ondrel-tools srs: --kind is acceleration, displacement, velocity, pseudo-velocity or "
       "pseudo-acceleration, not 'pseudo-displacement'"},
      {"unknown units", good_history, {"srs", "IN", "-o", "OUT", "--units", "metric"},
       "ondrel-tools srs: --units is si or imperial, not 'metric'"},
      {"an unknown method", good_history, {"srs", "IN", "-o", "OUT", "--method", "fast"},
       "ondrel-tools srs: --method is fft or recursive, not 'fast'"},
      {"an unknown option", good_history, {"srs", "IN", "-o", "OUT", "--octave", "3"},
       "ondrel-tools srs: unknown option --octave"},
      {"--step without --window", good_history, {"srs", "IN", "-o", "OUT", "--step", "0.001"},
       "ondrel-tools srs: --step is the step between windows: give --window too"},
      {"--window past what a count of samples holds", good_history,
       {"srs", "IN", "-o", "OUT", "--window", "1e300"},
       "ondrel-tools srs: --window 1e+300 s is too large: at most 1e15 samples (1e+12 s at 1000 Hz)"},
      {"--step of 0", good_history, {"srs", "IN", "-o", "OUT", "--window", "0.002", "--step", "0"},
       "ondrel-tools srs: --step must be above 0 s"},
      {"--column 2 where the third column is named 2", "time,3,2\n0,1,2\n0.001,2,3\n",
       {"transform", "IN", "-o", "OUT", "--column", "2"},
       "ondrel-tools transform: IN: --column 2 is a column number and the name of column 3: write "
       "--column '#2' for the number or --column '=2' for the name"},
      {"--column '#' without a number", good_history, {"transform", "IN", "-o", "OUT", "--column", "#x"},
       "ondrel-tools transform: --column '#x': after '#' a column number from 2 to 1000000"},
      {"--column '#1', the time", good_history, {"transform", "IN", "-o", "OUT", "--column", "#1"},
       "ondrel-tools transform: --column #1 is the time"},
      {"--column '=' without a name", good_history, {"transform", "IN", "-o", "OUT", "--column", "="},
       "ondrel-tools transform: --column '=': a name is needed after '='"},
      {"--column with its '#' unquoted: the shell left no value", good_history,
       {"transform", "IN", "-o", "OUT", "--column"},
       "ondrel-tools transform: --column needs a value (quote a column number's '#': --column '#2')"},
      {"no output", good_history, {"transform", "IN"},
       "ondrel-tools transform: no output file given (-o FILE)"},
      {"the output is the input", good_history, {"transform", "IN", "-o", "IN"},
       "ondrel-tools transform: IN: given as both the input and the output (-o): each needs a "
       "file of its own"},
  };
  // SCOPED_TRACE tags every failure with the case's description, and the folder is removed when
  // each iteration ends.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    const std::string in = (dir / "in.txt").string();
    const std::string out = (dir / "out.txt").string();
    e2e::write_file(in, c.input_text);
    // The old content is the marker the checks at the end look for; any write to the output, even
    // an empty one, changes it.
    e2e::write_file(out, "what was there before\n");
    std::vector<std::string> args;
    // Only whole arguments equal to "IN" or "OUT" are swapped for paths; "--points=6" and other
    // values pass unchanged.
    for (const auto& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : a);

    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 2);
    std::string expected = c.message;
    // Only the first "IN" in the expected message becomes the input path, and a message without
    // one is left as written.
    if (const auto at = expected.find("IN"); at != std::string::npos) expected.replace(at, 2, in);
    // rfind(prefix, 0) returns 0 only when the text starts with the prefix, so the message may go
    // on after what is checked (as with "a power of two").
    EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    // With the prefix check, this demands exactly one newline, so the message must be a single
    // line ending in a newline.
    EXPECT_EQ(lines_in(r.err), 1u) << r.err;
    EXPECT_EQ(e2e::read_file(out), "what was there before\n");
    EXPECT_EQ(e2e::read_file(in), c.input_text);
    // Only the two files written above may remain, so any temporary file made for the output and
    // not removed fails here.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}))
        << "no temporary file is left behind";
  }
}

// Each output below fails for a different reason; each is tried with both commands, and afterwards
// the folder must hold nothing new.
TEST(Cli, UnwritableOutputsAreReportedAndLeaveNothing) {
  e2e::temp_folder dir;
  const std::string in = (dir / "in.txt").string();
  e2e::write_file(in, good_history);
  // A folder with a file inside, used as an output name, so the test can see that the folder and
  // its content survive.
  e2e::fs::create_directory(dir / "a folder");
  e2e::write_file(dir / "a folder" / "inside", "kept\n");
  struct output_case {
    const char* what;
    std::string output;
    std::string message;  // after the name
  };
  // A parent that does not exist, a name that is an existing folder, and a path that passes
  // through a regular file as if it were a folder.
  const output_case cases[] = {
      {"a missing folder", (dir / "missing" / "out.txt").string(),
       "cannot write: no folder " + (dir / "missing").string()},
      {"an existing folder", (dir / "a folder").string(), "is a folder, not a file"},
      {"a file as a folder", (dir / "in.txt" / "out.txt").string(),
       "cannot write: Not a directory"},
  };
  for (const auto& c : cases) {
    // Both commands must refuse every bad output with the same wording after their own command
    // name.
    for (const char* command : {"transform", "srs"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      const tool_result r = run_tool({command, in, "-o", c.output});
      EXPECT_EQ(r.status, 2);
      // An exact match, trailing newline included, so nothing else may be written to standard
      // error.
      EXPECT_EQ(r.err, "ondrel-tools " + std::string(command) + ": " + c.output + ": " +
                           c.message + "\n");
    }
  }
  // After all six refused runs there must be no "missing" folder and no file made anywhere in dir.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"in.txt", "a folder"}));
  EXPECT_EQ(entries(dir / "a folder"), (std::set<std::string>{"inside"}));
}

// The existing output is 100000 bytes long, far longer than the result, so a write that does not
// truncate would leave trailing x's.
TEST(Cli, OutputReplacesAnExistingFileWithTheUsualMode) {
  e2e::temp_folder dir;
  const std::string in = (dir / "in.txt").string();
  const std::string out = (dir / "out.txt").string();
  e2e::write_file(in, good_history);
  e2e::write_file(out, std::string(100000, 'x'));
  const tool_result r = run_tool({"transform", in, "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // Four samples at 1000 Hz are padded to a power of two not below 4, that is 4 points, giving 4
  // rows 1000 / 4 = 250 Hz apart.
  EXPECT_EQ(r.out, "transform: 4 rows to " + out + "; 4 samples of " + in +
                       " column 2, padded to 4 points; sample rate 1000 Hz, 250 Hz between rows\n");
  // Each row holds the frequency and two values; at 0 Hz (0 + 1 + 0.5 + 0) / 4 = 0.375, and at 250
  // Hz (0 - 1i - 0.5 + 0) / 4 = -0.125 - 0.25i, so the values are the transform divided by the
  // point count.
  EXPECT_EQ(e2e::read_file(out), "0 0.375 0\n250 -0.125 -0.25\n500 -0.125 0\n750 -0.125 0.25\n");
  // Zero-initialized so that a failing stat leaves no stray bits for the mode check below.
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // umask sets a new mask and returns the old one, so the mask is read by setting 0 and put back
  // at once on the next line.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The output must carry the mode a new file made with 0666 gets under the current mask, e.g.
  // 0644 under a mask of 022, whatever the old file's mode was.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Each call gives a status and prefixes for both streams; an empty prefix always matches, so ""
// means that stream is not checked.
TEST(Cli, HelpVersionAndUnknownCommands) {
  struct call {
    std::vector<std::string> args;
    int status;
    const char* out_starts;
    const char* err_starts;
  };
  const call calls[] = {
      {{"--help"}, 0, "usage: ondrel-tools COMMAND", ""},
      {{"--version"}, 0, "ondrel-tools 1.0\n", ""},
      {{"srs", "--help"}, 0, "usage: ondrel-tools srs HISTORY -o SRS", ""},
      {{"transform", "-h"}, 0, "usage: ondrel-tools transform HISTORY", ""},
      {{"inverse", "--help"}, 0, "usage: ondrel-tools inverse TRANSFORM", ""},
      {{}, 2, "", "usage: ondrel-tools COMMAND"},
      {{"fourier"}, 2, "", "ondrel-tools: unknown command 'fourier' (see ondrel-tools --help)\n"},
  };
  for (const auto& c : calls) {
    // Calls with no arguments are labelled "(none)", since args[0] would not exist.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const tool_result r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// The recursive method needs no transform: a history longer than any
// transform (here 200,000 samples, the pulse and then zeros) gives the
// spectrum that the pulse alone gives, where the fft method says its limit.
TEST(Cli, RecursiveMethodTakesHistoriesBeyondTheTransformLimit) {
  // The same pulse is written twice at 20000 Hz: 200000 samples (10 s) and 2000 samples (0.1 s).
  e2e::temp_folder dir;
  e2e::write_file(dir / "long.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 200000), 20000.0));
  e2e::write_file(dir / "short.txt", history_lines(half_sine(10.0, 0.011, 20000.0, 2000), 20000.0));
  std::string tables[2];
  // Both histories go through the recursive method over the same 50 to 400 Hz range, each into its
  // own table.
  for (int i = 0; i < 2; ++i) {
    const path history = dir / (i == 0 ? "long.txt" : "short.txt");
    const path table = dir / ("srs" + std::to_string(i) + ".txt");
    const tool_result r = run_tool({"srs", history.string(), "-o", table.string(), "--method",
                                    "recursive", "--from", "50", "--to", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    tables[i] = e2e::read_file(table);
  }
  // The header lists the six columns in the order the indexes below use (0 frequency, 1 to 4
  // primary and residual peaks, 5 maximax), and the first row must start at 50 Hz.
  EXPECT_EQ(tables[0].rfind("# natural_frequency_hz primary_positive primary_negative "
                            "residual_positive residual_negative maximax   kind acceleration, "
                            "unit G, 5 % damping (Q = 10), method recursive\n50 ", 0), 0u) << tables[0];
  // The long history's primary peaks are the short one's overall peaks: its
  // zeros after the pulse hold the decay that the short one's residual has.
  // (Found there between samples by the interval search, good to 1e-4 of
  // the peak, where the short one's residual is the closed form.)
  const auto long_rows = table_rows(tables[0]), short_rows = table_rows(tables[1]);
  // Same range and defaults, so both tables must have the same natural frequencies, compared
  // exactly.
  ASSERT_EQ(long_rows.size(), short_rows.size());
  for (std::size_t i = 0; i < long_rows.size(); ++i) {
    EXPECT_EQ(long_rows[i][0], short_rows[i][0]);
    EXPECT_NEAR(long_rows[i][5], short_rows[i][5], 1e-4 * short_rows[i][5]);
    // The short history's overall positive peak is the larger of its primary and residual positive
    // peaks; the same holds for the negative peaks.
    const double positive = std::max(short_rows[i][1], short_rows[i][3]);
    const double negative = std::max(short_rows[i][2], short_rows[i][4]);
    EXPECT_NEAR(long_rows[i][1], positive, 1e-4 * positive);
    EXPECT_NEAR(long_rows[i][2], negative, 1e-4 * negative);
  }
  // A single natural frequency is enough, since the fft method must refuse the 200000 samples
  // before any spectrum is made, exit with 2 and create no output.
  const tool_result fft = run_tool({"srs", (dir / "long.txt").string(), "-o",
                                    (dir / "fft.txt").string(), "--from", "100", "--to", "100",
                                    "--method", "fft"});
  EXPECT_EQ(fft.status, 2);
  EXPECT_FALSE(e2e::fs::exists(dir / "fft.txt"));
}

// --kind and --units reach the table: its header names them, and its rows
// are the spectrum of that kind in that unit (here against the relative
// displacement in mm: the pseudo kinds are omega and omega^2 times it);
// --to past a tenth of the sample rate is said on standard error.
TEST(Cli, KindAndUnitsReachTheTable) {
  e2e::temp_folder dir;
  // 10000 Hz, so 2000 samples span 0.2 s, and 1000 Hz, the top of the range used by run, is
  // exactly a tenth of the rate, where no remark is printed.
  const double fs = 10000.0;
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, fs, 2000), fs));
  // Runs srs from 20 to 1000 Hz at one natural frequency an octave, giving 20, 40, 80, 160, 320
  // and 640 Hz (1280 is past 1000), hence the 6 rows checked below.
  auto run = [&](const std::vector<std::string>& extra, const std::string& name) {
    std::vector<std::string> args = {"srs", (dir / "pulse.txt").string(), "-o",
                                     (dir / name).string(), "--from", "20", "--to", "1000",
                                     "--per-octave", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const tool_result r = run_tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return e2e::read_file(dir / name);
  };
  struct kind_case {
    std::vector<std::string> args;
    const char* header;  // the header's end
    // The expected value is the displacement in mm times per_mm times omega to the power; per_mm 0
    // marks a kind checked only by its header and row count.
    double per_mm;       // value per mm of relative displacement at omega = 1 (times omega^power)
    int power;
  };
  // Millimetres per inch; 9.80665 below is the standard gravity in m/s^2 that turns mm-based
  // values into G.
  const double inch = 25.4;
  const kind_case cases[] = {
      {{"--method", "fft"}, "kind acceleration, unit G, 5 % damping (Q = 10), method fft", 0.0, 0},
      {{"--kind", "displacement", "--units", "imperial", "--method", "recursive"},
       "kind displacement, unit in, 5 % damping (Q = 10), method recursive", 1.0 / inch, 0},
      {{"--kind", "pseudo-velocity", "--method", "recursive"},
       "kind pseudo-velocity, unit m/s, 5 % damping (Q = 10), method recursive", 1e-3, 1},
      {{"--kind", "pseudo-velocity", "--units", "imperial", "--method", "recursive"},
       "kind pseudo-velocity, unit in/s, 5 % damping (Q = 10), method recursive", 1.0 / inch, 1},
      {{"--kind", "pseudo-acceleration", "--units", "imperial", "--method", "recursive"},
       "kind pseudo-acceleration, unit G, 5 % damping (Q = 10), method recursive", 1e-3 / 9.80665, 2},
      {{"--kind", "velocity", "--units", "imperial", "--method", "fft"},
       "kind velocity, unit in/s, 5 % damping (Q = 10), method fft",
       0.0, 0},
  };
  // The reference: relative displacement in mm, the default si unit, from the recursive method.
  const auto mm = table_rows(run({"--kind", "displacement", "--method", "recursive"}, "d.txt"));
  ASSERT_EQ(mm.size(), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string text = run(c.args, "k.txt");
    const std::string first = text.substr(0, text.find('\n'));
    // Compares the tail of the first line with the expected header end, so what precedes it is not
    // checked here.
    EXPECT_EQ(first.substr(first.size() - std::string(c.header).size()), c.header) << first;
    const auto rows = table_rows(text);
    ASSERT_EQ(rows.size(), mm.size());
    if (c.per_mm == 0.0) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Angular frequency from the row's natural frequency in Hz; e.g. at 20 Hz omega is about
      // 125.66 rad/s.
      const double w = 2.0 * 3.141592653589793 * rows[i][0];
      for (int k = 1; k <= 5; ++k) {
        const double want = mm[i][k] * c.per_mm * std::pow(w, c.power);
        // Relative tolerance plus a tiny absolute one, so columns that are zero in both tables
        // still pass.
        EXPECT_NEAR(rows[i][k], want, 1e-6 * want + 1e-12) << rows[i][0] << " Hz, column " << k;
      }
    }
  }
  // Said once, for the method in use.
  for (const char* method : {"recursive", "fft"}) {
    // --to 2500 Hz goes past a tenth of the 10000 Hz rate: the run still succeeds, with a single
    // remark that depends on the method.
    const tool_result past = run_tool({"srs", (dir / "pulse.txt").string(), "-o", (dir / "p.txt").string(),
                                       "--from", "10", "--to", "2500", "--method", method});
    EXPECT_EQ(past.status, 0);
    EXPECT_EQ(past.err, std::string("ondrel-tools srs: above 1000 Hz, a tenth of the sample rate, the spectrum "
                                    "is that of ") +
                            (method == std::string("fft")
                                 ? "the history taken as band-limited between samples; a history drawn as "
                                   "straight lines between samples would give another there"
                                 : "straight lines between samples; a history taken as band-limited would "
                                   "give another there") +
                            " (tens of per cent apart on broadband input)\n");
  }
}

// With no option beyond -o, srs and psd give their spectra for the records of
// every field: a 50 Hz earthquake record of 31 s, a 0.1 s shock at 20 kHz and
// 2,400,000 samples of vibration at 20 kHz in a WAV file.  The range comes from
// the record (one cycle over it, at most 10 Hz, to a quarter of the rate) and
// is said in the table and on standard output; the rows are the natural
// frequencies F1 2^(i/6) up to F2.
TEST(Cli, DefaultsGiveEveryFieldsRecordItsSpectrum) {
  e2e::temp_folder dir;
  // 1551 samples at 50 Hz span 1550 / 50 = 31 s; the shock's 2000 samples at 20000 Hz span 0.1 s.
  std::vector<double> quake(1551), shock = half_sine(100.0, 0.002, 20000.0, 2000);
  for (std::size_t i = 0; i < quake.size(); ++i) {
    const double t = static_cast<double>(i) / 50.0;
    // A 1.5 Hz sine of amplitude 0.3 under a Gaussian envelope centred at 10 s.
    quake[i] = 0.3 * std::sin(2.0 * 3.141592653589793 * 1.5 * t) * std::exp(-(t - 10.0) * (t - 10.0) / 25.0);
  }
  e2e::write_file(dir / "quake.txt", history_lines(quake, 50.0));
  e2e::write_file(dir / "shock.txt", history_lines(shock, 20000.0));
  {
    // A single channel of 2400000 frames (120 s at 20000 Hz), rounded to whole numbers for 16-bit
    // samples.
    std::vector<std::vector<double>> frames(2400000);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = {std::round(9000.0 * std::sin(0.001 * static_cast<double>(i * i % 100003)))};
    e2e::write_file(dir / "vibration.wav", wav_file(wav_kind::pcm16, 20000, frames));
  }
  struct field {
    const char* file;
    // The top of each range is a quarter of the rate: 50 / 4 = 12.5 Hz and 20000 / 4 = 5000 Hz.
    double from, to;       // the range said
    const char* df;        // psd's resolution
  };
  const field fields[] = {
      {"quake.txt", 0.032, 12.5, "df = 1 Hz"},
      {"shock.txt", 10.0, 5000.0, "df = 40 Hz"},
      {"vibration.wav", 0.15, 5000.0, "df = 1 Hz"},
  };
  for (const field& f : fields) {
    SCOPED_TRACE(f.file);
    // Relative names with dir.path() passed to run_tool; the reads below find the outputs in dir.
    const tool_result srs = run_tool({"srs", f.file, "-o", "srs.txt"}, {dir.path(), {}});
    ASSERT_EQ(srs.status, 0) << srs.err;
    // The range as printed with six significant digits, e.g. "0.032" and "12.5", followed by six
    // natural frequencies an octave.
    const std::string said = "natural frequencies from " + ondrel::tools::significant(f.from, 6) + " to " +
                             ondrel::tools::significant(f.to, 6) + " Hz, 6 an octave (";
    EXPECT_EQ(srs.out.rfind(said, 0), 0u) << srs.out;
    const std::string table = e2e::read_file(dir / "srs.txt");
    const std::size_t second = table.find('\n') + 1;
    // The table's second line must be standard output's first line behind "# ", so the table and
    // the summary state the same range.
    EXPECT_EQ(table.substr(second, table.find('\n', second) - second + 1), "# " + srs.out.substr(0, srs.out.find('\n') + 1));
    EXPECT_NE(table.find("method recursive"), std::string::npos);
    // Said once, for the method in use.
    EXPECT_EQ(srs.err.rfind("ondrel-tools srs: above ", 0), 0u) << srs.err;
    EXPECT_NE(srs.err.find("straight lines between samples"), std::string::npos) << srs.err;
    EXPECT_EQ(std::count(srs.err.begin(), srs.err.end(), '\n'), 1);
    const auto rows = table_rows(table);
    // The rows must be exactly the frequencies natural_frequencies gives for the stated range at
    // six an octave, each with a positive maximax.
    const std::vector<double> fns = ondrel::tools::natural_frequencies(f.from, f.to, 6);
    ASSERT_EQ(rows.size(), fns.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i][0], fns[i], 1e-6 * fns[i]);
      EXPECT_GT(rows[i][5], 0.0) << rows[i][0] << " Hz";
    }
    // psd runs with defaults on the same record; only its resolution in the summary is checked.
    const tool_result psd = run_tool({"psd", f.file, "-o", "psd.txt"}, {dir.path(), {}});
    ASSERT_EQ(psd.status, 0) << psd.err;
    EXPECT_NE(psd.out.find(f.df), std::string::npos) << psd.out;
  }
}

// --channel all (or a list) reads the record once and writes one output a
// channel, named from -o's {channel}: each the bytes of a run on that
// channel alone, all of them or none.
TEST(Cli, EveryChannelInOneCallGivesEachChannelsOwnRun) {
  e2e::temp_folder dir;
  // 30000 frames of 5 channels at 10000 Hz (3 s); frames 9001 to 9199 gain 2000 times the channel
  // index, so channel 1 has no burst and every channel differs.
  std::vector<std::vector<double>> frames(30000, std::vector<double>(5));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t c = 0; c < 5; ++c) {
      frames[i][c] = std::round(3000.0 * std::sin(0.002 * static_cast<double>((i * (c + 3) * i) % 70001)) +
                                (i > 9000 && i < 9200 ? 2000.0 * static_cast<double>(c) : 0.0));
    }
  }
  e2e::write_file(dir / "five.wav", wav_file(wav_kind::pcm16, 10000, frames));
  struct call {
    std::vector<std::string> args;  // after the input
    std::vector<std::string> channels;
  };
  const call calls[] = {
      {{"srs", "--channel", "all", "-o", "srs_{channel}.txt"}, {"1", "2", "3", "4", "5"}},
      {{"srs", "--channel", "4,2", "-o", "fft_{channel}.txt", "--method", "fft", "--from", "20"}, {"4", "2"}},
      {{"srs", "--channel", "all", "-o", "map_{channel}.txt", "--window", "1", "--from", "20"},
       {"1", "2", "3", "4", "5"}},
      {{"psd", "--channel", "all", "-o", "psd_{channel}.txt"}, {"1", "2", "3", "4", "5"}},
      {{"psd", "--channel", "5,1", "-o", "rolling_{channel}.txt", "--window", "1"}, {"5", "1"}},
  };
  for (const call& c : calls) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    // The arguments become command, input, "--channel", value, "-o", pattern, then the rest, so
    // index 3 holds the channel value and index 5 the output name.
    std::vector<std::string> args = {c.args[0], "five.wav"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const tool_result together = run_tool(args, {dir.path(), {}});
    ASSERT_EQ(together.status, 0) << together.err;
    // The -o pattern sits at index 4 of c.args, since the input is not among them.
    const std::string pattern = c.args[4];
    for (const std::string& channel : c.channels) {
      std::vector<std::string> alone = args;
      // The same arguments with one channel and a plain output name, so only the channel choice
      // differs from the joint run.
      alone[3] = channel;
      alone[5] = "alone.txt";
      ASSERT_EQ(run_tool(alone, {dir.path(), {}}).status, 0);
      // Expects the pattern to end in "{channel}.txt": the text before '{' plus the channel
      // number, e.g. "srs_" and "3" give "srs_3.txt".
      const std::string name = pattern.substr(0, pattern.find('{')) + channel + ".txt";
      EXPECT_EQ(e2e::read_file(dir / name), e2e::read_file(dir / "alone.txt")) << name;
    }
  }
  // All or none: one output that cannot be written leaves the others unmade.
  e2e::fs::create_directory(dir / "none_3.txt");
  const tool_result blocked = run_tool({"srs", "five.wav", "--channel", "all", "-o", "none_{channel}.txt"},
                                       {dir.path(), {}});
  EXPECT_EQ(blocked.status, 2);
  EXPECT_EQ(blocked.err.rfind("ondrel-tools srs: none_3.txt: is a folder", 0), 0u) << blocked.err;
  // The failure on channel 3 must leave none of the other four outputs behind, including those for
  // channels before it.
  for (const char* other : {"none_1.txt", "none_2.txt", "none_4.txt", "none_5.txt"}) {
    EXPECT_FALSE(e2e::fs::exists(dir / other)) << other;
  }
  struct refused {
    std::vector<std::string> args;
    std::string message;
  };
  const refused refusals[] = {
      {{"srs", "five.wav", "--channel", "all", "-o", "one.txt"},
       "ondrel-tools srs: 5 channels and one output: name them with {channel} in -o"},
      {{"psd", "five.wav", "--channel", "1,2", "-o", "-"},
       "ondrel-tools psd: 2 channels and one output: name them with {channel} in -o"},
      {{"srs", "five.wav", "--channel", "1,6", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: five.wav: --channel 6 asked for, the file has 5 channels"},
      {{"srs", "five.wav", "--channel", "2,2", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: --channel '2,2': channel 2 is given twice"},
      {{"srs", "five.wav", "--channel", "1,x", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: --channel '1,x': a channel number from 1 to 65535, a list of them (1,3) or all"},
      {{"srs", "five.wav", "--channel", "all", "-o", "x_{channel}.txt", "--plot", "p.png"},
       "ondrel-tools srs: --plot draws one spectrum"},
      {{"transform", "five.wav", "--channel", "1,2", "-o", "x_{channel}.txt"},
       "ondrel-tools transform: --channel 1,2: a transform is of one channel"},
  };
  for (const refused& r : refusals) {
    SCOPED_TRACE(r.message);
    const tool_result result = run_tool(r.args, {dir.path(), {}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind(r.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    // No refusal may create the first output the pattern names.
    EXPECT_FALSE(e2e::fs::exists(dir / "x_1.txt"));
  }
}

// --column all (or a list of names or numbers) does for a text's columns
// what --channel all does for a WAV file's: one output a column, named by
// the header's name for it (its number without a header), each the bytes
// of a run on that column alone, all or none.
TEST(Cli, EveryColumnInOneCallGivesEachColumnsOwnRun) {
  e2e::temp_folder dir;
  // Four value columns, different enough that a column mixed up with
  // another shows; blank-separated rows with a header, and the same
  // values comma-separated without one (and without a time, for --rate).
  std::string named = "time ax ay az aw\n", bare, values;
  // 6000 rows with times i / 2000 s, so a 2000 Hz rate over 3 s, each with four value columns.
  for (std::size_t i = 0; i < 6000; ++i) {
    std::string row = ondrel::tools::shortest(static_cast<double>(i) / 2000.0);
    std::string only;
    for (std::size_t c = 0; c < 4; ++c) {
      // Values rounded to two decimals; rows 2001 to 2099 gain 3 times (c + 1), so each column has
      // its own burst.
      const double v = std::round(1000.0 * std::sin(0.003 * static_cast<double>((i * (c + 2) * i) % 50021)) +
                                  (i > 2000 && i < 2100 ? 300.0 * static_cast<double>(c + 1) : 0.0)) / 100.0;
      row += " " + ondrel::tools::shortest(v);
      only += (c ? "," : "") + ondrel::tools::shortest(v);
    }
    named += row + "\n";
    // The same row, time included, with commas in place of blanks; bare.txt has no header, so its
    // columns are known only by number.
    std::replace(row.begin(), row.end(), ' ', ',');
    bare += row + "\n";
    // values.txt has only the four value columns, numbered 1 to 4, which is why its calls need
    // --rate.
    values += only + "\n";
  }
  e2e::write_file(dir / "named.txt", named);
  e2e::write_file(dir / "bare.txt", bare);
  e2e::write_file(dir / "values.txt", values);
  struct call {
    std::vector<std::string> args;  // the command, the input, --column's value, -o's pattern, then more
    std::vector<std::string> channels;  // {channel} in the names
    std::vector<std::string> alone;     // --column for each alone
  };
  // In named.txt column 2 is ax and '#3' is ay, since the time is column 1; hence "az,2" gives the
  // outputs az and ax, and "aw,#3" aw and ay.
  const call calls[] = {
      {{"srs", "named.txt", "all", "srs_{channel}.txt"}, {"ax", "ay", "az", "aw"}, {"ax", "ay", "az", "aw"}},
      {{"srs", "named.txt", "az,2", "fft_{channel}.txt", "--method", "fft", "--from", "20"},
       {"az", "ax"}, {"az", "2"}},
      {{"srs", "bare.txt", "all", "map_{channel}.txt", "--window", "1", "--from", "20"},
       {"2", "3", "4", "5"}, {"2", "3", "4", "5"}},
      {{"psd", "named.txt", "aw,#3", "psd_{channel}.txt"}, {"aw", "ay"}, {"aw", "3"}},
      {{"psd", "bare.txt", "5,2", "rolling_{channel}.txt", "--window", "1"}, {"5", "2"}, {"5", "2"}},
      {{"psd", "values.txt", "all", "rate_{channel}.txt", "--rate", "2000"}, {"1", "2", "3", "4"},
       {"1", "2", "3", "4"}},
  };
  for (const call& c : calls) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " --column " + c.args[2]);
    // Same layout as the channel test: index 3 holds --column's value and index 5 the output name.
    std::vector<std::string> args = {c.args[0], c.args[1], "--column", c.args[2], "-o", c.args[3]};
    args.insert(args.end(), c.args.begin() + 4, c.args.end());
    const tool_result together = run_tool(args, {dir.path(), {}});
    ASSERT_EQ(together.status, 0) << together.err;
    const std::string pattern = c.args[3];
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
      std::vector<std::string> alone = args;
      // Plain "2" is safe alone in named.txt, since no header name there is "2"; alone it must
      // give the bytes the joint run wrote under "ax".
      alone[3] = c.alone[k];
      alone[5] = "alone.txt";
      const tool_result one = run_tool(alone, {dir.path(), {}});
      ASSERT_EQ(one.status, 0) << one.err;
      const std::string name = pattern.substr(0, pattern.find('{')) + c.channels[k] + ".txt";
      const std::string written = e2e::read_file(dir / name);
      EXPECT_FALSE(written.empty()) << name;
      EXPECT_EQ(written, e2e::read_file(dir / "alone.txt")) << name;
      // The summary names each output and its column, not the pattern.
      EXPECT_NE(together.out.find(" to " + name + ";"), std::string::npos) << together.out;
      EXPECT_NE(together.out.find(" column " + c.channels[k] + "\n"), std::string::npos) << together.out;
    }
  }
  // All or none, as for a WAV file's channels.
  e2e::fs::create_directory(dir / "none_az.txt");
  const tool_result blocked =
      run_tool({"srs", "named.txt", "--column", "all", "-o", "none_{channel}.txt"}, {dir.path(), {}});
  EXPECT_EQ(blocked.status, 2);
  EXPECT_EQ(blocked.err.rfind("ondrel-tools srs: none_az.txt: is a folder", 0), 0u) << blocked.err;
  // None of the other three columns' outputs may be left, as with the channels.
  for (const char* other : {"none_ax.txt", "none_ay.txt", "none_aw.txt"}) {
    EXPECT_FALSE(e2e::fs::exists(dir / other)) << other;
  }
  struct refused {
    std::vector<std::string> args;
    std::string message;
  };
  const refused refusals[] = {
      {{"srs", "named.txt", "--column", "all", "-o", "one.txt"},
       "ondrel-tools srs: 4 columns and one output: name them with {channel} in -o"},
      {{"psd", "bare.txt", "--column", "2,3", "-o", "-"},
       "ondrel-tools psd: 2 columns and one output: name them with {channel} in -o"},
      {{"srs", "named.txt", "--column", "ax,bx", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: named.txt: no column named 'bx' in the header (its columns: 'time', 'ax', 'ay', "
       "'az', 'aw')"},
      {{"srs", "named.txt", "--column", "ax,2", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: named.txt: --column: column 2 is given twice"},
      {{"srs", "named.txt", "--column", "ax,time", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: named.txt: --column 'time' is the time"},
      {{"srs", "bare.txt", "--column", "2,6", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: bare.txt:1: --column 6 asked for, the rows have 5 columns"},
      {{"srs", "bare.txt", "--column", "2,ax", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: bare.txt: no header line names its columns: give --column a number"},
      {{"srs", "named.txt", "--column", "ax,,ay", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: --column 'ax,,ay': an empty item in the list"},
      {{"srs", "named.txt", "--column", "all", "-o", "x_{channel}.txt", "--plot", "p.png"},
       "ondrel-tools srs: --plot draws one spectrum"},
      {{"transform", "named.txt", "--column", "ax,ay", "-o", "x_{channel}.txt"},
       "ondrel-tools transform: --column ax,ay: a transform is of one column"},
      {{"srs", "five.wav", "--column", "all", "-o", "x_{channel}.txt"},
       "ondrel-tools srs: five.wav: --column is for text files"},
  };
  // A two-channel WAV file of 10 frames at 1000 Hz, written here for the last refusal, since this
  // test has its own folder.
  e2e::write_file(dir / "five.wav", wav_file(wav_kind::pcm16, 1000, std::vector<std::vector<double>>(10, {1.0, 2.0})));
  for (const refused& r : refusals) {
    SCOPED_TRACE(r.message);
    const tool_result result = run_tool(r.args, {dir.path(), {}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind(r.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    // Every output name any refusal could produce must be absent after each refused call.
    for (const char* left : {"x_ax.txt", "x_ay.txt", "x_2.txt", "x_1.txt"}) EXPECT_FALSE(e2e::fs::exists(dir / left));
  }
}

}  // namespace
}  // namespace tools_test
