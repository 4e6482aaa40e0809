// The fft method's inner loop, in a file of its own so that it alone is
// compiled for vector instructions (CMakeLists.txt): it is evaluated for
// every row at each of many natural frequencies, and the three divisions of
// each transfer value set its pace.  Vector division rounds each lane
// exactly as the scalar one does, and the conversions to 32 bits stay, so
// the values are bit for bit the scalar build's; the tests compare every
// copy of the loop with it over many tables and parameters.
#include "tools/analysis/response_rows.h"

#include <algorithm>
#include <cmath>

#include "response/product.h"
#include "response/transfer.h"

namespace ondrel::tools {
namespace {

inline void rows_loop(const complex_sample* x, const float* f, std::size_t count,
                      double natural_frequency, double damping_ratio, complex_sample* rows) {
  for (std::size_t k = 0; k < count; ++k) {
    rows[k] = response_product(x[k], transfer_value(f[k], natural_frequency, damping_ratio));
  }
}

}  // namespace

void response_rows_portable(const complex_sample* x, const float* f, std::size_t count,
                            double natural_frequency, double damping_ratio,
                            complex_sample* rows) {
  rows_loop(x, f, count, natural_frequency, damping_ratio, rows);
}

#if ONDREL_HAVE_AVX2_ROWS
// Four divisions at once, where the processor has AVX2.
__attribute__((target("avx2"))) void response_rows_avx2(const complex_sample* x, const float* f,
                                                        std::size_t count,
                                                        double natural_frequency,
                                                        double damping_ratio,
                                                        complex_sample* rows) {
  rows_loop(x, f, count, natural_frequency, damping_ratio, rows);
}

bool avx2_available() { return __builtin_cpu_supports("avx2"); }
#endif

void widen_rows(const complex_sample* rows, std::size_t count, std::complex<double>* out) {
  for (std::size_t k = 0; k < count; ++k) out[k] = {rows[k].re, rows[k].im};
}

void value_range(const double* values, std::size_t count, double& low, double& high) {
  // Comparisons the vectoriser turns into min and max instructions; the
  // samples of a finite response are never not-a-number.
  double lo = values[0], hi = values[0];
  for (std::size_t i = 1; i < count; ++i) {
    lo = values[i] < lo ? values[i] : lo;
    hi = values[i] > hi ? values[i] : hi;
  }
  low = lo;
  high = hi;
}

void shift_rows(const std::complex<double>* in, std::size_t count,
                const std::complex<double>* twiddle, std::complex<double>* out) {
  // Written out so that the vectoriser sees plain products and sums (and no
  // call for the infinities of std::complex's multiplication).
  const double* a = reinterpret_cast<const double*>(in);
  const double* t = reinterpret_cast<const double*>(twiddle);
  double* o = reinterpret_cast<double*>(out);
  for (std::size_t k = 0; k < count; ++k) {
    const double re = a[2 * k] * t[2 * k] - a[2 * k + 1] * t[2 * k + 1];
    const double im = a[2 * k] * t[2 * k + 1] + a[2 * k + 1] * t[2 * k];
    o[2 * k] = re;
    o[2 * k + 1] = im;
  }
}

void block_ranges(const double* values, std::size_t count, std::size_t block, double* lows,
                  double* highs) {
  for (std::size_t b = 0; b * block < count; ++b) {
    value_range(values + b * block, std::min(block, count - b * block), lows[b], highs[b]);
  }
}

void block_bends(const double* even, const double* odd, std::size_t count, std::size_t block,
                 double* bends) {
  for (std::size_t b = 0; b * block < count; ++b) {
    const std::size_t first = b * block, last = std::min(count, first + block);
    double largest = 0.0;
    // The block's inner points in a loop the vectoriser takes; its first
    // even point and last odd one, whose neighbours may wrap around, apart.
    for (std::size_t i = first + 1; i < last; ++i) {
      const double at_even = std::fabs(odd[i - 1] - 2.0 * even[i] + odd[i]);
      largest = at_even > largest ? at_even : largest;
    }
    for (std::size_t i = first; i + 1 < last; ++i) {
      const double at_odd = std::fabs(even[i] - 2.0 * odd[i] + even[i + 1]);
      largest = at_odd > largest ? at_odd : largest;
    }
    const std::size_t before = (first + count - 1) % count, after = (last) % count;
    largest = std::max(largest, std::fabs(odd[before] - 2.0 * even[first] + odd[first]));
    largest = std::max(largest, std::fabs(even[last - 1] - 2.0 * odd[last - 1] + even[after]));
    bends[b] = largest;
  }
}

void response_rows(const std::vector<complex_sample>& input, const std::vector<float>& frequencies,
                   double natural_frequency, double damping_ratio, complex_sample* rows) {
  const std::size_t count = input.size() / 2 + 1;
#if ONDREL_HAVE_AVX2_ROWS
  static const bool avx2 = avx2_available();
  if (avx2) {
    response_rows_avx2(input.data(), frequencies.data(), count, natural_frequency, damping_ratio,
                       rows);
    return;
  }
#endif
  response_rows_portable(input.data(), frequencies.data(), count, natural_frequency,
                         damping_ratio, rows);
}

}  // namespace ondrel::tools
