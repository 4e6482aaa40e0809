// The recursive method's inner loop: eight systems side by side over the
// same samples, in a file of its own so that it alone is compiled for
// vector instructions.  Each lane's arithmetic is the scalar filter's, in
// the same order and without fused multiply-adds, so its values are the
// scalar run's to the bit (the tests hold both copies to it).  A sample at
// or past a lane's watch line hands the intervals beside it to `visit`,
// which looks for a peak between the samples; that is rare, and the loop
// otherwise keeps no peak at all.
#include "tools/analysis/recursive_srs.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ONDREL_HAVE_AVX2_LANES 1
#include <immintrin.h>
#else
#define ONDREL_HAVE_AVX2_LANES 0
#endif

namespace ondrel::tools {
namespace {

// The first sample of a run: nothing before it to examine.
void first_sample(lane_state& s, double x) {
  unsigned long flagged = 0;
  for (std::size_t l = 0; l < lanes; ++l) {
    const double y = s.b0[l] * x + s.b1[l] * s.x1 + s.b2[l] * s.x2 - s.a1[l] * s.y1[l] -
                     s.a2[l] * s.y2[l];
    if (y > s.up[l] || y < s.down[l]) {
      flagged |= 1ul << l;
      s.high[l] = y > s.high[l] ? y : s.high[l];
      s.low[l] = y < s.low[l] ? y : s.low[l];
      s.up[l] = s.watch[l] * s.high[l];
      s.down[l] = s.watch[l] * s.low[l];
    }
    s.y2[l] = s.y1[l];
    s.y1[l] = y;
  }
  s.flagged = flagged;
  s.x2 = s.x1;
  s.x1 = x;
  s.n = 1;
}

}  // namespace

void run_lanes_portable(lane_state& s, const double* x, std::size_t count, interval_visit visit,
                        void* context) {
  std::size_t i = 0;
  if (s.n == 0 && count > 0) first_sample(s, x[i++]);
  const std::size_t start = i;
  unsigned long prev = s.flagged;
  double x1 = s.x1, x2 = s.x2;
  for (; i < count; ++i) {
    const double xi = x[i];
    double y[lanes];
    unsigned long flag = 0;
    for (std::size_t l = 0; l < lanes; ++l) {
      y[l] = s.b0[l] * xi + s.b1[l] * x1 + s.b2[l] * x2 - s.a1[l] * s.y1[l] - s.a2[l] * s.y2[l];
      if (y[l] > s.up[l] || y[l] < s.down[l]) flag |= 1ul << l;
    }
    if ((flag | prev) != 0) {
      for (std::size_t l = 0; l < lanes; ++l) {
        if (((flag | prev) >> l) & 1ul) visit(context, s, l, s.y1[l], y[l], x1, xi);
      }
    }
    prev = flag;
    for (std::size_t l = 0; l < lanes; ++l) {
      s.y2[l] = s.y1[l];
      s.y1[l] = y[l];
    }
    x2 = x1;
    x1 = xi;
  }
  s.flagged = prev;
  s.x1 = x1;
  s.x2 = x2;
  s.n += count - start;
}

#if ONDREL_HAVE_AVX2_LANES
namespace {

__attribute__((target("avx2"))) void run_lanes_avx2(lane_state& s, const double* x,
                                                     std::size_t count, interval_visit visit,
                                                     void* context) {
  std::size_t i = 0;
  if (s.n == 0 && count > 0) first_sample(s, x[i++]);
  const std::size_t start = i;
  const __m256d b0a = _mm256_loadu_pd(s.b0), b0b = _mm256_loadu_pd(s.b0 + 4);
  const __m256d b1a = _mm256_loadu_pd(s.b1), b1b = _mm256_loadu_pd(s.b1 + 4);
  const __m256d b2a = _mm256_loadu_pd(s.b2), b2b = _mm256_loadu_pd(s.b2 + 4);
  const __m256d a1a = _mm256_loadu_pd(s.a1), a1b = _mm256_loadu_pd(s.a1 + 4);
  const __m256d a2a = _mm256_loadu_pd(s.a2), a2b = _mm256_loadu_pd(s.a2 + 4);
  __m256d y1a = _mm256_loadu_pd(s.y1), y1b = _mm256_loadu_pd(s.y1 + 4);
  __m256d y2a = _mm256_loadu_pd(s.y2), y2b = _mm256_loadu_pd(s.y2 + 4);
  __m256d upa = _mm256_loadu_pd(s.up), upb = _mm256_loadu_pd(s.up + 4);
  __m256d dna = _mm256_loadu_pd(s.down), dnb = _mm256_loadu_pd(s.down + 4);
  unsigned long prev = s.flagged;
  double x1 = s.x1, x2 = s.x2;
  __m256d x1v = _mm256_set1_pd(x1), x2v = _mm256_set1_pd(x2);
  for (; i < count; ++i) {
    const double xi = x[i];
    const __m256d xv = _mm256_set1_pd(xi);
    // ((((b0 x + b1 x1) + b2 x2) - a1 y1) - a2 y2), as the scalar code.
    const __m256d ya = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0a, xv), _mm256_mul_pd(b1a, x1v)),
                                    _mm256_mul_pd(b2a, x2v)),
                      _mm256_mul_pd(a1a, y1a)),
        _mm256_mul_pd(a2a, y2a));
    const __m256d yb = _mm256_sub_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0b, xv), _mm256_mul_pd(b1b, x1v)),
                                    _mm256_mul_pd(b2b, x2v)),
                      _mm256_mul_pd(a1b, y1b)),
        _mm256_mul_pd(a2b, y2b));
    const unsigned long flag =
        static_cast<unsigned long>(_mm256_movemask_pd(_mm256_or_pd(
            _mm256_cmp_pd(ya, upa, _CMP_GT_OQ), _mm256_cmp_pd(ya, dna, _CMP_LT_OQ)))) |
        (static_cast<unsigned long>(_mm256_movemask_pd(_mm256_or_pd(
             _mm256_cmp_pd(yb, upb, _CMP_GT_OQ), _mm256_cmp_pd(yb, dnb, _CMP_LT_OQ))))
         << 4);
    if ((flag | prev) != 0) {
      double y[lanes], before[lanes];
      _mm256_storeu_pd(y, ya);
      _mm256_storeu_pd(y + 4, yb);
      _mm256_storeu_pd(before, y1a);
      _mm256_storeu_pd(before + 4, y1b);
      for (std::size_t l = 0; l < lanes; ++l) {
        if (((flag | prev) >> l) & 1ul) visit(context, s, l, before[l], y[l], x1, xi);
      }
      upa = _mm256_loadu_pd(s.up);
      upb = _mm256_loadu_pd(s.up + 4);
      dna = _mm256_loadu_pd(s.down);
      dnb = _mm256_loadu_pd(s.down + 4);
    }
    prev = flag;
    y2a = y1a;
    y2b = y1b;
    y1a = ya;
    y1b = yb;
    x2 = x1;
    x1 = xi;
    x2v = x1v;
    x1v = xv;
  }
  _mm256_storeu_pd(s.y1, y1a);
  _mm256_storeu_pd(s.y1 + 4, y1b);
  _mm256_storeu_pd(s.y2, y2a);
  _mm256_storeu_pd(s.y2 + 4, y2b);
  s.flagged = prev;
  s.x1 = x1;
  s.x2 = x2;
  s.n += count - start;
}

}  // namespace
#endif

bool lanes_vectorised() {
#if ONDREL_HAVE_AVX2_LANES
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

void run_lanes(lane_state& s, const double* x, std::size_t count, interval_visit visit,
               void* context) {
#if ONDREL_HAVE_AVX2_LANES
  if (lanes_vectorised()) {
    run_lanes_avx2(s, x, count, visit, context);
    return;
  }
#endif
  run_lanes_portable(s, x, count, visit, context);
}

}  // namespace ondrel::tools
