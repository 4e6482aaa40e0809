// The transfer function of a single-degree-of-freedom system excited at its
// base, from the base motion to the absolute motion of the mass:
//   T = (1 + j 2 zeta r) / (1 - r^2 + j 2 zeta r),  r = f / fn.
// The order of the operations and the two roundings to 32 bits are part of
// the results that users compare against, so they are kept exactly.
#pragma once

#include "shared/shared.h"

namespace ondrel {

// The transfer value at `frequency` for the natural frequency and damping
// ratio given.  Infinities and not-a-number values flow through unchecked.
// Inline: the shock response spectrum evaluates it for every row at each of
// many natural frequencies, and a call per row costs as much as its
// arithmetic.
inline complex_sample transfer_value(float frequency, double natural_frequency,
                                     double damping_ratio) {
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

// Rows 0 .. N/2-1 computed from their frequencies; rows N/2 .. N-1 the
// conjugate mirror, row N-1-k from row k.  N is table.count.
void fill_transfer_table(const transform_table& table, const system_parameters& parameters,
                         transfer_table& transfer);

// The run's step on the shared state.
void build_transfer_table();

}  // namespace ondrel
