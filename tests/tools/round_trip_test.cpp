// transform then inverse: the history comes back.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tool_runner.h"

namespace tools_test {
namespace {

// The acceleration column of a history file written by the companion.
std::vector<double> read_acceleration(const path& file) {
  // Only the second field of each line is kept, so the time column is read and dropped; blank
  // lines and lines starting with '#' are skipped.
  std::istringstream in(e2e::read_file(file));
  std::vector<double> a;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    double t = 0, v = 0;
    std::istringstream fields(line);
    fields >> t >> v;
    a.push_back(v);
  }
  return a;
}

TEST(RoundTrip, TransformThenInverseGivesTheHistoryBack) {
  struct history_case {
    const char* what;
    std::vector<double> samples;
    double sample_rate;
  };
  std::vector<double> noise(3000);
  std::uint32_t seed = 12345;
  for (double& v : noise) {
    // A linear congruential step: the top 24 bits over 2^24 give a value in [0, 1), centred and
    // scaled so each sample lies in [-20, 20).
    seed = seed * 1664525u + 1013904223u;
    v = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 40.0;
  }
  const history_case cases[] = {
      {"half-sine, padded from 4,000 to 4,096", half_sine(10.0, 0.011, 20000.0, 4000), 20000.0},
      {"noise, padded from 3,000 to 4,096", noise, 5000.0},
      {"two samples", {1.0, -3.0}, 100.0},
  };
  for (const auto& c : cases) {
    // Each failure inside this iteration carries the case's description.
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "history.txt", history_lines(c.samples, c.sample_rate));
    ASSERT_EQ(run_tool({"transform", (dir / "history.txt").string(), "-o",
                        (dir / "transform.txt").string()})
                  .status,
              0);
    const tool_result r = run_tool(
        {"inverse", (dir / "transform.txt").string(), "-o", (dir / "back.txt").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "a transform of a real history is conjugate-symmetric";
    const std::vector<double> back = read_acceleration(dir / "back.txt");
    // The result may be longer than the input when the transform pads it, for example 4,000
    // samples to 4,096.
    ASSERT_GE(back.size(), c.samples.size());
    double peak = 0;
    for (double v : c.samples) peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < back.size(); ++i) {
      // Samples past the input's end are the padding and must come back as zero.
      const double expected = i < c.samples.size() ? c.samples[i] : 0.0;
      // The tolerance follows the input's size: a peak of 20 G allows 2e-5 G.
      ASSERT_NEAR(back[i], expected, 1e-6 * peak) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace tools_test
