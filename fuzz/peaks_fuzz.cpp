// The recursive method's engine against the slow closed-form search of the
// tests (tests/tools/slow_peaks.h) on short arbitrary inputs: the first
// bytes choose the kind, the natural frequency (from fs / 2000 to fs, past
// the Nyquist frequency) and Q (0.6 to 100), the rest are 16-bit samples
// in G.  The scalar run and the vector engine must give every peak, primary
// and residual, within a millionth of the maximax; a miss is what a
// heuristic skip of an interval would produce.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "slow_peaks.h"
#include "system_bytes.h"
#include "tools/analysis/recursive_srs.h"

namespace {

using namespace ondrel::tools;

[[noreturn]] void fail(const char* what, double got, double want, double fn, double q, int kind) {
  std::fprintf(stderr, "peaks_fuzz: %s: %.17g against %.17g (fn %.17g Hz, Q %.17g, kind %d)\n", what,
               got, want, fn, q, kind);
  std::abort();
}

void check(const char* what, const srs_point& got, const srs_point& want, double fn, double q,
           int kind) {
  const double size = std::max(want.maximax(), 1e-300);
  const double g[4] = {got.primary.positive, got.primary.negative, got.residual.positive,
                       got.residual.negative};
  const double w[4] = {want.primary.positive, want.primary.negative, want.residual.positive,
                       want.residual.negative};
  for (int k = 0; k < 4; ++k) {
    if (!(std::fabs(g[k] - w[k]) <= 1e-6 * size)) fail(what, g[k], w[k], fn, q, kind);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::system_bytes b;
  if (!b.read(data, size, b.fs, 64)) return 0;
  const double fs = b.fs, fn = b.fn, q = b.q, zeta = b.zeta;
  const std::vector<double>& input = b.input;
  const int kind = b.kind_index;
  const srs_point want = slow::peaks(input, fs, fn, zeta, b.kind);
  const sdof_model model(fn, zeta, fs, b.kind, unit_system::si);
  check("scalar run", sdof_peaks(model, input), want, fn, q, kind);
  recursive_srs engine({fn}, zeta, fs, b.kind, unit_system::si, 1);
  engine.feed(input.data(), input.size());
  check("vector engine", engine.finish()[0], want, fn, q, kind);
  return 0;
}
