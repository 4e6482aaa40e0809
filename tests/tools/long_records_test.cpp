// Records of any length: an hour at 20 kHz through the recursive SRS in
// bounded memory, against the equation of motion solved exactly in pieces
// in the test; and rolling spectra, each window's spectrum the one of that
// window cut out as a file of its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

#include "tool_runner.h"
#include "tools/analysis/srs.h"
#include "tools/files/history_source.h"
#include "tools/files/numbers.h"
#include "wav_writer.h"

namespace tools_test {
namespace {

// The numbers of a table's rows (the '#' and blank lines left out).
std::vector<std::vector<double>> table_numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The rows of a table as text, without its '#' lines.
std::vector<std::string> table_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  }
  return rows;
}

using matrix4 = std::array<std::array<double, 4>, 4>;

matrix4 product(const matrix4& a, const matrix4& b) {
  matrix4 c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// exp(m) by its Taylor series after scaling by 2^-s, then s squarings.
matrix4 exponential(matrix4 m) {
  double norm = 0.0;
  for (const auto& row : m)
    for (double v : row) norm = std::max(norm, std::fabs(v));
  int s = 0;
  while (norm > 0.1) {
    norm /= 2.0;
    ++s;
  }
  for (auto& row : m)
    for (double& v : row) v = std::ldexp(v, -s);
  matrix4 sum{}, term{};
  for (int i = 0; i < 4; ++i) sum[i][i] = term[i][i] = 1.0;
  for (int k = 1; k < 25; ++k) {
    term = product(term, m);
    for (auto& row : term)
      for (double& v : row) v /= k;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum[i][j] += term[i][j];
  }
  for (int i = 0; i < s; ++i) sum = product(sum, sum);
  return sum;
}

// The transition of the state (z, v) of z'' + 2 zeta w z' + w^2 z = -a over
// a step h, a going along a straight line: the exponential of the system
// with a and its slope as two more states.
struct transition {
  double phi[2][2], g_value[2], g_slope[2];
  transition(double w, double zeta, double h) {
    matrix4 m{};
    m[0][1] = 1.0;
    m[1][0] = -w * w;
    m[1][1] = -2.0 * zeta * w;
    m[1][2] = -1.0;  // the base acceleration drives the relative motion
    m[2][3] = 1.0;   // a' = slope
    for (auto& row : m)
      for (double& x : row) x *= h;
    const matrix4 e = exponential(m);
    for (int i = 0; i < 2; ++i) {
      phi[i][0] = e[i][0];
      phi[i][1] = e[i][1];
      g_value[i] = e[i][2];
      g_slope[i] = e[i][3] / h;  // per unit of the input's rise over the step
    }
  }
  void apply(double& z, double& v, double a, double rise) const {
    const double nz = phi[0][0] * z + phi[0][1] * v + g_value[0] * a + g_slope[0] * rise;
    const double nv = phi[1][0] * z + phi[1][1] * v + g_value[1] * a + g_slope[1] * rise;
    z = nz;
    v = nv;
  }
};

// A base-excited oscillator solved exactly from sample to sample for a base
// acceleration a(t) that is a straight line between samples, in state-space
// form (not the program's transfer-function recursion), with the peaks of
// the absolute acceleration -(2 zeta w v + w^2 z) between samples too: an
// interval that ends near a peak so far is walked in 128 exact sub-steps.
struct exact_oscillator {
  static constexpr int sub = 128;
  double w, zeta;
  transition whole, part;
  double z = 0.0, v = 0.0, previous = 0.0, y = 0.0;
  double high = 0.0, low = 0.0;

  exact_oscillator(double fn, double damping, double fs)
      : w(2.0 * std::numbers::pi * fn), zeta(damping), whole(w, damping, 1.0 / fs),
        part(w, damping, 1.0 / (fs * sub)) {}
  double output(double zz, double vv) const { return -(2.0 * zeta * w * vv + w * w * zz); }

  // Steps from the last sample to one of value `a`.
  void step(double a) {
    const double rise = a - previous;
    const double z0 = z, v0 = v, y0 = y;
    whole.apply(z, v, previous, rise);
    y = output(z, v);
    // Between samples the response leaves the line through them by less
    // than 1 % of its swing at these natural frequencies (w h <= 0.26).
    const double near = 0.98;
    if (std::max(y, y0) >= near * high || std::min(y, y0) <= near * low) {
      double zz = z0, vv = v0;
      for (int j = 0; j < sub; ++j) {
        part.apply(zz, vv, previous + rise * j / sub, rise / sub);
        const double yy = output(zz, vv);
        high = std::max(high, yy);
        low = std::min(low, yy);
      }
    }
    high = std::max(high, y);
    low = std::min(low, y);
    previous = a;
  }
};

// Sample i of the long record: noise from a counter (SplitMix64) of about
// 0.06 of full scale, and three shocks of 0.6 of full scale, 10 ms long.
std::int16_t long_record_sample(std::uint64_t i, std::uint64_t samples) {
  std::uint64_t x = i + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  double value = static_cast<double>(static_cast<std::int64_t>(x % 4001) - 2000);
  for (const std::uint64_t at : {samples / 7, samples / 2, samples - 50000}) {
    if (i >= at && i < at + 200) {
      value += 20000.0 * std::sin(std::numbers::pi * static_cast<double>(i - at) / 200.0);
    }
  }
  return static_cast<std::int16_t>(value);
}

TEST(LongRecords, AnHourAt20kHzInBoundedMemory) {
  const std::uint64_t samples = 72000000;  // one hour at 20 kHz
  const double fs = 20000.0, zeta = 1.0 / (2.0 * 10.0);
  const std::vector<double> fns = {100.0, 200.0, 400.0, 800.0};
  std::vector<exact_oscillator> systems;
  for (double fn : fns) systems.emplace_back(fn, zeta, fs);

  // The record written as a 16-bit WAV file and run through the exact
  // oscillators in pieces, never whole in the test either.
  e2e::temp_folder dir;
  const path wav = dir / "hour.wav";
  {
    std::ofstream out(wav, std::ios::binary);
    const std::string header = wav_header(wav_kind::pcm16, 20000, 1, samples * 2);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    const std::uint64_t piece = 1 << 20;
    std::vector<char> bytes_out;
    for (std::uint64_t first = 0; first < samples; first += piece) {
      const std::uint64_t n = std::min(piece, samples - first);
      bytes_out.resize(n * 2);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int16_t s = long_record_sample(first + i, samples);
        bytes_out[2 * i] = static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF);
        bytes_out[2 * i + 1] = static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
        // Full scale is 32768: libsndfile's reading of 16-bit integers.
        const double a = s / 32768.0;
        for (auto& system : systems) system.step(a);
      }
      out.write(bytes_out.data(), static_cast<std::streamsize>(bytes_out.size()));
    }
    ASSERT_TRUE(out.good());
  }
  std::vector<std::array<double, 4>> expected;  // primary +-, residual +-
  for (std::size_t k = 0; k < fns.size(); ++k) {
    exact_oscillator& s = systems[k];
    std::array<double, 4> e{s.high, -s.low, 0.0, 0.0};
    // The ring-down starts from the last sample's response, which its
    // peaks over all time after that sample come as near to as they like.
    s.high = std::max(s.y, 0.0);
    s.low = std::min(s.y, 0.0);
    const std::size_t decay = ondrel::tools::decay_samples(fns[k], zeta, fs);
    for (std::size_t i = 0; i < decay; ++i) s.step(0.0);
    e[2] = s.high;
    e[3] = -s.low;
    expected.push_back(e);
  }

  const tool_result r = run_tool({"srs", wav.string(), "-o", (dir / "srs.txt").string(), "--method", "recursive",
                                  "--from", "100", "--to", "800", "--per-octave", "1", "--q", "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::printf("72,000,000 samples through srs --method recursive: peak resident size %.1f MiB\n",
              static_cast<double>(r.peak_kib) / 1024.0);
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and its quarantine of freed blocks
  // are its own, not the program's: the bound is checked in the plain build.
  std::printf("(the memory bound is checked in a build without AddressSanitizer)\n");
#else
  EXPECT_LE(r.peak_kib, 128 * 1024) << "the whole record would be 549 MiB of doubles";
#endif
  const auto rows = table_numbers(e2e::read_file(dir / "srs.txt"));
  ASSERT_EQ(rows.size(), fns.size());
  for (std::size_t k = 0; k < fns.size(); ++k) {
    SCOPED_TRACE("fn = " + std::to_string(fns[k]) + " Hz");
    ASSERT_EQ(rows[k].size(), 6u);
    EXPECT_NEAR(rows[k][0], fns[k], 1e-9);
    for (int c = 0; c < 4; ++c) {
      // The engine looks between samples only where that can move a peak
      // by more than 1e-4 of it (recursive_srs.h): within that.
      EXPECT_NEAR(rows[k][1 + c], expected[k][static_cast<std::size_t>(c)], 1e-4 * expected[k][static_cast<std::size_t>(c)] + 1e-9)
          << "column " << c + 1;
    }
    EXPECT_GT(expected[k][0], 0.3);  // a shock's response, not the noise's
  }

  // The same hour through a pipe on standard input, the table on standard
  // output: the same bytes, in the same bounded memory.
  const tool_result piped = run_shell(
      "cat hour.wav | \"$tool\" srs - -o - --method recursive --from 100 --to 800 --per-octave 1 --q 10 > piped.txt",
      {dir.path(), {}});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(e2e::read_file(dir / "piped.txt"), e2e::read_file(dir / "srs.txt"));
  std::printf("the same through a pipe: peak resident size %.1f MiB\n", static_cast<double>(piped.peak_kib) / 1024.0);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(piped.peak_kib, 128 * 1024) << "the whole record would be 549 MiB of doubles";
#endif
}

// A record with a shock in the middle of noise.
std::vector<double> rolling_record(std::size_t n, double fs) {
  std::vector<double> x(n);
  std::uint64_t state = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    x[i] = static_cast<double>(static_cast<std::int64_t>(state >> 33) % 2001 - 1000) / 1000.0;
    const double t = static_cast<double>(i) / fs;
    if (t > 4.0 && t < 4.02) x[i] += 25.0 * std::sin(std::numbers::pi * (t - 4.0) / 0.02);
  }
  return x;
}

TEST(Rolling, EachWindowIsTheSpectrumOfThatWindowCutOut) {
  const double fs = 1000.0;
  const std::size_t n = 10000;  // 10 s
  const std::vector<double> record = rolling_record(n, fs);
  e2e::temp_folder dir;
  std::vector<std::vector<double>> frames;
  for (double v : record) frames.push_back({v});
  e2e::write_file(dir / "record.wav", wav_file(wav_kind::float64, 1000, frames));

  struct plan {
    const char* window;
    const char* step;  // "" for the default, the window
    std::size_t length, every;
    std::size_t whole;      // windows written
    std::size_t cut_short;  // windows left out at the end
  };
  // Windows and steps that do not divide the record: overlapping, with
  // gaps, the default step.
  const plan plans[] = {
      {"2.3", "1.7", 2300, 1700, 5, 1},
      {"1.1", "2.9", 1100, 2900, 4, 0},
      {"3", "0.7", 3000, 700, 11, 4},
      {"3", "", 3000, 3000, 3, 1},
  };
  struct command {
    const char* what;
    std::vector<std::string> args;
  };
  const command commands[] = {
      {"srs recursive", {"srs", "--method", "recursive", "--from", "5", "--to", "100"}},
      {"srs fft", {"srs", "--method", "fft", "--from", "5", "--to", "100"}},
      {"psd", {"psd", "--df", "10"}},
  };
  for (const auto& c : commands) {
    for (const auto& p : plans) {
      SCOPED_TRACE(std::string(c.what) + ", window " + p.window + " step " + p.step);
      std::vector<std::string> args{c.args[0], "record.wav", "-o", "map.txt"};
      args.insert(args.end(), c.args.begin() + 1, c.args.end());
      args.insert(args.end(), {"--window", p.window});
      if (*p.step) args.insert(args.end(), {"--step", p.step});
      const tool_result r = run_tool(args, {dir.path(), {}});
      ASSERT_EQ(r.status, 0) << r.err;
      if (p.cut_short > 0) {
        char said[200];
        std::snprintf(said, sizeof said, "ondrel-tools %s: %zu %s from %g s on %s cut short by the record's end",
                      c.args[0].c_str(), p.cut_short, p.cut_short == 1 ? "window" : "windows",
                      static_cast<double>(p.whole * p.every) / fs, p.cut_short == 1 ? "is" : "are");
        EXPECT_EQ(r.err.rfind(said, 0), 0u) << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
      const std::string map = e2e::read_file(dir / "map.txt");
      EXPECT_EQ(map.rfind(c.args[0] == "srs" ? "# window_start_s natural_frequency_hz primary_positive"
                                             : "# window_start_s frequency_hz psd_g2_per_hz",
                          0),
                0u);
      const std::vector<std::string> rows = table_rows(map);
      std::size_t at = 0;
      for (std::size_t w = 0; w < p.whole; ++w) {
        // The window cut out as a file of its own, and its spectrum alone.
        const std::size_t first = w * p.every;
        std::vector<std::vector<double>> cut(frames.begin() + static_cast<std::ptrdiff_t>(first),
                                             frames.begin() + static_cast<std::ptrdiff_t>(first + p.length));
        e2e::write_file(dir / "cut.wav", wav_file(wav_kind::float64, 1000, cut));
        std::vector<std::string> alone{c.args[0], "cut.wav", "-o", "alone.txt"};
        alone.insert(alone.end(), c.args.begin() + 1, c.args.end());
        ASSERT_EQ(run_tool(alone, {dir.path(), {}}).status, 0);
        const std::vector<std::string> expected = table_rows(e2e::read_file(dir / "alone.txt"));
        const std::string start = ondrel::tools::shortest(static_cast<double>(first) / fs) + " ";
        for (const std::string& row : expected) {
          if (row.rfind("0 ", 0) == 0) continue;  // the map leaves 0 Hz out
          ASSERT_LT(at, rows.size());
          EXPECT_EQ(rows[at], start + row) << "window " << w;
          ++at;
        }
      }
      EXPECT_EQ(at, rows.size()) << "windows beyond the whole ones";
    }
  }
}


// The rows a text source hands over while it reads ahead for the sample
// rate: pieces of early_rows, running on from the first row, each the
// samples read() gives afterwards, with the rate of the rows so far.
TEST(EarlyRows, ARunOnFromTheFirstRowWithTheRateSoFar) {
  const std::size_t count = 3 * ondrel::tools::early_rows + 1234;
  std::vector<double> a(count);
  for (std::size_t i = 0; i < count; ++i) a[i] = std::sin(0.001 * static_cast<double>(i * i % 9973)) * 3.0;
  const std::string text = history_lines(a, 5000.0);
  std::vector<double> handed;
  std::vector<double> rates;
  ondrel::tools::history_options options;
  options.early = [&](const double* x, std::size_t n, double rate) {
    EXPECT_EQ(n, ondrel::tools::early_rows);
    handed.insert(handed.end(), x, x + n);
    rates.push_back(rate);
  };
  const auto source = ondrel::tools::text_history(text, "h.txt", options);
  // Handed over before the first read, and still in place for it.
  ASSERT_EQ(handed.size(), 3 * ondrel::tools::early_rows);
  std::vector<double> read(count + 1);
  ASSERT_EQ(source->read(read.data(), read.size()), count);
  for (std::size_t i = 0; i < handed.size(); ++i) ASSERT_EQ(handed[i], read[i]) << i;
  for (const double rate : rates) EXPECT_NEAR(rate, 5000.0, 5000.0 * 1e-9);
  EXPECT_EQ(source->sample_rate(), 5000.0);
}

// srs --method recursive on two threads, where the engine starts on the
// first rows while the rest are read, against one thread, where it starts
// after the reading, to the bit: a history whose first rows give the rate
// of the whole (the early start kept), one whose rounded times give a rate
// a little off in the last digits until all rows are in (the early start
// dropped and the history run again), one shorter than a piece, and a
// fault after the first piece (status 2, one line, nothing written).
TEST(EarlyRows, TheSpectrumIsTheSameWhenTheRecursiveEngineStartsEarly) {
  e2e::temp_folder dir;
  const std::size_t count = 5 * ondrel::tools::early_rows;
  std::vector<double> a(count);
  for (std::size_t i = 0; i < count; ++i) {
    a[i] = 2.0 * std::sin(0.37 * static_cast<double>(i)) + std::cos(0.0041 * static_cast<double>(i * i % 7919));
  }
  // Times rounded to 10 ns at an uneven step: the rows so far give a rate
  // that moves in its last digits as rows come in.
  std::string uneven;
  char row[96];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(row, sizeof row, "%.8f %.9g\n", static_cast<double>(i) / 20000.3, a[i]);
    uneven += row;
  }
  std::string faulty = history_lines(a, 20000.0);
  {
    // A row after the first piece with a word for its value.
    std::size_t at = 0;
    for (std::size_t line = 0; line < ondrel::tools::early_rows + 100; ++line) at = faulty.find('\n', at) + 1;
    faulty.insert(at, "0.5 oops\n");
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"even", history_lines(a, 20000.0)},
      {"uneven", uneven},
      {"short", history_lines(std::vector<double>(a.begin(), a.begin() + 3000), 20000.0)},
      {"faulty", faulty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = dir / (std::string(c.name) + ".txt");
    e2e::write_file(input, c.text);
    if (std::string(c.name) == "even" || std::string(c.name) == "uneven") {
      // Each branch taken: the first piece's rate that of the whole, or not.
      double first = 0.0;
      ondrel::tools::history_options options;
      options.early = [&](const double*, std::size_t, double rate) {
        if (first == 0.0) first = rate;
      };
      const double whole = ondrel::tools::text_history(c.text, "h.txt", options)->sample_rate();
      EXPECT_EQ(first == whole, std::string(c.name) == "even") << first << ' ' << whole;
    }
    std::string outputs[2];
    for (int t = 0; t < 2; ++t) {
      const auto output = dir / (std::string(c.name) + "-" + std::to_string(t + 1) + ".srs");
      const tool_result r = run_tool({"srs", input.string(), "-o", output.string(), "--method", "recursive",
                                      "--from", "5", "--to", "2000", "--per-octave", "12", "--threads",
                                      std::to_string(t + 1)});
      if (std::string(c.name) == "faulty") {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("oops"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(output));
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      outputs[t] = e2e::read_file(output);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}
}  // namespace
}  // namespace tools_test
