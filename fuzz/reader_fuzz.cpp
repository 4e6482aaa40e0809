// The transform reader on arbitrary bytes as a file.  The count of points,
// the rows stored and the acceptance of the count must agree with a plain
// model of the file format written here: groups of three numbers separated
// by white space, a group with one or two numbers counted with its missing
// columns zero, the reading ending at the end of the data or at a group that
// yields no number, and only the first max_rows groups stored.
//
// Byte 0 chooses how the bytes arrive: 1 to 32 at a time, as from a pipe, so
// that numbers straddle the blocks, or in large blocks.  The table is on the
// heap with nothing after it, so AddressSanitizer sees any row written past
// its end.  (Inputs are too short to reach the table's capacity; the rows
// past it are covered by the unit and end-to-end tests.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams.h"
#include "platform/token_scanner.h"
#include "tables/transform_reader.h"

namespace {

using ondrel::max_rows;
using ondrel::transform_row;

[[noreturn]] void fail(const char* what, std::int64_t row) {
  std::fprintf(stderr, "reader_fuzz: %s (row %lld)\n", what, static_cast<long long>(row));
  std::abort();
}

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// The model's reading: the count of groups and the first `keep` rows.
std::int64_t model_rows(std::string_view t, std::vector<transform_row>& rows, std::size_t keep) {
  std::size_t i = 0;
  std::int64_t count = 0;
  for (;;) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    int stored = 0;
    bool at_end = false;
    while (stored < 3) {
      while (i < t.size() && space(t[i])) ++i;
      if (i == t.size()) {
        at_end = true;
        break;
      }
      const std::size_t start = i;
      if (t[i] == '+' || t[i] == '-') ++i;
      bool digits = false, point = false;
      while (i < t.size() && (digit(t[i]) || (t[i] == '.' && !point))) {
        if (t[i] == '.') point = true; else digits = true;
        ++i;
      }
      if (!digits) break;  // the sign and point taken stay consumed
      if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        while (i < t.size() && digit(t[i])) ++i;
      }
      v[stored++] = std::strtof(std::string(t.substr(start, i - start)).c_str(), nullptr);
    }
    if (stored == 0) return count;
    if (rows.size() < keep) rows.push_back({v[0], {v[1], v[2]}});
    ++count;
    if (at_end) return count;
  }
}

bool model_accepted(std::int64_t n) {
  return n >= 2 && n <= ondrel::max_points && (n & (n - 1)) == 0;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct table_storage {
  std::unique_ptr<ondrel::transform_table> table{new ondrel::transform_table()};
  std::int64_t used = 0;  // rows that may be non-zero

  // Back to the program's start: every row zero.
  void reset() {
    std::memset(table->rows, 0, static_cast<std::size_t>(used) * sizeof(transform_row));
    table->count = 0;
    used = 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static table_storage storage;
  storage.reset();

  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t chunk = data[0] & 0x80 ? std::size_t{1} << 16 : (data[0] & 0x1F) + 1u;

  ondrel::input_stream in(text, chunk);
  ondrel::token_scanner scanner(in);
  const std::int64_t count = ondrel::read_rows(scanner, *storage.table);
  storage.used = count < max_rows ? count : max_rows;

  std::vector<transform_row> expected;
  const std::int64_t expected_count = model_rows(text, expected, max_rows);
  if (count != expected_count) fail("count differs from the model", count);
  if (storage.table->count != count) fail("table count differs from the result", count);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const transform_row& r = storage.table->rows[k];
    if (!same_bits(r.frequency, expected[k].frequency) ||
        !same_bits(r.value.re, expected[k].value.re) ||
        !same_bits(r.value.im, expected[k].value.im)) {
      fail("stored row differs from the model", static_cast<std::int64_t>(k));
    }
  }
  if (count < max_rows) {
    const transform_row& after = storage.table->rows[count];
    if (after.frequency != 0.0f || after.value.re != 0.0f || after.value.im != 0.0f) {
      fail("row after the count was written", count);
    }
  }
  if (ondrel::count_accepted(count) != model_accepted(count)) fail("acceptance differs", count);
  return 0;
}
