/*
 * Starts the program under test, the companion program, /bin/sh and python3 as child processes,
 * and provides helpers that build input text, test signals and a reference integrator for the
 * tests. run_tool, run_shell and run_python each build an argv and pass it to run_process.
 * run_process forks, sends the child's standard output and error into files in a temporary folder,
 * waits for the child, then reads the files back into a tool_result. The text helpers write and
 * read whitespace-separated number lines at full double precision.
 */
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <random>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace tools_test {

// The three paths are macros that the build defines.
std::string tool_program() { return ONDREL_TOOLS_PROGRAM; }
std::string response_program() { return ONDREL_PROGRAM; }
path examples() { return ONDREL_EXAMPLES; }

namespace {

// Runs argv_strings[0] (a path) with the arguments after it, standard input
// from /dev/null, capturing standard output and error.
tool_result run_process(std::vector<std::string> argv_strings, const tool_options& options) {
  e2e::temp_folder io;
  const path out_file = io / "stdout";
  const path err_file = io / "stderr";
  std::vector<char*> argv;
  // The pointers point into argv_strings, which stays alive and unchanged until execv; execv needs
  // the trailing null.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // If chdir fails the child exits with status 126 and never runs the program in the wrong
    // folder.
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
    // The variables are set only in the child, so the test process's environment is untouched.
    for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  struct rusage usage {};
  // Retries until wait4 succeeds, so an interrupted wait is not taken as the child's result.
  while (::wait4(pid, &wstatus, 0, &usage) < 0) {
  }
  tool_result r;
  r.peak_kib = usage.ru_maxrss;
  // When the child is killed by a signal, status keeps its default of -1.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = e2e::read_file(out_file);
  r.err = e2e::read_file(err_file);
  return r;
}

}  // namespace

tool_result run_tool(const std::vector<std::string>& args, const tool_options& options) {
  std::vector<std::string> argv{tool_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(std::move(argv), options);
}

tool_result run_shell(const std::string& command, const tool_options& options) {
  // sh receives "sh" as $0 and the tool path as $1, so the command can refer to the program as
  // "$tool".
  return run_process({"/bin/sh", "-c", "tool=\"$1\"; " + command, "sh", tool_program()}, options);
}

tool_result run_python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(std::move(argv), {});
}

bool have_scipy() {
  // The static runs python only once per test process; later calls reuse the answer.
  static const bool found = run_python("import numpy, scipy.signal").status == 0;
  return found;
}

std::string psd_rows(const std::vector<double>& f, const std::vector<double>& p) {
  std::string text;
  char line[80];
  for (std::size_t i = 0; i < f.size(); ++i) {
    // %.17g gives enough digits for any double to read back to the same value.
    std::snprintf(line, sizeof line, "%.17g %.17g\n", f[i], p[i]);
    text += line;
  }
  return text;
}

std::string history_lines(const std::vector<double>& acceleration, double sample_rate) {
  std::string text;
  char line[80];
  for (std::size_t i = 0; i < acceleration.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", static_cast<double>(i) / sample_rate,
                  acceleration[i]);
    text += line;
  }
  return text;
}

std::vector<double> half_sine(double peak, double duration, double sample_rate,
                              std::size_t samples) {
  std::vector<double> a(samples, 0.0);
  for (std::size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    // Samples after the duration stay zero; for example, with a duration of 0.01 s at 1000 Hz,
    // samples 0 to 10 carry the pulse.
    if (t <= duration) a[i] = peak * std::sin(std::numbers::pi * t / duration);
  }
  return a;
}

std::vector<std::vector<double>> table_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    rows.emplace_back();
    // Reads numbers until the first field that is not one, so a line with no numbers gives an
    // empty row.
    for (double v; fields >> v;) rows.back().push_back(v);
  }
  return rows;
}

void expect_refusal(const tool_result& r, const std::string& lead) {
  EXPECT_EQ(r.status, 2) << r.err;
  // rfind at position 0 returns 0 only when err begins with lead.
  EXPECT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

std::vector<double> noise(std::size_t count, double rms, unsigned seed) {
  // A fixed seed makes the draws repeatable with the same standard library.
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, rms);
  std::vector<double> v(count);
  for (double& x : v) x = normal(random);
  return v;
}

void runge_kutta_step(double& z, double& v, double h, double w, double zeta, double a0, double a1,
                      double u0, double du) {
  auto accel = [&](double zz, double vv, double u) {
    // The base acceleration at fraction u of the sample step is interpolated linearly from a0 to
    // a1.
    return -(a0 + (a1 - a0) * u) - 2.0 * zeta * w * vv - w * w * zz;
  };
  const double k1z = v, k1v = accel(z, v, u0);
  // The middle stages sample the input at the step's midpoint, u0 + du/2.
  const double k2z = v + 0.5 * h * k1v, k2v = accel(z + 0.5 * h * k1z, v + 0.5 * h * k1v, u0 + du / 2);
  const double k3z = v + 0.5 * h * k2v, k3v = accel(z + 0.5 * h * k2z, v + 0.5 * h * k2v, u0 + du / 2);
  const double k4z = v + h * k3v, k4v = accel(z + h * k3z, v + h * k3v, u0 + du);
  z += h / 6.0 * (k1z + 2.0 * k2z + 2.0 * k3z + k4z);
  v += h / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
}

}  // namespace tools_test
