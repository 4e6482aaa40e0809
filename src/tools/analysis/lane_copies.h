// The instruction sets' copies of a vector loop (lane_vectors.h), and which
// of them this processor runs: each loop is built for AVX-512 and AVX2
// where GCC builds for x86-64, and portably everywhere; the fastest the
// processor has is chosen at start, and the tests run each by name.
#pragma once

#include <vector>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// A copy built only for x86-64 with GCC; null elsewhere.
#define ONDREL_X86_COPY(f) (f)
#else
#define ONDREL_X86_COPY(f) nullptr
#endif

namespace ondrel::tools {

// One copy of a loop F: "avx512", "avx2" or "portable".
template <typename F>
struct vector_copy {
  const char* name;
  F run;
};

// The copies the processor runs, the fastest first (the portable one last,
// always).
template <typename F>
std::vector<vector_copy<F>> runnable_copies(F avx512, F avx2, F portable) {
  std::vector<vector_copy<F>> copies;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (avx512 != nullptr && __builtin_cpu_supports("avx512f")) copies.push_back({"avx512", avx512});
  if (avx2 != nullptr && __builtin_cpu_supports("avx2")) copies.push_back({"avx2", avx2});
#else
  (void)avx512;
  (void)avx2;
#endif
  copies.push_back({"portable", portable});
  return copies;
}

}  // namespace ondrel::tools
