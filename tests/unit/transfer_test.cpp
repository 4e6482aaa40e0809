// The transfer function table and the response product, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "response/product.h"
#include "response/transfer.h"

namespace ondrel {
namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Tables are large; keep them off the stack.
struct tables {
  std::unique_ptr<transform_table> transform = std::make_unique<transform_table>();
  std::unique_ptr<transfer_table> transfer = std::make_unique<transfer_table>();
};

tables eight_row_example(double damping_ratio) {
  tables t;
  for (int k = 0; k < 8; ++k) t.transform->rows[k] = {12.5f * k, {0.5f, -0.25f}};
  t.transform->count = 8;
  fill_transfer_table(*t.transform, {25.0, damping_ratio}, *t.transfer);
  return t;
}

TEST(TransferTable, EightRowsComputedHalfAndMirror) {
  tables t = eight_row_example(0.05);
  struct expected_row {
    double re, im;
  };
  const expected_row expected[8] = {
      {1, 0},
      {1.3318584, -0.022123894},
      {1, -10},
      {-0.77444792, -0.21293376},
      {-0.77444792, 0.21293376},
      {1, 10},
      {1.3318584, 0.022123894},
      {1, 0},
  };
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(t.transfer->rows[k].re, expected[k].re, 5e-8 * std::fabs(expected[k].re) + 1e-12);
    EXPECT_NEAR(t.transfer->rows[k].im, expected[k].im, 5e-8 * std::fabs(expected[k].im) + 1e-12);
  }
  // Row 7 is the conjugate of row 0: a negative zero.
  EXPECT_EQ(bits(t.transfer->rows[7].im), 0x80000000u);
  // The mirror changes only the sign bit of the imaginary part.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bits(t.transfer->rows[7 - k].re), bits(t.transfer->rows[k].re));
    EXPECT_EQ(bits(t.transfer->rows[7 - k].im), bits(t.transfer->rows[k].im) ^ 0x80000000u);
  }
  // Row 4 is the mirror of row 3, not the value computed at its own 50 Hz.
  complex_sample at_50 = transfer_value(50.0f, 25.0, 0.05);
  EXPECT_NEAR(at_50.re, -0.32743, 1e-5);
  EXPECT_NE(bits(t.transfer->rows[4].re), bits(at_50.re));
}

TEST(TransferTable, ResponseProductOfTheEightRowExample) {
  tables t = eight_row_example(0.05);
  const double expected[8][2] = {
      {0.5, -0.25},          {0.66039824, -0.34402654}, {-2, -5.25},
      {-0.4404574, 0.087145098}, {-0.33399051, 0.30007887}, {3, 4.75},
      {0.67146015, -0.32190266}, {0.5, -0.25},
  };
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    complex_sample y = response_product(t.transform->rows[k].value, t.transfer->rows[k]);
    EXPECT_NEAR(y.re, expected[k][0], 5e-8 * std::fabs(expected[k][0]));
    EXPECT_NEAR(y.im, expected[k][1], 5e-8 * std::fabs(expected[k][1]));
  }
}

TEST(TransferTable, TwoRoundingsToThirtyTwoBits) {
  // fn = 100 Hz, zeta = 0.05, f = 3 Hz: rounding the numerator product to 32
  // bits before the division shows in the last bit.
  complex_sample t = transfer_value(3.0f, 100.0, 0.05);
  EXPECT_EQ(static_cast<double>(t.re), 1.00090086460113525390625);
  EXPECT_NE(static_cast<double>(t.re), 1.000900745391845703125);
}

TEST(TransferTable, ExactValues) {
  struct exact_case {
    const char* what;
    float f;
    double fn, zeta;
    float re, im;
  };
  const exact_case cases[] = {
      {"zero frequency", 0.0f, 100.0, 0.05, 1.0f, 0.0f},
      {"zero frequency, other damping", 0.0f, 7.0, 0.3, 1.0f, 0.0f},
      {"r exactly 1", 100.0f, 100.0, 0.05, 1.0f, -10.0f},
      {"r exactly 1, N = 2 example", 10.0f, 10.0, 0.05, 1.0f, -10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    complex_sample t = transfer_value(c.f, c.fn, c.zeta);
    EXPECT_EQ(t.re, c.re);
    EXPECT_EQ(t.im, c.im);
  }
}

TEST(TransferTable, TwoRowsTakeTheConjugateAndIgnoreTheSecondFrequency) {
  tables t;
  t.transform->rows[0] = {10.0f, {1.0f, 0.0f}};
  t.transform->rows[1] = {999.0f, {1.0f, 0.0f}};
  t.transform->count = 2;
  fill_transfer_table(*t.transform, {10.0, 0.05}, *t.transfer);
  EXPECT_EQ(t.transfer->rows[0].re, 1.0f);
  EXPECT_EQ(t.transfer->rows[0].im, -10.0f);
  EXPECT_EQ(t.transfer->rows[1].re, 1.0f);
  EXPECT_EQ(t.transfer->rows[1].im, 10.0f);
  complex_sample y1 = response_product(t.transform->rows[1].value, t.transfer->rows[1]);
  EXPECT_EQ(y1.re, 1.0f);
  EXPECT_EQ(y1.im, 10.0f);
  EXPECT_EQ(t.transfer->rows[2].re, 0.0f) << "rows past the count are not touched";
}

TEST(TransferTable, QOfTenEqualsRatioOfFiveHundredthsToTheLastBit) {
  const double from_q = 1.0 / (2.0 * 10.0);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(from_q), std::bit_cast<std::uint64_t>(0.05));
  for (float f : {1.0f, 3.0f, 50.0f, 99.0f, 100.0f, 1234.5f}) {
    complex_sample a = transfer_value(f, 100.0, from_q), b = transfer_value(f, 100.0, 0.05);
    EXPECT_EQ(bits(a.re), bits(b.re));
    EXPECT_EQ(bits(a.im), bits(b.im));
  }
}

TEST(TransferTable, NegativeFrequencyOrDampingGivesTheConjugate) {
  for (float f : {1.0f, 3.0f, 12.5f, 99.0f, 101.0f, 4000.0f}) {
    SCOPED_TRACE(f);
    complex_sample pos = transfer_value(f, 100.0, 0.05);
    complex_sample neg_f = transfer_value(-f, 100.0, 0.05);
    complex_sample neg_zeta = transfer_value(f, 100.0, -0.05);
    EXPECT_EQ(bits(neg_f.re), bits(pos.re));
    EXPECT_EQ(bits(neg_f.im), bits(pos.im) ^ 0x80000000u);
    EXPECT_EQ(bits(neg_zeta.re), bits(pos.re));
    EXPECT_EQ(bits(neg_zeta.im), bits(pos.im) ^ 0x80000000u);
  }
}

TEST(TransferTable, DegenerateParametersFlowThroughUnchecked) {
  const double inf = std::numeric_limits<double>::infinity();
  struct nan_case {
    const char* what;
    float f;
    double fn, zeta;
  };
  const nan_case nan_cases[] = {
      {"natural frequency 0 at f = 0", 0.0f, 0.0, 0.05},
      {"natural frequency 0 at f = 10", 10.0f, 0.0, 0.05},
      {"no damping at r = 1", 100.0f, 100.0, 0.0},
      {"no damping at r = -1", -100.0f, 100.0, 0.0},
      {"infinite damping", 50.0f, 100.0, inf},
      {"infinite damping at f = 0", 0.0f, 100.0, inf},
  };
  for (const auto& c : nan_cases) {
    SCOPED_TRACE(c.what);
    complex_sample t = transfer_value(c.f, c.fn, c.zeta);
    EXPECT_TRUE(std::isnan(t.re));
    EXPECT_TRUE(std::isnan(t.im));
    // A not-a-number transfer value makes the product not-a-number even for
    // a zero input.
    complex_sample y = response_product({0.0f, 0.0f}, t);
    EXPECT_TRUE(std::isnan(y.re));
    EXPECT_TRUE(std::isnan(y.im));
  }
  // No damping away from resonance: about 1 / (1 - r^2), imaginary part a
  // zero that is negative above resonance.
  complex_sample below = transfer_value(50.0f, 100.0, 0.0);
  complex_sample above = transfer_value(200.0f, 100.0, 0.0);
  EXPECT_EQ(below.re, static_cast<float>(0.75 / (0.75 * 0.75)));
  EXPECT_EQ(bits(below.im), 0u);
  EXPECT_EQ(above.re, static_cast<float>(-3.0 / 9.0));
  EXPECT_EQ(bits(above.im), 0x80000000u);
}

TEST(ResponseProduct, RoundsOnceFromTheExactProducts) {
  // 1/3 * 3 in floats: the exact double product is 1.0000000298..., which a
  // float product rounded per operation would give differently.
  const float third = 1.0f / 3.0f;
  complex_sample y = response_product({third, third}, {3.0f, -3.0f});
  const double exact_re = static_cast<double>(third) * 3.0 + static_cast<double>(third) * 3.0;
  EXPECT_EQ(y.re, static_cast<float>(exact_re));
  EXPECT_EQ(bits(y.im), 0u);
  // Beyond the float range: an infinity of the sign.
  complex_sample big = response_product({3e38f, 0.0f}, {-10.0f, 0.0f});
  EXPECT_EQ(big.re, -std::numeric_limits<float>::infinity());
  // A unit transfer value gives the input back.
  complex_sample x{-0.123f, 4.5e-7f};
  complex_sample same = response_product(x, {1.0f, 0.0f});
  EXPECT_EQ(bits(same.re), bits(x.re));
  EXPECT_EQ(bits(same.im), bits(x.im));
}

}  // namespace
}  // namespace ondrel
