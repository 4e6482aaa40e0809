#include "tables/response_writer.h"

#include <cstring>
#include <string>

#include "dialog/messages.h"
#include "dialog/run.h"
#include "platform/number_format.h"
#include "response/product.h"
#include "shared/state.h"

namespace ondrel {

void format_response_line(float frequency, complex_sample value,
                          char out[response_line_length]) {
  out[0] = ' ';
  format_field(frequency, 5, out + 1);
  out[13] = ' ';
  out[14] = ' ';
  format_field(value.re, 4, out + 15);
  out[27] = ' ';
  out[28] = ' ';
  format_field(value.im, 4, out + 29);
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
