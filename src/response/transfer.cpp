/*
 * Computes transfer values from the frequencies of the first half of the rows, then fills the
 * second half with their complex conjugates in reverse order. build_transfer_table applies this to
 * the run's shared state.
 */
#include "response/transfer.h"

#include <cstdint>

#include "shared/state.h"

namespace ondrel {

void fill_transfer_table(const transform_table& table, const system_parameters& parameters,
                         transfer_table& transfer) {
  const std::int64_t n = table.count;
  // The half is n / 2 rounded toward zero. For n = 8, rows 0 to 3 are computed, and rows 7 to 4
  // mirror them, with row 7 taken from row 0.
  const std::int64_t half = static_cast<std::int64_t>(static_cast<double>(n) / 2.0);
  for (std::int64_t k = 0; k < half; ++k) {
    transfer.rows[k] = transfer_value(table.rows[k].frequency, parameters.natural_frequency,
                                      parameters.damping_ratio);
  }
  for (std::int64_t k = 0; k < half; ++k) {
    transfer.rows[n - 1 - k] = {transfer.rows[k].re, -transfer.rows[k].im};
  }
}

void build_transfer_table() {
  fill_transfer_table(state::transform, state::parameters, state::transfer);
}

}  // namespace ondrel
