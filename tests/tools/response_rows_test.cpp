// The fft method's loop, compiled for vector instructions, against the
// response program's own scalar build: the same bits for every row, over
// random tables and parameters and the cases where the arithmetic is on
// the edge (zero and negative frequencies, resonance, no damping, infinite
// and not-a-number values).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "response/product.h"
#include "response/transfer.h"
#include "tools/analysis/response_rows.h"

namespace ondrel::tools {
namespace {

std::uint64_t bits(complex_sample v) { return std::bit_cast<std::uint64_t>(v); }

// The response program's way: the table filled by its scalar build (rows
// 0 .. N/2-1 from their frequencies) and the product of each row.  Row N/2,
// which the fft method computes from its own frequency, is the value at that
// frequency.
std::vector<complex_sample> scalar_rows(const std::vector<complex_sample>& x,
                                        const std::vector<float>& f, double fn, double zeta) {
  static transform_table table;
  static transfer_table transfer;
  const std::size_t n = x.size();
  table.count = static_cast<std::int64_t>(n);
  for (std::size_t k = 0; k < n; ++k) table.rows[k] = {f[k], x[k]};
  fill_transfer_table(table, {fn, zeta}, transfer);
  std::vector<complex_sample> rows(n / 2 + 1);
  for (std::size_t k = 0; k < n / 2; ++k) rows[k] = response_product(x[k], transfer.rows[k]);
  rows[n / 2] = response_product(x[n / 2], transfer_value(f[n / 2], fn, zeta));
  return rows;
}

TEST(ResponseRows, EveryCopyGivesTheScalarBitsForEveryRow) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct parameters {
    double fn, zeta;
  };
  std::vector<parameters> cases = {
      {100.0, 0.05},  {25.0, 0.05}, {100.0, 1.0 / (2.0 * 10.0)}, {10.0, 0.0}, {37.5, -0.05},
      {0.0, 0.05},    {-50.0, 0.1}, {1e-3, 0.05},                {1e6, 0.05}, {100.0, inf},
      {nan, 0.05},    {100.0, nan}, {inf, 0.05},
  };
  for (int i = 0; i < 40; ++i) {
    cases.push_back({std::ldexp(1.0 + unit(random), static_cast<int>(random() % 30) - 5),
                     static_cast<double>(unit(random)) * 0.3});
  }
  const std::size_t n = 4096;
  for (const parameters& p : cases) {
    SCOPED_TRACE("fn " + std::to_string(p.fn) + ", zeta " + std::to_string(p.zeta));
    // Rows at whole and fractional hertz around fn, zero, negative and
    // extreme frequencies, and random values with large and tiny ones.
    std::vector<float> f(n);
    std::vector<complex_sample> x(n);
    for (std::size_t k = 0; k < n; ++k) {
      switch (k % 8) {
        case 0: f[k] = static_cast<float>(k); break;
        case 1: f[k] = static_cast<float>(p.fn * (0.5 + unit(random))); break;
        case 2: f[k] = static_cast<float>(p.fn); break;
        case 3: f[k] = -static_cast<float>(k) * 0.25f; break;
        case 4: f[k] = 3.0f; break;
        case 5: f[k] = std::ldexp(unit(random), static_cast<int>(random() % 260) - 130); break;
        default: f[k] = unit(random) * 1000.0f; break;
      }
      x[k] = {std::ldexp(unit(random) - 0.5f, static_cast<int>(random() % 80) - 40),
              k % 16 == 7 ? 0.0f : unit(random) - 0.5f};
    }
    const std::vector<complex_sample> expected = scalar_rows(x, f, p.fn, p.zeta);
    std::vector<complex_sample> rows(n / 2 + 1);

    response_rows_portable(x.data(), f.data(), n / 2 + 1, p.fn, p.zeta, rows.data());
    for (std::size_t k = 0; k <= n / 2; ++k) ASSERT_EQ(bits(rows[k]), bits(expected[k])) << k;
#if ONDREL_HAVE_AVX2_ROWS
    if (avx2_available()) {
      response_rows_avx2(x.data(), f.data(), n / 2 + 1, p.fn, p.zeta, rows.data());
      for (std::size_t k = 0; k <= n / 2; ++k) ASSERT_EQ(bits(rows[k]), bits(expected[k])) << k;
    }
#endif
    // And the entry the fft method calls.
    response_rows(x, f, p.fn, p.zeta, rows.data());
    for (std::size_t k = 0; k <= n / 2; ++k) ASSERT_EQ(bits(rows[k]), bits(expected[k])) << k;
  }
}

}  // namespace
}  // namespace ondrel::tools
