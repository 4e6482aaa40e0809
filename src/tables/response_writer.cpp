#include "tables/response_writer.h"

#include <cstring>
#include <string>

#include "platform/number_format.h"
#include "response/product.h"
#include "shared/state.h"

namespace ondrel {
namespace {

// Bytes a line is built in: its 43 (41, CR, LF), and the scratch bytes the
// last field may overwrite past its end, to be overwritten in turn by the
// next line.
constexpr std::size_t line_room = response_line_length + 1 + field_scratch;

// The line " f  re  im" and CR LF at `out` (line_room bytes), field by field
// in place: what each field overwrites past its end is written over by the
// blanks, or the line end, that follow it.
inline void put_line(float frequency, complex_sample value, char* out) {
  out[0] = ' ';
  put_field_5(frequency, out + 1);
  std::memcpy(out + 13, "  ", 2);
  put_field_4(value.re, out + 15);
  std::memcpy(out + 27, "  ", 2);
  put_field_4(value.im, out + 29);
  std::memcpy(out + 41, "\r\n", 2);
}

}  // namespace

void format_response_line(float frequency, complex_sample value,
                          char out[response_line_length]) {
  char line[line_room];
  put_line(frequency, value, line);
  std::memcpy(out, line, response_line_length - 1);
  out[response_line_length - 1] = '\n';
}

bool write_rows(const transform_table& table, const transfer_table& transfer, text_output& out) {
  // Each line is built in place in the output buffer; only the lines that
  // would cross its end (and every line when it cannot take them in place)
  // are built aside and go through write_line, which splits them.
  for (std::int64_t i = 0; i < table.count && !out.failed(); ++i) {
    const transform_row& row = table.rows[i];
    const complex_sample y = response_product(row.value, transfer.rows[i]);
    if (char* p = out.room(line_room)) {
      put_line(row.frequency, y, p);
      out.commit(response_line_length + 1);
    } else {
      char line[line_room];
      put_line(row.frequency, y, line);
      out.write_line(line, response_line_length - 1);
    }
  }
  return out.close();
}

void write_response() {
  if (!write_rows(state::transform, state::transfer, *state::files.output)) {
    // A full disk or a lost drive must not pass for a complete response.
    fail_run("\n Error:  Failed to write file: " + state::files.output_name + " \n");
  }
}

}  // namespace ondrel
