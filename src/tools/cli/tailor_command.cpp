// tailor: the test PSD of a given duration whose fatigue damage spectrum
// equals the service life's, its breakpoint profile, and the check of the
// test's extremes against the service's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/analysis/extremes.h"
#include "tools/analysis/fatigue.h"
#include "tools/analysis/random_vibration.h"
#include "tools/analysis/tailoring.h"
#include "tools/cli/args.h"
#include "tools/cli/command_parts.h"
#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/cli/summary.h"
#include "tools/files/atomic_output.h"
#include "tools/files/damping_text.h"
#include "tools/files/ers_table.h"
#include "tools/files/fds_table.h"
#include "tools/files/numbers.h"
#include "tools/files/tool_error.h"
#include "tools/plots/fatigue_plots.h"

namespace ondrel::tools {
namespace {

// The iteration rule, the 1e-3 tolerance and the default of 10 segments named here are applied
// through damage_equivalent_psd and envelope_profile in tailor_command.
constexpr const char* tailor_help =
    "usage: ondrel-tools tailor LIFE_FDS --duration T -o TEST_PSD [--b B]\n"
    "                        [--method narrow-band|dirlik] [--segments N]\n"
    "                        [--profile PROFILE] [--ers LIFE_ERS [--ers-margin DB]]\n"
    "                        [--plot PICTURE] [--plot-ers PICTURE]\n"
    "\n"
    "Test tailoring: the PSD of a test of T seconds whose fatigue damage spectrum\n"
    "equals LIFE_FDS (an fds table of the whole service life), solved at each of\n"
    "its natural frequencies: the test PSD has a row at each, straight lines on\n"
    "log-log axes between them, and each density is moved by\n"
    "p <- p (D_life / D_test)^(2/b) until the fds of the test PSD, by the table's\n"
    "method, kind, damping, b and C, is within 1e-3 of the table at every\n"
    "natural frequency (status 2 where 400 steps do not reach it: rows much\n"
    "closer than fn / Q, 24 an octave at Q = 10, settle too slowly).  A flat service environment of T_life gives its PSD\n"
    "times (T_life / T)^(2/b).\n"
    "\n"
    "-o FILE       the test PSD, unsmoothed: '# ...' header, then frequency_hz\n"
    "              psd_g2_per_hz rows (as vrs and fds read a PSD)\n"
    "--duration T  the test's length in seconds\n"
    "--b B         the slope whose column is matched (default: the table's one;\n"
    "              a table of several needs it)\n"
    "--method M    narrow-band or dirlik: for a table counted by rainflow (of a\n"
    "              history), the formula that stands for its counting (default\n"
    "              dirlik); a table of a PSD is matched by its own method\n"
    "--segments N  the profile's straight log-log segments, at most N (default 10),\n"
    "              its breakpoints among the rows, on or above the test PSD\n"
    "              everywhere (its fds on or above the table's): rows left out\n"
    "              one at a time, the one whose leaving raises the profile's\n"
    "              area on log-log axes least\n"
    "--profile FILE  where the profile goes (default: the -o name with _profile\n"
    "              before its extension)\n"
    "--ers LIFE_ERS  an ers table of the service: the profile's expected largest\n"
    "              peak over T (ers PSD --duration T, at the table's natural\n"
    "              frequencies and damping) must not exceed it by more than the\n"
    "              margin; where it does, the outputs are written and the status\n"
    "              is 1, with a line saying where and by how much.  An ers table\n"
    "              of a history holds the largest |response| of either sign,\n"
    "              near the PSD formula's peak over twice the time: 4.5 %\n"
    "              (0.38 dB) above it at fn T = 1000\n"
    "--ers-margin DB  the margin in dB, 20 log10 of the peaks' ratio (default 0)\n"
    "--plot PICTURE  the FDS of the service, of the test PSD and of the profile\n"
    "--plot-ers PICTURE  the ERS of the service, its limit and the profile's\n"
    "--quiet       no summary on standard output (the rows, the steps, the worst\n"
    "              damage ratio before and after smoothing, the GRMS of both)\n";

// "test_profile.txt" of "test.txt".
std::string profile_name(const std::string& output) {
  // The profile name is built from the last path component only: "out/test.txt" gives
  // "out/test_profile.txt"; a dot in a directory name, as in "run.v2/test", or a leading dot, as
  // in "dir/.psd", makes the function append instead, giving "run.v2/test_profile" or
  // "dir/.psd_profile".
  const std::size_t slash = output.find_last_of('/');
  const std::size_t dot = output.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
      (slash != std::string::npos && dot == slash + 1)) {
    return output + "_profile";
  }
  return output.substr(0, dot) + "_profile" + output.substr(dot);
}

// The header's GRMS is computed from the same rows that follow, so the figure always matches the
// written table.
std::string psd_rows_text(const std::vector<double>& f, const std::vector<double>& p, const std::string& note) {
  std::string out = "# frequency_hz psd_g2_per_hz   GRMS = " + significant(table_grms(f, p), 7) + ", " + note + "\n";
  for (std::size_t i = 0; i < f.size(); ++i) out += shortest(f[i]) + ' ' + shortest(p[i]) + '\n';
  return out;
}

// This returns the largest |reached / target - 1| over the rows, working from log10 values: a
// log10 gap of 0.0004 gives about 0.00092, or 0.092 %; with no rows it returns 0.
double worst_ratio(const std::vector<double>& log10_reached, const std::vector<double>& log10_target) {
  double worst = 0.0;
  for (std::size_t i = 0; i < log10_target.size(); ++i) {
    worst = std::max(worst, std::fabs(std::pow(10.0, log10_reached[i] - log10_target[i]) - 1.0));
  }
  return worst;
}

}  // namespace

// The flow is: options and output names checked, the service FDS read, the test PSD solved, the
// profile made and raised if needed, the optional ERS check run, both tables and any plots staged,
// and everything put in place before the summary and the exit status.
int tailor_command(const std::vector<std::string>& args) {
  const command_line line = parse_command_line(
      "tailor", args,
      {"-o", "--duration", "--b", "--method", "--segments", "--profile", "--ers", "--ers-margin", "--plot",
       "--plot-ers"});
  if (wants_help(line, tailor_help)) return 0;
  std::string input, output;
  output_set outputs;
  // This fills in the input, the -o name and the output set, and returns the --plot request.
  const plot_request plot = table_and_picture(line, input, output, outputs);
  psd_damage_method asked_method = psd_damage_method::dirlik;
  const std::string method_text = line.text("--method", "dirlik");
  if (!method_from_name(method_text, asked_method)) {
    usage_error("tailor", "--method is narrow-band or dirlik, not '" + method_text + "'");
  }
  // The segment count ranges from 1 to 100000 and defaults to 10.
  const long segments = line.whole("--segments", 10, 1, 100000);
  const std::string profile_output = line.has("--profile") ? line.text("--profile", "") : profile_name(output);
  // "-o -" has no name to derive a profile name from, so --profile is required in that case.
  if (output == "-" && !line.has("--profile")) usage_error("tailor", "-o - needs --profile FILE for the profile");
  // Names are compared as text, so two spellings of the same path are not caught here.
  if (profile_output == output || profile_output == input) {
    usage_error("tailor", "--profile " + profile_output + " is the input or the -o output");
  }
  outputs.add(profile_output);
  if (line.has("--ers-margin") && !line.has("--ers")) usage_error("tailor", "--ers-margin goes with --ers");
  if (line.has("--plot-ers") && !line.has("--ers")) usage_error("tailor", "--plot-ers goes with --ers");
  const double margin = line.number("--ers-margin", 0.0);
  if (!(margin >= 0.0) || !std::isfinite(margin)) usage_error("tailor", "--ers-margin must be 0 dB or above");
  plot_request ers_plot;
  // plot_option is reused by copying the command line and putting the --plot-ers value under
  // --plot; the listed names are the files the ERS picture must not replace.
  if (line.has("--plot-ers")) {
    command_line as_plot = line;
    as_plot.values["--plot"] = line.text("--plot-ers", "");
    ers_plot = plot_option(as_plot,
                           {{"the input", input}, {"the output (-o)", output}, {"the profile", profile_output},
                            {"the picture (--plot)", plot.output}},
                           outputs);
  }

  const fds_table life = read_fds_table(input);
  if (!line.has("--duration")) usage_error("tailor", "no test duration given (--duration T)");
  const double duration = line.number("--duration", 0.0);
  if (!(duration > 0.0) || !std::isfinite(duration)) usage_error("tailor", "--duration must be above 0 s");
  // The damage model is taken whole from the table's header, so the test PSD is judged by the same
  // damping, C, kind and units that produced the service damage.
  damage_model model;
  model.damping_ratio = life.zeta;
  model.c = life.c;
  model.kind = life.kind;
  model.units = life.unit == "in" || life.unit == "in/s" ? unit_system::imperial : unit_system::si;
  // A rainflow table has no formula of its own, so the asked or default method stands in for it; a
  // table made from a PSD must be matched by its own method, and an explicit --method is refused.
  if (life.method == "rainflow") {
    model.method = asked_method;
  } else {
    if (!method_from_name(life.method, model.method)) {
      throw file_error(input, 0, "the method '" + life.method + "' of the header is not one fds writes");
    }
    if (line.has("--method")) {
      usage_error("tailor", "the table is by the " + life.method +
                                " formula, which the test PSD is matched by; --method is for a table counted by rainflow");
    }
  }
  // b must equal a header slope exactly; "--b 4" matches a header value of 4 because both are
  // parsed to the same double, and a single-slope table defaults to column 0.
  std::size_t column = 0;
  if (line.has("--b")) {
    const double b = line.number("--b", 0.0);
    const auto at = std::find(life.slopes.begin(), life.slopes.end(), b);
    if (at == life.slopes.end()) usage_error("tailor", "the table has no column for b = " + shortest(b));
    column = static_cast<std::size_t>(at - life.slopes.begin());
  } else if (life.slopes.size() > 1) {
    usage_error("tailor", "the table has " + std::to_string(life.slopes.size()) + " slopes: say which with --b");
  }
  model.slope = life.slopes[column];
  const std::vector<double>& fns = life.frequency;
  if (fns.size() < 2) throw file_error(input, 0, "one natural frequency only: a PSD needs two rows at least");
  // The targets are log10 damages, so a zero damage is refused here because its logarithm would be
  // minus infinity.
  std::vector<double> target(fns.size());
  for (std::size_t i = 0; i < fns.size(); ++i) {
    const double d = life.damage[i][column];
    if (!(d > 0.0)) {
      throw file_error(input, 0, "the damage at " + significant(fns[i], 7) + " Hz is 0: no test PSD gives it");
    }
    target[i] = std::log10(d);
  }

  equivalent_psd test;
  breakpoint_profile profile;
  std::vector<double> profile_fds;
  try {
    test = damage_equivalent_psd(fns, target, duration, model, 1e-3);
    profile = envelope_profile(fns, test.density, static_cast<std::size_t>(segments));
    // Rounding may leave the profile's damage a hair below the table where
    // it runs on the test PSD: the whole profile raised by the shortfall,
    // damage going exactly as the density to b/2 for a profile scaled
    // whole (both formulas hang on ratios of moments otherwise).
    profile_fds = log10_fds_of_psd(profile.frequency, profile.density, fns, duration, model);
    // The density needed to close a shortfall s in log10 damage is 10^(2s/b): for b = 4 and s =
    // 1e-6 the profile is multiplied by about 1.0000012, plus a further 1e-12 of relative margin.
    double short_by = 0.0;
    for (std::size_t i = 0; i < fns.size(); ++i) short_by = std::max(short_by, target[i] - profile_fds[i]);
    if (short_by > 0.0) {
      const double raise = std::pow(10.0, 2.0 / model.slope * short_by) * (1.0 + 1e-12);
      for (double& p : profile.density) p *= raise;
      profile_fds = log10_fds_of_psd(profile.frequency, profile.density, fns, duration, model);
    }
  } catch (const std::domain_error& e) {
    throw file_error(input, 0, e.what());
  }
  // before is the test PSD's worst relative miss of the table; above is how far the profile's
  // damage exceeds it at worst, and it never goes below 0.
  const double before = worst_ratio(test.log10_damage, target);
  double above = 0.0;
  for (std::size_t i = 0; i < fns.size(); ++i) above = std::max(above, std::pow(10.0, profile_fds[i] - target[i]) - 1.0);

  const std::string about = "damage-equivalent over " + shortest(duration) + " s of " + input + " (" +
                            life.method + (life.method == "rainflow" ? std::string(", matched by ") + method_name(model.method) : "") +
                            ", kind " + std::string(kind_name(life.kind)) + ", b = " + shortest(model.slope) + ", " +
                            damping_text(model.damping_ratio) + ", life " + shortest(life.duration) + " s)";
  // Both tables are staged in memory here and reach their files only at put_in_place.
  outputs.stage(output, psd_rows_text(fns, test.density, about));
  outputs.stage(profile_output,
                psd_rows_text(profile.frequency, profile.density,
                              "profile of " + std::to_string(profile.frequency.size() - 1) + " segments on or above " +
                                  output + ", " + about));

  // The extremes: the profile's (what the test runs) against the service's.
  ers_table life_ers;
  std::vector<ers_point> test_ers;
  // worst_db starts at minus infinity so that the first natural frequency checked sets it.
  double worst_db = -HUGE_VAL, worst_at = 0.0;
  std::size_t beyond = 0;
  if (line.has("--ers")) {
    const std::string ers_name = line.text("--ers", "");
    life_ers = read_ers_table(ers_name);
    if (life_ers.damping_ratio == 0.0) throw file_error(ers_name, 0, "no damping ratio in the header (a table of ers?)");
    // The check uses the profile, which is what the test runs, not the unsmoothed test PSD.
    const psd_profile run(profile.frequency, profile.density);
    for (const ers_point& s : life_ers.points) {
      psd_extreme e;
      try {
        e = psd_extreme_response(run, s.natural_frequency, life_ers.damping_ratio, duration);
      } catch (const std::exception& x) {
        throw file_error(ers_name, 0, "the test's extreme response at " + significant(s.natural_frequency, 7) +
                                          " Hz: " + x.what());
      }
      // The test's ERS is kept at every point, even those that fail, so that the ERS picture shows
      // the whole curve.
      test_ers.push_back({s.natural_frequency, e.peak, e.peak * displacement_per_pseudo_acceleration(s.natural_frequency)});
      // A service level of 0 or below counts as exceeded at any margin, with the ratio taken as
      // infinite.
      if (!(s.pseudo_acceleration > 0.0)) {
        ++beyond;
        worst_db = HUGE_VAL;
        worst_at = s.natural_frequency;
        continue;
      }
      // The ratio is 20 log10 of the peaks: a test peak 1.12 times the service peak gives about
      // 0.98 dB, which passes a 1 dB margin and fails a 0 dB one.
      const double db = 20.0 * std::log10(e.peak / s.pseudo_acceleration);
      if (db > margin) ++beyond;
      if (db > worst_db) {
        worst_db = db;
        worst_at = s.natural_frequency;
      }
    }
  }
  if (!plot.output.empty()) {
    // The damages are turned back from log10 to linear values for the plot.
    std::vector<double> service(fns.size()), reached(fns.size()), profiled(fns.size());
    for (std::size_t i = 0; i < fns.size(); ++i) {
      service[i] = std::pow(10.0, target[i]);
      reached[i] = std::pow(10.0, test.log10_damage[i]);
      profiled[i] = std::pow(10.0, profile_fds[i]);
    }
    plot_fds_comparison(plot, fns, {{legend_names({input})[0] + " (service)", service}, {"test PSD over " + shortest(duration) + " s", reached},
                                    {"profile over " + shortest(duration) + " s", profiled}},
                        "damage (b = " + shortest(model.slope) + ", " + kind_name(life.kind) + ")");
  }
  if (!ers_plot.output.empty()) {
    plot_ers_comparison(ers_plot, life_ers.points, test_ers, margin, legend_names({line.text("--ers", "")})[0],
                        "profile over " + shortest(duration) + " s");
  }
  // Outputs are placed before the ERS verdict, so a test that exceeds the margin still writes its
  // tables and pictures, as the help says.
  outputs.put_in_place();
  // Without --ers, the last fact is empty, and print_summary leaves empty facts out.
  print_summary(line, count_of(fns.size(), "row", "rows"),
                {"a profile of " + count_of(profile.frequency.size() - 1, "segment", "segments") + " to " +
                     profile_output,
                 "damage within " + significant(100.0 * before, 2) + " % of the table (" + std::to_string(test.steps) +
                     " steps), the profile's up to " + significant(100.0 * above, 3) + " % above",
                 "GRMS " + significant(table_grms(fns, test.density), 6) + " G, profile " +
                     significant(table_grms(profile.frequency, profile.density), 6) + " G",
                 line.has("--ers") ? "largest ERS ratio " + significant(worst_db, 3) + " dB at " + significant(worst_at, 6) + " Hz"
                                   : ""});
  // Status 1 marks an ERS that exceeds the margin, reported after the summary and after the files
  // are written.
  if (beyond > 0) {
    std::fprintf(stderr,
                 "ondrel-tools tailor: the test's extreme response exceeds the service's by %s dB at %s Hz, more "
                 "than the margin of %s dB (%zu natural frequencies beyond it)\n",
                 significant(worst_db, 3).c_str(), significant(worst_at, 7).c_str(), significant(margin, 3).c_str(),
                 beyond);
    return 1;
  }
  return 0;
}

}  // namespace ondrel::tools
