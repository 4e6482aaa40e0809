// ondrel-tools: from a measured time history to the transform ondrel reads,
// from ondrel's response back to a time history, and the shock response
// spectrum over many natural frequencies.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/plot_command.h"
#include "tools/files/interrupts.h"
#include "tools/files/tool_error.h"

namespace {

// Printed to standard error when no command is given, and to standard output for --help, -h or
// help.
constexpr const char* help =
    "usage: ondrel-tools COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  transform HISTORY -o TRANSFORM   time history to the transform ondrel reads\n"
    "  inverse TRANSFORM -o HISTORY     transform (an ondrel response) to a time history\n"
    "  srs HISTORY -o SRS               shock response spectrum\n"
    "  psd HISTORY -o PSD               power spectral density (Welch), G^2/Hz\n"
    "  vrs PSD -o VRS                   vibration response spectrum of a PSD, GRMS\n"
    "  psd-response PSD -o RESPONSE     response PSD of one system (--fn F)\n"
    "  rainflow HISTORY -o CYCLES       rainflow cycles of a history (--bins N)\n"
    "  fds HISTORY|PSD -o FDS           fatigue damage spectrum (PSD: --duration T)\n"
    "  plot KIND FILE... -o PICTURE     spectrum, history, srs, psd, vrs, ers, fds\n"
    "                                   or map as a .png or .svg picture (gnuplot)\n"
    "  synth KIND REQUIREMENT -o HISTORY a history made to a requirement: psd (a PSD\n"
    "                                   profile) or srs (an SRS)\n"
    "  pulse KIND -o HISTORY            a classical shock pulse (half-sine, ...)\n"
    "  equivalent-pulse SRS -o TABLE    the classical pulse whose SRS envelopes it\n"
    "  profile BREAKPOINTS -o TABLE     a PSD profile or SRS requirement from its\n"
    "                                   breakpoints and dB/octave slopes\n"
    "  grms PSD                         the GRMS of a PSD table over a band\n"
    "  bands PSD -o BANDS               1/N octave band levels of a PSD table\n"
    "  envelope IN... -o OUT            maximax envelope (or power average) of PSDs\n"
    "                                   or SRSs\n"
    "  check MEASURED REQUIREMENT --tolerance +U,-L\n"
    "                                   a PSD or SRS against its requirement's\n"
    "                                   bands: PASS (status 0) or FAIL (1)\n"
    "  ers PSD|HISTORY -o ERS           extreme response spectrum (--duration T for a PSD)\n"
    "  tailor FDS --duration T -o PSD   test PSD of T s with the damage of a life's FDS\n"
    "\n"
    "ondrel-tools COMMAND --help tells more.  Exit status: 0 on success (check:\n"
    "0 for PASS, 1 for FAIL), 2 for a usage error or bad input, with one line\n"
    "on standard error.  A command writes all its outputs, each whole, or none;\n"
    "interrupted, it leaves the previous ones as they were.  On success it\n"
    "prints one line saying what it wrote (its rows, largest value and where,\n"
    "GRMS, damping), or with --quiet nothing.\n";

// Standard output written and flushed; false (with the line on standard
// error) when it could not be: a full disk, a closed pipe under a program
// that ignores SIGPIPE.
bool stdout_written(const char* command) {
  // fflush reports a failed write of the buffered output, and ferror reports one that failed
  // earlier. Either way the message names the command, or is just 'ondrel-tools' for an empty
  // command, and strerror(errno) gives the reason.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "ondrel-tools%s%s: cannot write to standard output: %s\n", *command ? " " : "",
               command, std::strerror(errno));
  return false;
}

// One entry of the dispatch table: the name typed as the first argument and the function run on
// the arguments after it.
struct command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

// main compares the first argument with each name in turn, and an exact match is required. A name
// missing from this table is reported as an unknown command.
constexpr command commands[] = {
    {"transform", ondrel::tools::transform_command},
    {"inverse", ondrel::tools::inverse_command},
    {"srs", ondrel::tools::srs_command},
    {"psd", ondrel::tools::psd_command},
    {"vrs", ondrel::tools::vrs_command},
    {"psd-response", ondrel::tools::psd_response_command},
    {"plot", ondrel::tools::plot_command},
    {"synth", ondrel::tools::synth_command},
    {"pulse", ondrel::tools::pulse_command},
    {"equivalent-pulse", ondrel::tools::equivalent_pulse_command},
    {"profile", ondrel::tools::profile_command},
    {"grms", ondrel::tools::grms_command},
    {"bands", ondrel::tools::bands_command},
    {"envelope", ondrel::tools::envelope_command},
    {"check", ondrel::tools::check_command},
    {"rainflow", ondrel::tools::rainflow_command},
    {"fds", ondrel::tools::fds_command},
    {"ers", ondrel::tools::ers_command},
    {"tailor", ondrel::tools::tailor_command},
};

}  // namespace

int main(int argc, char** argv) {
  // Installed before any command runs, so an interrupt during any of them is covered.
  ondrel::tools::install_interrupt_cleanup();
  // With no command, the help goes to standard error and the status is a failure.
  if (argc < 2) {
    std::fputs(help, stderr);
    return ondrel::tools::status_failure;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::fputs(help, stdout);
    return stdout_written("") ? 0 : ondrel::tools::status_failure;
  }
  if (name == "--version") {
    // The version text is joined to the literal at compile time from the ONDREL_VERSION macro.
    std::puts("ondrel-tools " ONDREL_VERSION);
    return stdout_written("") ? 0 : ondrel::tools::status_failure;
  }
  // The arguments after the command name; the command sees neither the program's name nor its own.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const command& c : commands) {
    if (name != c.name) continue;
    try {
      const int status = c.run(args);
      // A command's own status, including check's 1 for FAIL, is returned only if standard output
      // could also be flushed; otherwise the status is a failure.
      return stdout_written(c.name) ? status : ondrel::tools::status_failure;
    } catch (const ondrel::tools::tool_error& e) {
      std::fprintf(stderr, "ondrel-tools %s: %s\n", c.name, e.what());
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "ondrel-tools %s: out of memory\n", c.name);
    }
    return ondrel::tools::status_failure;
  }
  // The name is quoted as typed, so a misspelling shows plainly next to the pointer to --help.
  std::fprintf(stderr, "ondrel-tools: unknown command '%s' (see ondrel-tools --help)\n",
               name.c_str());
  return ondrel::tools::status_failure;
}
