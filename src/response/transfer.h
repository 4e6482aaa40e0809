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
complex_sample transfer_value(float frequency, double natural_frequency, double damping_ratio);

// Rows 0 .. N/2-1 computed from their frequencies; rows N/2 .. N-1 the
// conjugate mirror, row N-1-k from row k.  N is table.count.
void fill_transfer_table(const transform_table& table, const system_parameters& parameters,
                         transfer_table& transfer);

// The run's step on the shared state.
void build_transfer_table();

}  // namespace ondrel
