// The vectors of the recursive engine's inner loops (srs_lanes.cpp,
// turning_points.cpp, fds_engine.cpp): one instruction set's loads,
// arithmetic, comparisons and choices, lane by lane, so that one template
// loop is built for AVX-512, for AVX2 and for plain doubles alike.  Every
// lane's arithmetic is the scalar arithmetic of the same expression (IEEE
// multiplies, adds and divides, no fused operations), so each copy gives
// the others' values to the bit; the tests hold them to it.
//
// vec is the instruction set's vector of doubles, which is also GCC's
// generic vector of as many doubles, so that + - * / and a double operand
// (broadcast) work on it directly; mask is what a comparison gives.  The
// functions carry their instruction set's target: a loop using them is
// built inside a function of that target, flattened (srs_lanes.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

// The vector copies are built by GCC, which inlines the traits' helpers
// into each instruction set's function; clang refuses vectors returned in
// a template that has no target of its own, and its builds (the fuzz
// targets) run the portable copies, which the tests hold the vector ones to.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ONDREL_HAVE_X86_LANES 1
#include <immintrin.h>
// In the files that build loops from these traits, vectors pass between
// inlined helpers only, never across a call: GCC's note about their
// calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12 takes the undefined first operand of its AVX-512 min and max for
// an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#else
#define ONDREL_HAVE_X86_LANES 0
#endif

namespace ondrel::tools {

// One double: the portable copy.
struct scalar_lanes {
  using vec = double;
  using mask = bool;
  static constexpr std::size_t width = 1;
  static vec load(const double* p) { return *p; }
  static void store(double* p, vec a) { *p = a; }
  static vec broadcast(double a) { return a; }
  static vec add(vec a, vec b) { return a + b; }
  static vec sub(vec a, vec b) { return a - b; }
  static vec mul(vec a, vec b) { return a * b; }
  static vec abs(vec a) { return std::fabs(a); }
  // a > b ? a : b and a < b ? a : b, as the vector instructions choose.
  static vec max(vec a, vec b) { return a > b ? a : b; }
  static vec min(vec a, vec b) { return a < b ? a : b; }
  static mask lt(vec a, vec b) { return a < b; }
  static mask le(vec a, vec b) { return a <= b; }
  static mask eq(vec a, vec b) { return a == b; }
  static mask ne(vec a, vec b) { return a != b; }  // true where either is NaN
  static mask both(mask a, mask b) { return a && b; }
  static mask either(mask a, mask b) { return a || b; }
  static mask all() { return true; }
  static vec select(mask m, vec a, vec b) { return m ? a : b; }
  static bool lane(mask m, std::size_t) { return m; }
  static unsigned long bits(mask m) { return m ? 1ul : 0ul; }
  // Lanes with a < b, as bits.
  static unsigned long less(vec a, vec b) { return a < b ? 1ul : 0ul; }
};

#if ONDREL_HAVE_X86_LANES

struct avx2_traits {
  using vec = __m256d;
  using mask = __m256d;  // all ones in a lane where true
  static constexpr std::size_t width = 4;
  __attribute__((target("avx2"))) static inline vec load(const double* p) { return _mm256_loadu_pd(p); }
  __attribute__((target("avx2"))) static inline void store(double* p, vec a) { _mm256_storeu_pd(p, a); }
  __attribute__((target("avx2"))) static inline vec broadcast(double a) { return _mm256_set1_pd(a); }
  __attribute__((target("avx2"))) static inline vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  __attribute__((target("avx2"))) static inline vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  __attribute__((target("avx2"))) static inline vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  __attribute__((target("avx2"))) static inline vec abs(vec a) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a);
  }
  // a > b ? a : b and a < b ? a : b, lane by lane.
  __attribute__((target("avx2"))) static inline vec max(vec a, vec b) { return _mm256_max_pd(a, b); }
  __attribute__((target("avx2"))) static inline vec min(vec a, vec b) { return _mm256_min_pd(a, b); }
  __attribute__((target("avx2"))) static inline mask lt(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  __attribute__((target("avx2"))) static inline mask le(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  __attribute__((target("avx2"))) static inline mask eq(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  __attribute__((target("avx2"))) static inline mask ne(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  __attribute__((target("avx2"))) static inline mask both(mask a, mask b) { return _mm256_and_pd(a, b); }
  __attribute__((target("avx2"))) static inline mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
  __attribute__((target("avx2"))) static inline mask all() {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  }
  __attribute__((target("avx2"))) static inline vec select(mask m, vec a, vec b) {
    return _mm256_blendv_pd(b, a, m);
  }
  __attribute__((target("avx2"))) static inline unsigned long bits(mask m) {
    return static_cast<unsigned long>(_mm256_movemask_pd(m));
  }
  __attribute__((target("avx2"))) static inline bool lane(mask m, std::size_t l) { return (bits(m) >> l) & 1; }
  // Lanes with a < b, as bits.
  __attribute__((target("avx2"))) static inline unsigned long less(vec a, vec b) {
    return static_cast<unsigned long>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ)));
  }
};

struct avx512_traits {
  using vec = __m512d;
  using mask = __mmask8;
  static constexpr std::size_t width = 8;
  __attribute__((target("avx512f"))) static inline vec load(const double* p) { return _mm512_loadu_pd(p); }
  __attribute__((target("avx512f"))) static inline void store(double* p, vec a) { _mm512_storeu_pd(p, a); }
  __attribute__((target("avx512f"))) static inline vec broadcast(double a) { return _mm512_set1_pd(a); }
  __attribute__((target("avx512f"))) static inline vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  __attribute__((target("avx512f"))) static inline vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  __attribute__((target("avx512f"))) static inline vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  __attribute__((target("avx512f"))) static inline vec abs(vec a) {
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7fffffffffffffffLL)));
  }
  __attribute__((target("avx512f"))) static inline vec max(vec a, vec b) { return _mm512_max_pd(a, b); }
  __attribute__((target("avx512f"))) static inline vec min(vec a, vec b) { return _mm512_min_pd(a, b); }
  __attribute__((target("avx512f"))) static inline mask lt(vec a, vec b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ);
  }
  __attribute__((target("avx512f"))) static inline mask le(vec a, vec b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ);
  }
  __attribute__((target("avx512f"))) static inline mask eq(vec a, vec b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
  }
  __attribute__((target("avx512f"))) static inline mask ne(vec a, vec b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_UQ);
  }
  __attribute__((target("avx512f"))) static inline mask both(mask a, mask b) {
    return static_cast<mask>(a & b);
  }
  __attribute__((target("avx512f"))) static inline mask either(mask a, mask b) {
    return static_cast<mask>(a | b);
  }
  __attribute__((target("avx512f"))) static inline mask all() { return static_cast<mask>(0xff); }
  __attribute__((target("avx512f"))) static inline vec select(mask m, vec a, vec b) {
    return _mm512_mask_blend_pd(m, b, a);
  }
  __attribute__((target("avx512f"))) static inline unsigned long bits(mask m) { return m; }
  __attribute__((target("avx512f"))) static inline bool lane(mask m, std::size_t l) { return (m >> l) & 1; }
  __attribute__((target("avx512f"))) static inline unsigned long less(vec a, vec b) {
    return static_cast<unsigned long>(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ));
  }
};

#endif

}  // namespace ondrel::tools
