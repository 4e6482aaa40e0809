// The copies of the fft method's inner loop (response_rows, srs.h), exposed
// so that the tests can hold each against the scalar build of the response
// program's code.
#pragma once

#include <complex>
#include <cstddef>

#include "shared/shared.h"
#include "tools/analysis/srs.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ONDREL_HAVE_AVX2_ROWS 1
#else
#define ONDREL_HAVE_AVX2_ROWS 0
#endif

namespace ondrel::tools {

// rows[k] = x[k] * T(f[k]) for k < count, each copy compiled its own way.
void response_rows_portable(const complex_sample* x, const float* f, std::size_t count,
                            double natural_frequency, double damping_ratio, complex_sample* rows);
#if ONDREL_HAVE_AVX2_ROWS
void response_rows_avx2(const complex_sample* x, const float* f, std::size_t count,
                        double natural_frequency, double damping_ratio, complex_sample* rows);
bool avx2_available();
#endif

// The rows widened to double for the inverse transform, and the smallest
// and largest of the inverse's samples: the other two passes over every row
// and sample at each natural frequency, vectorised alike.
void widen_rows(const complex_sample* rows, std::size_t count, std::complex<double>* out);
void value_range(const double* values, std::size_t count, double& low, double& high);
// out[k] = in[k] * twiddle[k]: the rows of the history shifted half a step.
void shift_rows(const std::complex<double>* in, std::size_t count,
                const std::complex<double>* twiddle, std::complex<double>* out);
// The smallest and largest value of each block of `block` values (the last
// one perhaps shorter).
void block_ranges(const double* values, std::size_t count, std::size_t block, double* lows,
                  double* highs);
// For the periodic doubled grid even[0], odd[0], even[1], ... of 2 count
// points: the largest |y[m-1] - 2 y[m] + y[m+1]| over the points of each
// block of `block` even and `block` odd values.
void block_bends(const double* even, const double* odd, std::size_t count, std::size_t block,
                 double* bends);

}  // namespace ondrel::tools
