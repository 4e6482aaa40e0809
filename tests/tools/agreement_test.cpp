// Where the companion and the response program compute the same thing, they
// agree: the fft method's response rows are the program's own, bit for bit,
// and the chain transform -> ondrel -> inverse finds the peaks of srs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "response/product.h"
#include "response/transfer.h"
#include "tables/response_writer.h"
#include "tool_runner.h"
#include "tools/analysis/fourier.h"
#include "tools/analysis/srs.h"
#include "tools/files/history_file.h"
#include "tools/files/transform_file.h"

namespace tools_test {
namespace {

using ondrel::complex_sample;

// The response program's answers for a run with a damping given as Q.
std::string answers_q(const std::string& input, const std::string& output, const char* fn,
                      const char* q) {
  return input + "\n" + output + "\n" + fn + "\n2\n" + q + "\n";
}

// The two numbers after `label` in the inverse command's report.
double peak_after(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

// The srs table's values at its one natural frequency.
std::vector<double> single_srs_line(const path& file) {
  std::istringstream in(e2e::read_file(file));
  std::string line;
  std::vector<double> values;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    for (double v; fields >> v;) values.push_back(v);
  }
  return values;
}

TEST(Agreement, FftResponseRowsAreTheResponseProgramsBitForBit) {
  e2e::temp_folder dir;
  const double fs = 20000.0;
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, fs, 3000), fs));
  ASSERT_EQ(run_tool({"transform", (dir / "pulse.txt").string(), "-o",
                      (dir / "pulse.ft").string()}).status, 0);
  const e2e::run_result run =
      e2e::run_program(dir.path(), answers_q("pulse.ft", "response.txt", "150", "10"));
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string response = e2e::read_file(dir / "response.txt");
  const std::size_t n = 4096;
  ASSERT_EQ(response.size(), 43 * n);

  // The srs command's own way to its transform: the history read, padded and
  // transformed in memory, with the rows' frequencies.  It is the file's.
  const auto history = ondrel::tools::read_history((dir / "pulse.txt").string());
  const auto input = ondrel::tools::forward_transform(history.acceleration, n);
  const auto frequencies = ondrel::tools::row_frequencies(n, 1.0 / history.time_step);
  const auto file = ondrel::tools::read_transform_table((dir / "pulse.ft").string());
  ASSERT_EQ(file.size(), n);
  for (std::size_t k = 0; k < n; ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(file.frequency[k]),
              std::bit_cast<std::uint32_t>(frequencies[k])) << k;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(file.value[k]), std::bit_cast<std::uint64_t>(input[k]))
        << k;
  }

  std::vector<complex_sample> rows(n / 2 + 1);
  ondrel::tools::response_rows(input, frequencies, 150.0, 1.0 / (2.0 * 10.0), rows.data());
  std::size_t differing_second_half = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char line[ondrel::response_line_length];
    const std::string written = response.substr(43 * k, 41);
    if (k < n / 2) {
      ondrel::format_response_line(frequencies[k], rows[k], line);
      ASSERT_EQ(std::string(line, 41), written) << "row " << k;
    } else if (k > n / 2) {
      // The paired row N-k of the fft method is row k's conjugate; the
      // response program took row N-1-k's.
      const complex_sample mirror = {rows[n - k].re, -rows[n - k].im};
      ondrel::format_response_line(frequencies[k], mirror, line);
      if (std::string(line, 41) != written) ++differing_second_half;
    }
  }
  EXPECT_GT(differing_second_half, n / 4) << "the second halves pair their rows differently";
}

TEST(Agreement, ChainThroughTheResponseProgramFindsTheSrsPeaks) {
  e2e::temp_folder dir;
  const double fs = 20000.0;
  // 120,000 samples: the transform pads them to 131,072, and so does srs
  // for the decay of a 100 Hz system.
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, fs, 120000), fs));
  const tool_result t = run_tool({"transform", (dir / "pulse.txt").string(), "-o",
                                  (dir / "pulse.ft").string()});
  ASSERT_EQ(t.status, 0) << t.err;
  ASSERT_NE(t.out.find("padded to 131072 points"), std::string::npos) << t.out;

  const e2e::run_result run =
      e2e::run_program(dir.path(), answers_q("pulse.ft", "response.txt", "100", "10"));
  ASSERT_EQ(run.status, 0) << run.console;
  const tool_result inverse = run_tool({"inverse", (dir / "response.txt").string(), "-o",
                                        (dir / "response_history.txt").string()});
  ASSERT_EQ(inverse.status, 0) << inverse.err;

  const tool_result srs =
      run_tool({"srs", (dir / "pulse.txt").string(), "-o", (dir / "srs.txt").string(), "--from",
                "100", "--to", "100", "--q", "10"});
  ASSERT_EQ(srs.status, 0) << srs.err;
  EXPECT_EQ(srs.err, "") << "131,072 points hold the decay of a 100 Hz system";
  const std::vector<double> line = single_srs_line(dir / "srs.txt");
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(line[0], 100.0);
  // The overall peaks: the larger of primary and residual.
  const double table_positive = std::max(line[1], line[3]), table_negative = std::max(line[2], line[4]);

  // Within 0.2 % of the maximax.  (The negative peak, a little over half
  // the positive one here, moves by 0.27 % of itself with the pairing.)
  const double positive = peak_after(inverse.out, "positive peak ");
  const double negative = peak_after(inverse.out, "negative peak ");
  const double maximax = line[5];
  EXPECT_NEAR(positive, table_positive, 0.002 * maximax) << inverse.out;
  EXPECT_NEAR(-negative, table_negative, 0.002 * maximax) << inverse.out;
  // The half-sine's response at fn T = 1.1: well above the input's peak.
  EXPECT_GT(table_positive, 14.0);

  // The whole difference is the pairing: the response program's product in
  // full float precision, with its mirror of row N-1-k, gives the chain's
  // peaks to within the six digits the inverse reports; its four-digit text
  // adds next to nothing.
  const std::size_t n = 131072;
  const auto history = ondrel::tools::read_history((dir / "pulse.txt").string());
  static ondrel::transform_table table;
  static ondrel::transfer_table transfer;
  const auto input = ondrel::tools::forward_transform(history.acceleration, n);
  const auto frequencies = ondrel::tools::row_frequencies(n, fs);
  table.count = static_cast<std::int64_t>(n);
  for (std::size_t k = 0; k < n; ++k) table.rows[k] = {frequencies[k], input[k]};
  ondrel::fill_transfer_table(table, {100.0, 1.0 / (2.0 * 10.0)}, transfer);
  std::vector<complex_sample> product(n);
  for (std::size_t k = 0; k < n; ++k) {
    product[k] = ondrel::response_product(input[k], transfer.rows[k]);
  }
  double high = -INFINITY, low = INFINITY;
  for (const auto& v : ondrel::tools::inverse_transform(product)) {
    high = std::max(high, v.real());
    low = std::min(low, v.real());
  }
  EXPECT_NEAR(positive, high, 2e-5 * maximax);
  EXPECT_NEAR(negative, low, 2e-5 * maximax);
}

// The response program pairs row N-1-k with row k, one row off from the true
// negative frequency: the inverse of its response has an imaginary part,
// and the inverse says how large it is.
TEST(Agreement, InverseReportsTheImaginaryPartOfAResponse) {
  e2e::temp_folder dir;
  const std::string example = (examples() / "half_sine_10g_11ms.txt").string();
  const e2e::run_result run =
      e2e::run_program(dir.path(), example + "\nresponse.txt\n20\n1\n0.05\n");
  ASSERT_EQ(run.status, 0) << run.console;
  const tool_result r = run_tool({"inverse", (dir / "response.txt").string(), "-o",
                                  (dir / "history.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lead = "ondrel-tools inverse: " + (dir / "response.txt").string() +
                           ": the imaginary part reaches ";
  ASSERT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
  const double percent = std::strtod(r.err.c_str() + lead.size(), nullptr);
  EXPECT_GT(percent, 20.0) << r.err;
  EXPECT_LT(percent, 50.0) << r.err;
}

TEST(Agreement, ThreadsDoNotChangeTheSpectrum) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "pulse.txt", history_lines(half_sine(10.0, 0.011, 10000.0, 2000), 10000.0));
  for (const char* method : {"fft", "recursive"}) {
    SCOPED_TRACE(method);
    std::string tables[2];
    for (int threads = 1; threads <= 2; ++threads) {
      const path out = dir / ("srs" + std::to_string(threads) + ".txt");
      ASSERT_EQ(run_tool({"srs", (dir / "pulse.txt").string(), "-o", out.string(), "--method",
                          method, "--threads", std::to_string(threads), "--per-octave", "12"})
                    .status,
                0);
      tables[threads - 1] = e2e::read_file(out);
    }
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_NE(tables[0].find("method " + std::string(method)), std::string::npos);
  }
}

}  // namespace
}  // namespace tools_test
