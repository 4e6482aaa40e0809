// The recursive method's inner loop: sixteen systems over the
// same samples, in a file of its own so that it alone holds vector
// instructions (AVX-512 or AVX2, chosen at start where the processor has
// them).  Each lane's arithmetic is the scalar run's (sdof_run::step): the
// state map, the response, its curvature and the bound of each interval,
// in the same order and without fused multiply-adds, so its values are the
// scalar run's to the bit; the tests hold every copy to it.  An interval
// whose bound lets the response pass the peaks so far is handed to
// `visit`, which solves it; the loop keeps no peak of its own.
#include "tools/analysis/recursive_srs.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "tools/analysis/lane_copies.h"
#include "tools/analysis/lane_vectors.h"

namespace ondrel::tools {
namespace {

// Hands the lanes of `flag` to the visit: the state, y and input at the
// interval's start, y, bound and input at its end.
inline void visit_lanes(lane_state& s, unsigned long flag, const double* z, const double* v,
                        const double* y, const double* y1, const double* bound, double x0,
                        double x1, interval_visit visit, void* context) {
  for (unsigned long left = flag; left != 0; left &= left - 1) {
    const std::size_t l = static_cast<std::size_t>(std::countr_zero(left));
    visit(context, s, l, z[l], v[l], y[l], y1[l], bound[l], x0, x1);
  }
}

void portable(lane_state& s, const double* x, std::size_t count, interval_visit visit,
              void* context) {
  double x0 = s.x;
  for (std::size_t i = 0; i < count; ++i) {
    const double xi = x[i], rise = xi - x0;
    double zn[lanes], vn[lanes], yn[lanes], pn[lanes], bound[lanes];
    unsigned long flag = s.always;
    for (std::size_t l = 0; l < lanes; ++l) {
      zn[l] = s.a00[l] * s.z[l] + s.a01[l] * s.v[l] + s.b0z[l] * x0 + s.b1z[l] * xi;
      vn[l] = s.a10[l] * s.z[l] + s.a11[l] * s.v[l] + s.b0v[l] * x0 + s.b1v[l] * xi;
      yn[l] = s.cz[l] * zn[l] + s.cv[l] * vn[l];
      pn[l] = s.c2z[l] * zn[l] + s.c2v[l] * vn[l] + s.c2x[l] * xi;
      const double t = s.c2d[l] * rise;
      const double fa = std::fabs(s.p[l] + t), fb = s.growth[l] * std::fabs(pn[l] + t);
      bound[l] = fa > fb ? fa : fb;
      const double top = s.y[l] > yn[l] ? s.y[l] : yn[l];
      const double bottom = s.y[l] < yn[l] ? s.y[l] : yn[l];
      const double above = s.high[l] - top, below = bottom - s.low[l];
      const double gap = above < below ? above : below;
      if (gap < s.reach[l] * bound[l]) flag |= 1ul << l;
    }
    if (flag != 0) visit_lanes(s, flag, s.z, s.v, s.y, yn, bound, x0, xi, visit, context);
    std::memcpy(s.z, zn, sizeof zn);
    std::memcpy(s.v, vn, sizeof vn);
    std::memcpy(s.y, yn, sizeof yn);
    std::memcpy(s.p, pn, sizeof pn);
    x0 = xi;
  }
  s.x = x0;
  s.n += count;
}

#if ONDREL_HAVE_X86_LANES

// The loop for a vector of W doubles: the lanes' V = lanes / W vectors one
// after another, each over all the samples.  Taken a vector at a time, one
// vector's state and numbers are all a step touches (a quarter less time on
// the benchmark's job than the vectors side by side at each step); the lanes
// are independent, so the order changes nothing in their values.  Load, broadcast and the
// arithmetic come from the instruction set's traits.  Inlined whole into
// each instruction set's function below (flatten), where the traits'
// intrinsics are allowed.
template <typename T>
inline void vector_loop(lane_state& s, const double* x, std::size_t count, interval_visit visit,
                        void* context) {
  using v = typename T::vec;
  constexpr std::size_t W = T::width, V = lanes / W;
  for (std::size_t k = 0; k < V; ++k) {
    const std::size_t o = k * W;
    // A vector of spare lanes only (the last group's) stays at rest.
    if (((s.live >> o) & ((1ul << W) - 1)) == 0) continue;
    v z = T::load(s.z + o), vel = T::load(s.v + o), y = T::load(s.y + o), p = T::load(s.p + o);
    const v a00 = T::load(s.a00 + o), a01 = T::load(s.a01 + o);
    const v a10 = T::load(s.a10 + o), a11 = T::load(s.a11 + o);
    const v b0z = T::load(s.b0z + o), b0v = T::load(s.b0v + o);
    const v b1z = T::load(s.b1z + o), b1v = T::load(s.b1v + o);
    const v cz = T::load(s.cz + o), cv = T::load(s.cv + o);
    const v c2z = T::load(s.c2z + o), c2v = T::load(s.c2v + o);
    const v c2x = T::load(s.c2x + o), c2d = T::load(s.c2d + o);
    const v growth = T::load(s.growth + o), reach = T::load(s.reach + o);
    const unsigned long always = (s.always >> o) & ((1ul << W) - 1);
    // What a flagged lane's visit needs: the state and y before the step,
    // y and the bound after it.
    double zs[W], vs[W], ys[W], yns[W], bs[W];
    double x0 = s.x;
    for (std::size_t i = 0; i < count; ++i) {
      const double xi = x[i];
      const v x0v = T::broadcast(x0), x1v = T::broadcast(xi), rise = T::broadcast(xi - x0);
      // (((a00 z + a01 v) + b0 x0) + b1 x1), as sdof_model::step.
      const v zn = T::add(T::add(T::add(T::mul(a00, z), T::mul(a01, vel)), T::mul(b0z, x0v)),
                          T::mul(b1z, x1v));
      const v vn = T::add(T::add(T::add(T::mul(a10, z), T::mul(a11, vel)), T::mul(b0v, x0v)),
                          T::mul(b1v, x1v));
      const v yn = T::add(T::mul(cz, zn), T::mul(cv, vn));
      const v pn = T::add(T::add(T::mul(c2z, zn), T::mul(c2v, vn)), T::mul(c2x, x1v));
      const v t = T::mul(c2d, rise);
      const v g0 = T::add(p, t), g1 = T::add(pn, t);  // y'' at the interval's ends
      const v bound = T::max(T::abs(g0), T::mul(growth, T::abs(g1)));
      const v top = T::max(y, yn), bottom = T::min(y, yn);
      // The peaks so far are read at each step: a visit may have moved them.
      const v high = T::load(s.high + o), low = T::load(s.low + o);
      const v slack = T::mul(reach, bound);
      const unsigned long up = T::less(T::sub(high, top), slack);
      const unsigned long down = T::less(T::sub(bottom, low), slack);
      const unsigned long flag = up | down | always;
      if (flag != 0) {
        // Most intervals flagged are the response running on to a new peak,
        // which examine_interval settles from the ends: y'' keeping its sign
        // over the step, y' not turning the way of a peak that is near.
        // Those are settled here as it would, the rest handed to it.
        const v zero = T::broadcast(0.0);
        const v s0 = T::add(T::add(T::mul(T::load(s.c1z + o), z), T::mul(T::load(s.c1v + o), vel)),
                            T::mul(T::load(s.c1x + o), x0v));
        const v s1 = T::add(T::add(T::mul(T::load(s.c1z + o), zn), T::mul(T::load(s.c1v + o), vn)),
                            T::mul(T::load(s.c1x + o), x1v));
        const unsigned long g0_up = T::less(zero, g0), g0_down = T::less(g0, zero);
        const unsigned long g1_up = T::less(zero, g1), g1_down = T::less(g1, zero);
        const unsigned long s0_up = T::less(zero, s0), s0_down = T::less(s0, zero);
        const unsigned long s1_up = T::less(zero, s1), s1_down = T::less(s1, zero);
        const unsigned long steady = (g0_up & g1_up) | (g0_down & g1_down);
        const unsigned long turns = (up & s0_up & s1_down) | (down & s0_down & s1_up);
        const unsigned long ends = flag & ~always & steady & ~turns;
        T::store(yns, yn);
        T::store(ys, y);
        for (unsigned long left = ends; left != 0; left &= left - 1) {
          const std::size_t l = static_cast<std::size_t>(std::countr_zero(left));
          const double a = ys[l], b = yns[l];
          s.high[o + l] = std::max(s.high[o + l], std::max(a, b));
          s.low[o + l] = std::min(s.low[o + l], std::min(a, b));
        }
        const unsigned long rest = flag & ~ends;
        if (rest != 0) {
          T::store(zs, z);
          T::store(vs, vel);
          T::store(bs, bound);
          for (unsigned long left = rest; left != 0; left &= left - 1) {
            const std::size_t l = static_cast<std::size_t>(std::countr_zero(left));
            visit(context, s, o + l, zs[l], vs[l], ys[l], yns[l], bs[l], x0, xi);
          }
        }
      }
      z = zn;
      vel = vn;
      y = yn;
      p = pn;
      x0 = xi;
    }
    T::store(s.z + o, z);
    T::store(s.v + o, vel);
    T::store(s.y + o, y);
    T::store(s.p + o, p);
  }
  if (count > 0) s.x = x[count - 1];
  s.n += count;
}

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

using copy_entry = vector_copy<lane_loop>;

// The copies this processor runs, the fastest first.
std::vector<copy_entry> available() {
  return runnable_copies<lane_loop>(ONDREL_X86_COPY(avx512), ONDREL_X86_COPY(avx2), portable);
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
      c.run(s, x, count, visit, context);
      return;
    }
  }
  portable(s, x, count, visit, context);
}

void run_lanes(lane_state& s, const double* x, std::size_t count, interval_visit visit,
               void* context) {
  chosen().run(s, x, count, visit, context);
}

}  // namespace ondrel::tools
