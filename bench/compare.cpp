// Whole-program comparison: ondrel against the plain stdio version of the
// same job (stdio_baseline), on a generated table of 131,072 rows.
//
//   compare ONDREL BASELINE FLOOR [runs] [folder]
//
// Each program runs with the dialog's answers on standard input, its console
// output discarded, in a new session without a controlling terminal, so that
// the final key wait returns at once.  The programs are alternated, `runs`
// times each (21 by default), so that the load of the machine falls on all
// alike; the medians of the wall times and of the CPU times (user and system,
// from wait4), their ratios and the peak resident memory (ru_maxrss) are
// printed.  FLOOR is io_floor: the same reads and writes with no number
// work, which shows how much of ondrel's time is the system's.  Then
// ondrel alone on 16,384 to 131,072 rows, to show how its time grows with the
// table.
//
// Before each run, outside the timing, the response file of the previous run
// is removed and the file system is synced.  Truncating a 5.6 MB file that
// was just written makes the next open wait for the disk to take the old
// pages (about 3 ms here), and the write-back of the previous run's pages
// competes with the next run's writes: costs of the run before, not of the
// program being timed.  Every program is treated alike.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table_gen.h"

namespace fs = std::filesystem;

namespace {

struct measurement {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system
  long max_rss_kib = 0;
  int status = -1;
};

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "compare: cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// Runs `program` in `folder` with `answers` as its standard input and its
// standard output thrown away; measures from fork to the end of wait4.
measurement run(const std::string& program, const fs::path& folder, const fs::path& answers) {
  measurement m;
  fs::remove(folder / "response.txt");
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the key wait finds none
    int in = ::open(answers.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || ::chdir(folder.c_str()) != 0) _exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  const auto stop = std::chrono::steady_clock::now();
  m.seconds = std::chrono::duration<double>(stop - start).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  m.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.max_rss_kib = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

long max_of(const std::vector<long>& v) { return *std::max_element(v.begin(), v.end()); }

// A folder holding the table of `rows` rows and the answers for it.
fs::path prepare(const fs::path& root, long rows) {
  const fs::path folder = root / ("rows_" + std::to_string(rows));
  fs::create_directories(folder);
  write_file(folder / "table.txt", bench::half_sine_table(rows));
  write_file(folder / "answers.txt", "table.txt\nresponse.txt\n100\n1\n0.05\n");
  return folder;
}

void check(const measurement& m, const char* who, const fs::path& folder, long rows,
           std::uintmax_t line_size) {
  std::error_code ec;
  const auto size = fs::file_size(folder / "response.txt", ec);
  if (m.status != 0 || ec || (line_size != 0 && size != rows * line_size)) {
    std::fprintf(stderr, "compare: %s failed (status %d, response of %ju bytes)\n", who,
                 m.status, static_cast<std::uintmax_t>(ec ? 0 : size));
    std::exit(1);
  }
}

}  // namespace

// One program's runs.
struct series {
  const char* label;
  std::string program;
  std::uintmax_t line_size;  // of its response file, or 0 when not checked
  std::vector<double> wall, cpu;
  std::vector<long> rss;
};

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: compare ONDREL BASELINE FLOOR [runs] [folder]\n");
    return 2;
  }
  std::vector<series> programs = {
      {"stdio baseline", fs::absolute(argv[2]).string(), 0, {}, {}, {}},
      {"ondrel", fs::absolute(argv[1]).string(), 43, {}, {}, {}},
      {"io floor", fs::absolute(argv[3]).string(), 43, {}, {}, {}},
  };
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 21;
  const fs::path root = argc > 5 ? fs::path(argv[5]) : fs::temp_directory_path() / "ondrel-compare";
  fs::create_directories(root);

  const long largest = 131072;
  const fs::path folder = prepare(root, largest);
  const auto table_bytes = fs::file_size(folder / "table.txt");
  std::printf("table: %ld rows, %ju bytes (%.1f bytes a line)\n", largest,
              static_cast<std::uintmax_t>(table_bytes), double(table_bytes) / largest);

  // One run of each first, untimed: the files are in the page cache and the
  // programs' pages are loaded before the timing starts.
  for (const series& p : programs) {
    check(run(p.program, folder, folder / "answers.txt"), p.label, folder, largest, p.line_size);
  }
  const std::size_t count = programs.size();
  for (int i = 0; i < runs; ++i) {
    // Turn about which goes first, so that none always follows the same one.
    for (std::size_t j = 0; j < count; ++j) {
      series& p = programs[(static_cast<std::size_t>(i) + j) % count];
      const measurement m = run(p.program, folder, folder / "answers.txt");
      check(m, p.label, folder, largest, p.line_size);
      p.wall.push_back(m.seconds);
      p.cpu.push_back(m.cpu_seconds);
      p.rss.push_back(m.max_rss_kib);
    }
  }
  auto min_ms = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()) * 1e3; };
  auto max_ms = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()) * 1e3; };
  std::printf("\nwhole program, %ld rows, %d runs each, alternated (medians):\n", largest, runs);
  std::printf("                  wall time   (min .. max)          CPU time   peak RSS\n");
  for (const series& p : programs) {
    std::printf("  %-14s  %8.2f ms  (%6.2f .. %6.2f)   %8.2f ms   %6.2f MiB\n", p.label,
                median(p.wall) * 1e3, min_ms(p.wall), max_ms(p.wall), median(p.cpu) * 1e3,
                max_of(p.rss) / 1024.0);
  }
  const series& base = programs[0];
  const series& ours = programs[1];
  std::printf("  ratio baseline / ondrel: %.1fx wall time, %.1fx CPU time\n",
              median(base.wall) / median(ours.wall), median(base.cpu) / median(ours.cpu));
  const series& floor = programs[2];
  std::printf("  ondrel above the io floor: %.2f ms wall time, %.2f ms CPU time\n",
              (median(ours.wall) - median(floor.wall)) * 1e3,
              (median(ours.cpu) - median(floor.cpu)) * 1e3);
  const std::string ondrel = ours.program;

  std::printf("\nondrel by table size (medians of %d runs; the cost of each added row, from\n"
              "the size before, shows whether the time grows linearly past the fixed cost\n"
              "of starting the program):\n", runs);
  double last_rows = 0, last_wall = 0, last_cpu = 0;
  for (long rows : {16384L, 32768L, 65536L, 131072L}) {
    const fs::path f = rows == largest ? folder : prepare(root, rows);
    check(run(ondrel, f, f / "answers.txt"), "ondrel", f, rows, 43);
    std::vector<double> t, cpu;
    for (int i = 0; i < runs; ++i) {
      measurement m = run(ondrel, f, f / "answers.txt");
      check(m, "ondrel", f, rows, 43);
      t.push_back(m.seconds);
      cpu.push_back(m.cpu_seconds);
    }
    const double med = median(t), cpu_med = median(cpu);
    std::printf("  %7ld rows  wall %7.2f ms  CPU %7.2f ms", rows, med * 1e3, cpu_med * 1e3);
    if (last_rows > 0) {
      std::printf("   each added row: wall %5.1f ns, CPU %5.1f ns",
                  (med - last_wall) / (rows - last_rows) * 1e9,
                  (cpu_med - last_cpu) / (rows - last_rows) * 1e9);
    }
    std::printf("\n");
    last_rows = rows;
    last_wall = med;
    last_cpu = cpu_med;
  }
  fs::remove_all(root);
  return 0;
}
