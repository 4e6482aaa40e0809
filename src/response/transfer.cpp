#include "response/transfer.h"

#include <cstdint>

#include "shared/state.h"

namespace ondrel {

complex_sample transfer_value(float frequency, double natural_frequency, double damping_ratio) {
  const double f = frequency;
  const double r = f / natural_frequency;
  const double a = (2.0 * damping_ratio) * r;
  const double b = 1.0 - r * r;
  // Numerator (1, a) times the conjugate (b, -a) of the denominator (b, a).
  const double p = b + a * a;
  const double q = a * b - a;
  // The numerator product is rounded to 32 bits before the division by the
  // squared magnitude, and the quotient again after it.
  const float p32 = static_cast<float>(p);
  const float q32 = static_cast<float>(q);
  const double m = b * b + a * a;
  return {static_cast<float>(static_cast<double>(p32) / m),
          static_cast<float>(static_cast<double>(q32) / m)};
}

void fill_transfer_table(const transform_table& table, const system_parameters& parameters,
                         transfer_table& transfer) {
  const std::int64_t n = table.count;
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
