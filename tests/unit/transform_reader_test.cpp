// The input transform table: groups of three numbers whatever the lines,
// partial groups, where the reading stops, and which counts are accepted.
#include "tables/transform_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ondrel {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

struct row {
  float frequency, re, im;
};

// The table is the size of the program's static one, with a guard behind it
// so that rows written past its end would show.
struct guarded_table {
  transform_table table;
  unsigned char guard[64];
};

class transform_reader : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = std::make_unique<guarded_table>();
    std::memset(storage_.get(), 0, sizeof(guarded_table));
    std::memset(storage_->guard, 0xA5, sizeof storage_->guard);
  }
  void TearDown() override {
    for (unsigned char g : storage_->guard) ASSERT_EQ(g, 0xA5) << "written past the table";
  }

  transform_table& table() { return storage_->table; }

  std::int64_t read(const std::string& text, std::size_t chunk = std::size_t{1} << 16) {
    input_stream in(text, chunk);
    token_scanner scanner(in);
    return read_rows(scanner, table());
  }

  void expect_rows(const std::vector<row>& rows) {
    ASSERT_EQ(table().count, static_cast<std::int64_t>(rows.size()));
    for (std::size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(::testing::Message() << "row " << k);
      const transform_row& r = table().rows[k];
      expect_same(r.frequency, rows[k].frequency);
      expect_same(r.value.re, rows[k].re);
      expect_same(r.value.im, rows[k].im);
    }
  }

  static void expect_same(float actual, float expected) {
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(std::signbit(actual), std::signbit(expected));
  }

  std::unique_ptr<guarded_table> storage_;
};

std::string rows_text(std::int64_t count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 24);
  for (std::int64_t k = 0; k < count; ++k) {
    text += std::to_string(k) + " " + std::to_string(k % 7) + ".5 -" + std::to_string(k % 3) + "\n";
  }
  return text;
}

TEST_F(transform_reader, counts_at_the_edges_of_the_accepted_range) {
  struct edge {
    std::int64_t rows;
    bool accepted;
  };
  for (edge e : {edge{1, false}, edge{2, true}, edge{3, false}, edge{131072, true},
                 edge{131073, false}, edge{262144, false}, edge{262145, false}}) {
    SCOPED_TRACE(::testing::Message() << e.rows << " rows");
    std::int64_t count = read(rows_text(e.rows));
    EXPECT_EQ(count, e.rows);
    EXPECT_EQ(table().count, e.rows);
    EXPECT_EQ(count_accepted(count), e.accepted);
    // The first and the last stored rows hold their groups.
    EXPECT_EQ(table().rows[0].frequency, 0.0f);
    std::int64_t last = std::min<std::int64_t>(e.rows, max_rows) - 1;
    EXPECT_EQ(table().rows[last].frequency, static_cast<float>(last));
    EXPECT_EQ(table().rows[last].value.re, static_cast<float>(last % 7) + 0.5f);
    EXPECT_EQ(table().rows[last].value.im, -static_cast<float>(last % 3));
  }
}

TEST(count_accepted, powers_of_two_from_2_to_max_points) {
  std::vector<std::int64_t> accepted;
  for (std::int64_t n = 2; n <= max_points; n *= 2) accepted.push_back(n);
  ASSERT_EQ(accepted.size(), 17u);
  for (std::int64_t n : accepted) {
    EXPECT_TRUE(count_accepted(n)) << n;
    if (n > 2) {
      EXPECT_FALSE(count_accepted(n - 1)) << n - 1;
    }
    EXPECT_FALSE(count_accepted(n + 1)) << n + 1;
  }
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{6}, std::int64_t{262144},
                         std::int64_t{524288}, std::int64_t{1} << 32, std::int64_t{(1LL << 32) + 2},
                         std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_FALSE(count_accepted(n)) << n;
  }
}

TEST_F(transform_reader, line_breaks_carry_no_meaning) {
  const std::vector<row> expected = {{0, 1.5f, -2}, {12.5f, 3, 4}};
  const char* layouts[] = {
      "0 1.5 -2\n12.5 3 4\n",
      "0 1.5 -2\r\n12.5 3 4\r\n",
      "0\t1.5\t-2\n12.5\t3\t4\n",
      "0 1.5 -2 12.5 3 4",           // six numbers on one line, no line feed
      "0 1.5 -2\n12.5 3 4",          // last line without a line feed
      "\n\n  0\n1.5\n-2\n\n12.5 3\n4\n\n",
      "0 1.5 -2\n12.5 3 4\n\x1A",    // an end-of-file byte after the last row
      "0 1.5 -2\r\n12.5 3 4\r\n\x1A\r\n9 9 9\r\n",
      "0 1.5 -2\v12.5\f3\r4 ",
  };
  for (const char* text : layouts) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{65536}}) {
      SCOPED_TRACE(::testing::Message() << '"' << text << "\" chunk " << chunk);
      EXPECT_EQ(read(text, chunk), 2);
      expect_rows(expected);
    }
  }
}

TEST_F(transform_reader, partial_rows_count_with_missing_columns_zero) {
  EXPECT_EQ(read("1 2 3\n4 5 6\n7 8 9\n10 11\n"), 4);
  expect_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 0}});
  EXPECT_TRUE(count_accepted(4));

  // A lone "-" in the third place: consumed, the row is partial and the
  // reading goes on with the next line.
  EXPECT_EQ(read("1 2 -\n3 4 5\n"), 2);
  expect_rows({{1, 2, 0}, {3, 4, 5}});

  // Text in the second or third place cuts the row short and ends the reading.
  EXPECT_EQ(read("1 2 3\n4 x 6\n7 8 9\n"), 2);
  expect_rows({{1, 2, 3}, {4, 0, 0}});

  // A single number at the end is a row of its own.
  EXPECT_EQ(read("1 2 3 4"), 2);
  expect_rows({{1, 2, 3}, {4, 0, 0}});
}

TEST_F(transform_reader, text_before_the_numbers_gives_no_points) {
  const char* texts[] = {
      "",
      " \r\n\t\n",
      "frequency real imaginary\n0 1 2\n1 2 3\n",
      "\xEF\xBB\xBF" "0 1 2\n1 2 3\n",  // byte-order mark
      "\x1A" "0 1 2\n",
      "inf 1 2\n",
      "nan 1 2\n",
      "0x1 2 3\n",  // 0 stored, then "x1" ends the next group at once: 1 row
  };
  const std::int64_t counts[] = {0, 0, 0, 0, 0, 0, 0, 1};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(::testing::Message() << '"' << texts[i] << '"');
    EXPECT_EQ(read(texts[i]), counts[i]);
    EXPECT_FALSE(count_accepted(counts[i]));
  }
}

TEST_F(transform_reader, words_inside_the_table_end_the_reading) {
  EXPECT_EQ(read("1 2 3\n4 5 6\ninf 0 0\n7 8 9\n"), 2);
  expect_rows({{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(read("1 2 3\n4 5 nan\n7 8 9\n"), 2);
  expect_rows({{1, 2, 3}, {4, 5, 0}});
}

TEST_F(transform_reader, decimal_commas_give_one_point) {
  EXPECT_EQ(read("1,5 2,5 3,5\n4,5 5,5 6,5\n"), 1);
  expect_rows({{1, 0, 0}});
  EXPECT_FALSE(count_accepted(1));
}

TEST_F(transform_reader, numbers_end_where_they_cannot_go_on) {
  EXPECT_EQ(read("1-2 3\n1.2.3\n"), 2);
  expect_rows({{1, -2, 3}, {1.2f, 0.3f, 0}});
  EXPECT_EQ(read("1e 2e+ 3E-\n4e1 5 6"), 2);
  expect_rows({{1, 2, 3}, {40, 5, 6}});
}

TEST_F(transform_reader, out_of_range_values_become_infinity_or_signed_zero) {
  EXPECT_EQ(read("1e39 -1e39 1e-46\n-1e-46 3.4028235e38 1.4e-45\n"), 2);
  expect_rows({{inf, -inf, 0.0f}, {-0.0f, 3.4028235e38f, 1.4e-45f}});
  EXPECT_EQ(read("3.4028236e38 1e-45 -7.1e-46\n"), 1);
  expect_rows({{inf, 1.4e-45f, -1.4e-45f}});
}

}  // namespace
}  // namespace ondrel
