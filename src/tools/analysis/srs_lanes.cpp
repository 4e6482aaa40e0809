// The recursive method's inner loop: sixteen systems side by side over the
// same samples, in a file of its own so that it alone holds vector
// instructions (AVX-512 or AVX2, chosen at start where the processor has
// them).  Each lane's arithmetic is the scalar filter's (sdof_model::next),
// in the same order and without fused multiply-adds, so its values are the
// scalar run's to the bit; the tests hold every copy to it.  A sample at or
// past a lane's watch line hands the intervals beside it to `visit`, which
// looks for a peak between the samples; that is rare, and the loop
// otherwise keeps no peak at all.
#include "tools/analysis/recursive_srs.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ONDREL_HAVE_X86_LANES 1
#include <immintrin.h>
// The vector loop's template passes vectors between its inlined helpers
// only, never across a call: GCC's ABI note about them does not apply.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#else
#define ONDREL_HAVE_X86_LANES 0
#endif

namespace ondrel::tools {
namespace {

// The first sample of a run: nothing before it to examine.
void first_sample(lane_state& s, double x) {
  unsigned long flagged = 0;
  for (std::size_t l = 0; l < lanes; ++l) {
    const double y = s.b0[l] * x + s.b1[l] * s.x1 + s.b2[l] * s.x2 - s.a2[l] * s.y2[l] -
                     s.a1[l] * s.y1[l];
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

// Hands the intervals of sample `xi` to the visit, y, y1 and y2 as the
// lanes hold them: of the lanes in `flag | prev` and not in `turns`, the
// interval before it; of those in `prev` and `turns`, when y1 is a turning
// point, the intervals before and after the sample before it.
inline void visit_lanes(lane_state& s, unsigned long flag, unsigned long prev, unsigned long turns,
                        const double* y, const double* y1, const double* y2, double x2, double x1,
                        double xi, interval_visit visit, void* context) {
  for (unsigned long left = (flag & ~turns) | prev; left != 0; left &= left - 1) {
    const std::size_t l = static_cast<std::size_t>(std::countr_zero(left));
    if ((turns >> l) & 1ul) {
      if (turning(y2[l], y1[l], y[l])) {
        visit(context, s, l, y2[l], y1[l], x2, x1);
        visit(context, s, l, y1[l], y[l], x1, xi);
      }
    } else {
      visit(context, s, l, y1[l], y[l], x1, xi);
    }
  }
}

void portable(lane_state& s, const double* x, std::size_t count, interval_visit visit,
              void* context) {
  std::size_t i = 0;
  if (s.n == 0 && count > 0) first_sample(s, x[i++]);
  const std::size_t start = i;
  unsigned long prev = s.flagged;
  // The second sample's interval before it is examined as any lane's.
  unsigned long turns = s.n == 1 ? 0 : s.turns;
  double x1 = s.x1, x2 = s.x2;
  for (; i < count; ++i) {
    const double xi = x[i];
    double y[lanes];
    unsigned long flag = 0;
    for (std::size_t l = 0; l < lanes; ++l) {
      y[l] = s.b0[l] * xi + s.b1[l] * x1 + s.b2[l] * x2 - s.a2[l] * s.y2[l] - s.a1[l] * s.y1[l];
      if (y[l] > s.up[l] || y[l] < s.down[l]) flag |= 1ul << l;
    }
    if (((flag & ~turns) | prev) != 0) {
      visit_lanes(s, flag, prev, turns, y, s.y1, s.y2, x2, x1, xi, visit, context);
    }
    turns = s.turns;
    prev = flag;
    std::memcpy(s.y2, s.y1, sizeof s.y1);
    std::memcpy(s.y1, y, sizeof y);
    x2 = x1;
    x1 = xi;
  }
  s.flagged = prev;
  s.x1 = x1;
  s.x2 = x2;
  s.n += count - start;
}

#if ONDREL_HAVE_X86_LANES

// The loop for a vector of W doubles: V = lanes / W vectors side by side.
// Load, broadcast and the arithmetic come from the instruction set's traits.
// Inlined whole into each instruction set's function below (flatten), where
// the traits' intrinsics are allowed.
template <typename T>
inline void vector_loop(lane_state& s, const double* x,
                                                       std::size_t count, interval_visit visit,
                                                       void* context) {
  using v = typename T::vec;
  constexpr std::size_t W = T::width, V = lanes / W;
  std::size_t i = 0;
  if (s.n == 0 && count > 0) first_sample(s, x[i++]);
  const std::size_t start = i;
  v b0[V], b1[V], b2[V], a1[V], a2[V], y1[V], y2[V], up[V], dn[V];
  for (std::size_t k = 0; k < V; ++k) {
    b0[k] = T::load(s.b0 + k * W);
    b1[k] = T::load(s.b1 + k * W);
    b2[k] = T::load(s.b2 + k * W);
    a1[k] = T::load(s.a1 + k * W);
    a2[k] = T::load(s.a2 + k * W);
    y1[k] = T::load(s.y1 + k * W);
    y2[k] = T::load(s.y2 + k * W);
    up[k] = T::load(s.up + k * W);
    dn[k] = T::load(s.down + k * W);
  }
  unsigned long prev = s.flagged;
  unsigned long turns = s.n == 1 ? 0 : s.turns;
  double x1 = s.x1, x2 = s.x2;
  v x1v = T::broadcast(x1), x2v = T::broadcast(x2);
  for (; i < count; ++i) {
    const double xi = x[i];
    const v xv = T::broadcast(xi);
    v y[V];
    unsigned long flag = 0;
    for (std::size_t k = 0; k < V; ++k) {
      // ((((b0 x + b1 x1) + b2 x2) - a2 y2) - a1 y1), as sdof_model::next.
      y[k] = T::sub(T::sub(T::add(T::add(T::mul(b0[k], xv), T::mul(b1[k], x1v)),
                                  T::mul(b2[k], x2v)),
                           T::mul(a2[k], y2[k])),
                    T::mul(a1[k], y1[k]));
      flag |= T::beyond(y[k], up[k], dn[k]) << (k * W);
    }
    unsigned long wanted = (flag & ~turns) | prev;
    if ((prev & turns) != 0) {
      // Within a rise every sample may be watched: the lanes of turns_only
      // whose sample before is no turning point are let go here, in the
      // registers.
      unsigned long turned = 0;
      for (std::size_t k = 0; k < V; ++k) turned |= T::turning(y2[k], y1[k], y[k]) << (k * W);
      wanted &= ~turns | turned;
    }
    if (wanted != 0) {
      double now[lanes], before[lanes], earlier[lanes];
      for (std::size_t k = 0; k < V; ++k) {
        T::store(now + k * W, y[k]);
        T::store(before + k * W, y1[k]);
        T::store(earlier + k * W, y2[k]);
      }
      visit_lanes(s, flag, prev & (~turns | wanted), turns, now, before, earlier, x2, x1, xi, visit,
                  context);
      for (std::size_t k = 0; k < V; ++k) {
        up[k] = T::load(s.up + k * W);
        dn[k] = T::load(s.down + k * W);
      }
    }
    turns = s.turns;
    prev = flag;
    for (std::size_t k = 0; k < V; ++k) {
      y2[k] = y1[k];
      y1[k] = y[k];
    }
    x2 = x1;
    x1 = xi;
    x2v = x1v;
    x1v = xv;
  }
  for (std::size_t k = 0; k < V; ++k) {
    T::store(s.y1 + k * W, y1[k]);
    T::store(s.y2 + k * W, y2[k]);
  }
  s.flagged = prev;
  s.x1 = x1;
  s.x2 = x2;
  s.n += count - start;
}

struct avx2_traits {
  using vec = __m256d;
  static constexpr std::size_t width = 4;
  __attribute__((target("avx2"))) static inline vec load(const double* p) {
    return _mm256_loadu_pd(p);
  }
  __attribute__((target("avx2"))) static inline void store(double* p, vec a) {
    _mm256_storeu_pd(p, a);
  }
  __attribute__((target("avx2"))) static inline vec broadcast(double a) {
    return _mm256_set1_pd(a);
  }
  __attribute__((target("avx2"))) static inline vec add(vec a, vec b) {
    return _mm256_add_pd(a, b);
  }
  __attribute__((target("avx2"))) static inline vec sub(vec a, vec b) {
    return _mm256_sub_pd(a, b);
  }
  __attribute__((target("avx2"))) static inline vec mul(vec a, vec b) {
    return _mm256_mul_pd(a, b);
  }
  // Lanes with y > up or y < down, as bits.
  __attribute__((target("avx2"))) static inline unsigned long beyond(vec y, vec up,
                                                                                    vec down) {
    return static_cast<unsigned long>(_mm256_movemask_pd(
        _mm256_or_pd(_mm256_cmp_pd(y, up, _CMP_GT_OQ), _mm256_cmp_pd(y, down, _CMP_LT_OQ))));
  }
  // Lanes where y1 is a turning point of y2, y1, y (as turning()), as bits.
  __attribute__((target("avx2"))) static inline unsigned long turning(vec y2, vec y1, vec y) {
    const vec top = _mm256_and_pd(_mm256_cmp_pd(y1, y2, _CMP_GE_OQ), _mm256_cmp_pd(y1, y, _CMP_GE_OQ));
    const vec bottom = _mm256_and_pd(_mm256_cmp_pd(y1, y2, _CMP_LE_OQ), _mm256_cmp_pd(y1, y, _CMP_LE_OQ));
    return static_cast<unsigned long>(_mm256_movemask_pd(_mm256_or_pd(top, bottom)));
  }
};

struct avx512_traits {
  using vec = __m512d;
  static constexpr std::size_t width = 8;
  __attribute__((target("avx512f"))) static inline vec load(const double* p) {
    return _mm512_loadu_pd(p);
  }
  __attribute__((target("avx512f"))) static inline void store(double* p, vec a) {
    _mm512_storeu_pd(p, a);
  }
  __attribute__((target("avx512f"))) static inline vec broadcast(double a) {
    return _mm512_set1_pd(a);
  }
  __attribute__((target("avx512f"))) static inline vec add(vec a, vec b) {
    return _mm512_add_pd(a, b);
  }
  __attribute__((target("avx512f"))) static inline vec sub(vec a, vec b) {
    return _mm512_sub_pd(a, b);
  }
  __attribute__((target("avx512f"))) static inline vec mul(vec a, vec b) {
    return _mm512_mul_pd(a, b);
  }
  __attribute__((target("avx512f"))) static inline unsigned long beyond(
      vec y, vec up, vec down) {
    return static_cast<unsigned long>(_mm512_cmp_pd_mask(y, up, _CMP_GT_OQ) |
                                      _mm512_cmp_pd_mask(y, down, _CMP_LT_OQ));
  }
  __attribute__((target("avx512f"))) static inline unsigned long turning(vec y2, vec y1, vec y) {
    return static_cast<unsigned long>(
        (_mm512_cmp_pd_mask(y1, y2, _CMP_GE_OQ) & _mm512_cmp_pd_mask(y1, y, _CMP_GE_OQ)) |
        (_mm512_cmp_pd_mask(y1, y2, _CMP_LE_OQ) & _mm512_cmp_pd_mask(y1, y, _CMP_LE_OQ)));
  }
};

__attribute__((target("avx2"), flatten)) void avx2(lane_state& s, const double* x, std::size_t count,
                                          interval_visit visit, void* context) {
  vector_loop<avx2_traits>(s, x, count, visit, context);
}

__attribute__((target("avx512f"), flatten)) void avx512(lane_state& s, const double* x,
                                               std::size_t count, interval_visit visit,
                                               void* context) {
  vector_loop<avx512_traits>(s, x, count, visit, context);
}

#endif

using lane_loop = void (*)(lane_state&, const double*, std::size_t, interval_visit, void*);

struct copy_entry {
  const char* name;
  lane_loop loop;
};

// The copies this processor runs, the fastest first.
std::vector<copy_entry> available() {
  std::vector<copy_entry> copies;
#if ONDREL_HAVE_X86_LANES
  if (__builtin_cpu_supports("avx512f")) copies.push_back({"avx512", avx512});
  if (__builtin_cpu_supports("avx2")) copies.push_back({"avx2", avx2});
#endif
  copies.push_back({"portable", portable});
  return copies;
}

const copy_entry& chosen() {
  static const copy_entry first = available().front();
  return first;
}

}  // namespace

void run_lanes_portable(lane_state& s, const double* x, std::size_t count, interval_visit visit,
                        void* context) {
  portable(s, x, count, visit, context);
}

std::vector<const char*> lane_copies() {
  std::vector<const char*> names;
  for (const copy_entry& c : available()) names.push_back(c.name);
  return names;
}

const char* lane_copy() { return chosen().name; }

void run_lanes_copy(const char* copy, lane_state& s, const double* x, std::size_t count,
                    interval_visit visit, void* context) {
  for (const copy_entry& c : available()) {
    if (std::strcmp(c.name, copy) == 0) {
      c.loop(s, x, count, visit, context);
      return;
    }
  }
  portable(s, x, count, visit, context);
}

void run_lanes(lane_state& s, const double* x, std::size_t count, interval_visit visit,
               void* context) {
  chosen().loop(s, x, count, visit, context);
}

}  // namespace ondrel::tools
