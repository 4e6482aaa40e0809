// The time per row of history text by the number of significant digits it
// is written with: 1,048,576 rows "time acceleration" read in memory by the
// history reader (parse_history, as `psd` and `srs` read a file), written
// with 9 significant digits ("%.8e") and as NumPy's savetxt writes by
// default ("%.18e", 19 digits), and with 17 ("%.17g", the shortest that
// reads back to every double).  The values are the same noise in each text.
//
//   number_rows [ONDREL_TOOLS] [RUNS]
//
// Each text is timed by the processor time of this thread, the median of
// RUNS runs after an untimed one, the texts in turns so that a busy machine
// weighs on each alike.  Prints the time per row of each and the ratio of
// the long ones to the 9-digit one.  With ONDREL_TOOLS, `psd` is also run
// on the texts written to files (the whole process's processor time, the
// median of 5, for the record).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "tools/files/history_file.h"

namespace {

constexpr std::size_t rows = 1048576;
constexpr double rate = 20000.0;

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// The processor time of the finished child processes, in s.
double children_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string history_text(const char* format, const std::vector<double>& x) {
  std::string text = "# time_s acceleration_g\n";
  text.reserve(rows * 56);
  char line[128];
  for (std::size_t i = 0; i < x.size(); ++i) {
    const int n = std::snprintf(line, sizeof line, format, static_cast<double>(i) / rate, x[i]);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

struct text_case {
  const char* name;
  const char* format;
  std::string text;
  std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
  const char* tools = argc > 1 && argv[1][0] != 0 ? argv[1] : nullptr;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 11;
  std::mt19937_64 rng(20251);
  std::normal_distribution<double> noise(0.0, 2.0);
  std::vector<double> x(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    x[i] = noise(rng) + 1.5 * std::sin(2 * M_PI * 120.0 * static_cast<double>(i) / rate);
  }
  std::vector<text_case> cases = {{"9 digits (%.8e)", "%.8e %.8e\n", {}, {}},
                                  {"17 digits (%.17g)", "%.17g %.17g\n", {}, {}},
                                  {"19 digits (%.18e)", "%.18e %.18e\n", {}, {}}};
  for (text_case& c : cases) c.text = history_text(c.format, x);

  double checksum = 0.0;
  for (int r = 0; r <= runs; ++r) {
    for (text_case& c : cases) {
      const double start = thread_ms();
      const ondrel::tools::time_history h = ondrel::tools::parse_history(c.text, "rows");
      const double ms = thread_ms() - start;
      checksum += h.acceleration.back();
      if (r > 0) c.times.push_back(ms);  // the first run untimed
    }
  }
  std::printf("history rows read in memory (%zu rows, median of %d runs, processor time):\n",
              rows, runs);
  double base = 0.0;
  for (text_case& c : cases) {
    std::sort(c.times.begin(), c.times.end());
    const double ms = c.times[c.times.size() / 2];
    if (base == 0.0) base = ms;
    std::printf("  %-20s %8.2f ms  %6.1f ns/row  %5.1f bytes/row  ratio %.2f\n", c.name, ms,
                1e6 * ms / rows, static_cast<double>(c.text.size()) / rows, ms / base);
  }
  if (tools != nullptr) {
    std::printf("ondrel-tools psd --df 1 on the same texts as files (whole process, processor time, median of 5):\n");
    char folder[] = "/tmp/ondrel-number-rows-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const std::string in = std::string(folder) + "/rows.txt", out = std::string(folder) + "/psd.txt";
    double psd_base = 0.0;
    for (text_case& c : cases) {
      std::FILE* f = std::fopen(in.c_str(), "w");
      if (f == nullptr) return 2;
      std::fwrite(c.text.data(), 1, c.text.size(), f);
      std::fclose(f);
      const std::string command = std::string(tools) + " psd " + in + " -o " + out + " --df 1 > /dev/null 2>&1";
      std::vector<double> times;
      for (int r = 0; r < 5; ++r) {
        const double start = children_seconds();
        if (std::system(command.c_str()) != 0) return 2;
        times.push_back(children_seconds() - start);
      }
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      if (psd_base == 0.0) psd_base = median;
      std::printf("  %-20s %6.3f s  ratio %.2f\n", c.name, median, median / psd_base);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(folder);
  }
  return checksum == checksum ? 0 : 1;
}
