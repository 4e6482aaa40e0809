// The response line: the three fields as format_field writes them, whatever
// the length of each number's text, and the lines of a whole table.
#include "tables/response_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "platform/number_format.h"
#include "platform/os.h"
#include "response/product.h"

namespace ondrel {
namespace {

std::string field(float value, int precision) {
  char text[number_field_width];
  format_field(value, precision, text);
  return std::string(text, number_field_width);
}

std::string expected_line(float frequency, complex_sample value) {
  std::string line = " ";
  line += field(frequency, 5);
  line += "  ";
  line += field(value.re, 4);
  line += "  ";
  line += field(value.im, 4);
  line += '\n';
  return line;
}

std::string line_of(float frequency, complex_sample value) {
  char line[response_line_length];
  format_response_line(frequency, value, line);
  return std::string(line, sizeof line);
}

TEST(ResponseLine, FieldsAreThoseOfFormatFieldForEveryKindOfValue) {
  // Random bit patterns: texts of every length from "0" to "-1.2346e+005",
  // infinities and not-a-number values among them.
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    const float re = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    const float im = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    ASSERT_EQ(line_of(f, {re, im}), expected_line(f, {re, im})) << i;
  }
  // Values a table holds, with short and long texts side by side.
  const float values[] = {0.0f,    -0.0f,     1.0f,       -1.0f,    0.5f,      12.5f,
                          1e-5f,   -2.5e7f,   123456.0f,  -99999.5f, 0.0001f,   1.0625f,
                          3.0e38f, -1.4e-45f, 1234.5678f, 999.95f,  -0.00012f, 65536.0f};
  for (float f : values) {
    for (float re : values) {
      for (float im : values) ASSERT_EQ(line_of(f, {re, im}), expected_line(f, {re, im}));
    }
  }
}

TEST(ResponseRows, EveryRowItsProductAndLineInOrderThenTheFileIsClosed) {
  // 300 rows: the lines cross the 4,096-byte buffer at several offsets.
  constexpr int rows = 300;
  auto table = std::make_unique<transform_table>();
  auto transfer = std::make_unique<transfer_table>();
  std::string expected;
  for (int k = 0; k < rows; ++k) {
    table->rows[k] = {k * 1.953125f, {0.5f - k * 0.001f, 0.25f * (k % 7) - 0.75f}};
    transfer->rows[k] = {1.0f / (1 + k), k % 2 ? -10.0f : 3.5f};
    const complex_sample y = response_product(table->rows[k].value, transfer->rows[k]);
    std::string line = expected_line(table->rows[k].frequency, y);
    line.back() = '\r';
    line += '\n';
    expected += line;
  }
  table->count = rows;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "ondrel_response_rows_test.txt";
  text_output out(os::open_for_writing(path.string()), false);
  ASSERT_TRUE(write_rows(*table, *transfer, out));
  EXPECT_FALSE(out.is_open());
  std::ifstream in(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::filesystem::remove(path);
  EXPECT_EQ(written.size(), rows * 43u);
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace ondrel
