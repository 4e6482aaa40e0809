#include "tables/response_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dialog/messages.h"
#include "dialog/run.h"
#include "platform/number_format.h"
#include "response/product.h"
#include "shared/state.h"

namespace ondrel {
namespace {

// The number's text right-aligned in a field of 12 characters, as
// format_field writes it.  The text is formatted after 16 blanks and the
// field is the 12 bytes that end with it: one copy of a fixed size, in place
// of a fill and a copy of the text's varying length, which cost a third as
// much as the formatting itself on the 393,216 fields of the largest table.
inline void put_field(float value, int precision, char* field) {
  constexpr std::size_t blanks = 16;
  char scratch[blanks + number_text_capacity];
  std::memset(scratch, ' ', blanks);
  // At most 12 characters for precision 4 and 5; a longer text would be cut
  // to its first 12, as format_field cuts it.
  const std::size_t n =
      std::min(format_number(value, precision, scratch + blanks), number_field_width);
  std::memcpy(field, scratch + blanks - number_field_width + n, number_field_width);
}

}  // namespace

void format_response_line(float frequency, complex_sample value,
                          char out[response_line_length]) {
  out[0] = ' ';
  put_field(frequency, 5, out + 1);
  out[13] = ' ';
  out[14] = ' ';
  put_field(value.re, 4, out + 15);
  out[27] = ' ';
  out[28] = ' ';
  put_field(value.im, 4, out + 29);
  out[41] = '\n';
}

bool write_rows(const transform_table& table, const transfer_table& transfer, text_output& out) {
  char line[response_line_length];
  for (std::int64_t k = 0; k < table.count && !out.failed(); ++k) {
    const complex_sample y = response_product(table.rows[k].value, transfer.rows[k]);
    format_response_line(table.rows[k].frequency, y, line);
    out.write_line(line, sizeof line - 1);
  }
  return out.close();
}

void write_response() {
  if (!write_rows(state::transform, state::transfer, *state::files.output)) {
    // A full disk or a lost drive must not pass for a complete response.
    state::console().write("\n Error:  Failed to write file: " + state::files.output_name +
                           " \n");
    state::console().write(messages::press_any_key);
    wait_for_key();
    end_process(1);
  }
}

}  // namespace ondrel
