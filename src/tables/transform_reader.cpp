#include "tables/transform_reader.h"

#include <string>

#include "shared/state.h"

namespace ondrel {

std::int64_t read_rows(token_scanner& in, transform_table& table) {
  std::int64_t count = 0;
  for (;;) {
    float frequency = 0.0f, re = 0.0f, im = 0.0f;
    if (in.read_float_triple(frequency, re, im) <= 0) break;
    if (count < max_rows) table.rows[count] = {frequency, {re, im}};
    ++count;
  }
  table.count = count;
  return count;
}

bool count_accepted(std::int64_t count) {
  for (std::int64_t candidate = 2; candidate < max_rows; candidate *= 2) {
    if (count == candidate) return true;
  }
  return false;
}

void read_transform() {
  text_output& console = state::console();
  console.write("\n\n reading Fourier transform ");
  token_scanner file(*state::files.input);
  std::int64_t count = read_rows(file, state::transform);
  // A read error ends the rows as the end of the file would; the rows after
  // it are lost, so the table must not pass for the whole file.
  const bool read_failed = state::files.input->read_failed();
  state::files.input->close();
  console.write("\n\n points read = " + std::to_string(count) + " \n");
  if (read_failed) {
    fail_run("\n Error:  Failed to read file: " + state::files.input_name + " \n");
  }
  if (!count_accepted(count)) fail_run("\n Error:  Number of points is not equal to 2^N \n");
}

}  // namespace ondrel
