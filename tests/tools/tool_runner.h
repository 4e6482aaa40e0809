// Runs build/ondrel-tools as a user would: the arguments as given (no
// shell), in a folder of the test's, capturing standard output, standard
// error and the exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace tools_test {

using e2e::fs::path;

struct tool_result {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
  // The child's peak resident size in KiB (getrusage's ru_maxrss by wait4):
  // the program's own, or the test process's size when it forked if that
  // was larger, so a bound checked on it holds for the program.
  long peak_kib = 0;
};

struct tool_options {
  path folder;                               // working directory (default: the test's)
  std::map<std::string, std::string> env;    // variables to set (e.g. PATH)
};

tool_result run_tool(const std::vector<std::string>& args, const tool_options& options = {});

// A refusal as every command gives one: status 2, and one line on standard
// error that begins with `lead`.
void expect_refusal(const tool_result& r, const std::string& lead);

// `command` run by /bin/sh in the options' folder, with $tool the companion
// program (quoted: "$tool"): pipes and redirections as a user types them.
// peak_kib is the largest of the pipeline's processes.
tool_result run_shell(const std::string& command, const tool_options& options = {});

// The path of the companion program and of the response program under test.
std::string tool_program();
std::string response_program();
// The bundled examples folder.
path examples();

// /usr/bin/python3 (NumPy and SciPy: the tests' independent reference)
// running `script` with `args` (sys.argv[1:]), no shell.  have_scipy() is
// false when it cannot import numpy and scipy.signal; tests skip then, and say
// so.
tool_result run_python(const std::string& script, const std::vector<std::string>& args = {});
bool have_scipy();

// A PSD table: "frequency density" lines, every digit a double holds.
std::string psd_rows(const std::vector<double>& f, const std::vector<double>& p);
// A time history file: "time acceleration" lines at `sample_rate`.
std::string history_lines(const std::vector<double>& acceleration, double sample_rate);
// A half-sine pulse of `peak` G lasting `duration` s, then zeros, `samples`
// samples at `sample_rate`.
std::vector<double> half_sine(double peak, double duration, double sample_rate,
                              std::size_t samples);

// `count` samples of Gaussian white noise of the given RMS, from a seed.
std::vector<double> noise(std::size_t count, double rms, unsigned seed);

// One classical Runge-Kutta step of h seconds of the base-excited
// single-degree-of-freedom system, z'' + 2 zeta w z' + w^2 z = -a(t), for the
// relative displacement z and velocity v, with the base acceleration a going
// along a straight line from a0 to a1 over a sample step, of which the step
// covers the fraction [u0, u0 + du].  The tests' independent reference for
// the recursive and fft methods.
void runge_kutta_step(double& z, double& v, double h, double w, double zeta, double a0, double a1,
                      double u0, double du);

// The rows of a table's text, each line's numbers ('#' lines left out).
std::vector<std::vector<double>> table_rows(const std::string& text);

}  // namespace tools_test
