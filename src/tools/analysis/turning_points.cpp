// The turning points of a system's response within its steps, many steps
// at once (turning_solver, recursive_srs.h).
//
// Over a step y'' is a free damped sinusoid, so y and its derivatives are
// y(0) and y'(0) plus y''(0) and y'''(0) times fixed functions of the time
// in the step, the model's midpoint tables (sdof_model::mid): nothing is
// built for a step but those four numbers.  A turning point is a root of
// y' where y'' keeps one sign, or, where y'' changes sign within the step,
// first the root of y'' (y' has its extreme there) and then a root of y' on
// either side of it.  Each root is started from the quintic through the
// ends (quintic_start) and settled by one evaluation of the expansion and
// Newton's step, taken where a proven bound says that what the step leaves
// is below the rounding; elsewhere Newton's steps go on to the rounding.
//
// The roots of many steps are solved four at a time, each lane of a vector
// holding one step: every lane's arithmetic is the scalar arithmetic (no
// fused operations), so a step's turning points do not depend on the steps
// beside it, and one step alone (sdof_model::turning_points) gives the same
// bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "tools/analysis/bracketed_newton.h"
#include "tools/analysis/lane_vectors.h"
#include "tools/analysis/recursive_srs.h"

namespace ondrel::tools {

// Two doubles side by side: the eight sums run as four pairs on any x86-64
// (and as GCC's vectors of the same on other machines), the same
// arithmetic in each lane as the scalar loop.
typedef double pair_of_doubles __attribute__((vector_size(16)));

void sdof_model::mid_sums(double w, double sums[8]) const {
  // Horner's rule in w^2 over the even and the odd terms side by side,
  // joined at the end: half the chain's length, the same terms summed.
  // Rows past mid_terms are zero, so that the pairs run without a test.
  const double w2 = w * w;
  const int top = ((mid_terms + 1) & ~1) - 2;
  const pair_of_doubles* rows = reinterpret_cast<const pair_of_doubles*>(mid);  // 4 pairs a row
  pair_of_doubles even[4], odd[4];
  for (int i = 0; i < 4; ++i) {
    even[i] = rows[4 * top + i];
    odd[i] = rows[4 * (top + 1) + i];
  }
  for (int k = top - 2; k >= 0; k -= 2) {
    for (int i = 0; i < 4; ++i) {
      even[i] = even[i] * w2 + rows[4 * k + i];
      odd[i] = odd[i] * w2 + rows[4 * (k + 1) + i];
    }
  }
  for (int i = 0; i < 4; ++i) {
    const pair_of_doubles sum = even[i] + w * odd[i];
    sums[2 * i] = sum[0];
    sums[2 * i + 1] = sum[1];
  }
}

namespace {

// y and its derivatives over one step, from y, y', y'' and y''' at its
// start by the model's midpoint tables: for Newton's steps where the one
// step does not settle a root (bracketed_newton's at2).
struct step_expansion {
  const sdof_model& m;
  double y0, s0, g0, e0;
  // Orders 0 to 3 at t (seconds from the step's start).
  void all(double t, double d[4]) const {
    double sums[8];
    m.mid_sums(2.0 * t * m.rate - 1.0, sums);
    for (int j = 0; j < 4; ++j) d[j] = g0 * sums[2 * j] + e0 * sums[2 * j + 1];
    d[0] += y0 + s0 * t;
    d[1] += s0;
  }
  void at2(int j, double t, double& f, double& df) const {
    double d[4];
    all(t, d);
    f = d[j];
    df = d[j + 1];
  }
};

// Roots are padded to a whole number of the widest vectors.
constexpr int side = 8;

}  // namespace

// One root to settle: order J + 1 of y (f) goes from fa at a to fb at b, of
// the other sign (or zero at one end), order J + 2 (f') keeps one sign
// between and is da and db at the ends, order J + 3 (f'') ea and eb; bound:
// |f''| <= bound over the step.  The step's expansion: y0, s0, g0, e0.
// Results: where f = 0, order J there (value) and order J + 2 there
// (third, for J = 1: y''' at y''s root).
struct turning_solver::roots {
  std::vector<double> a, b, fa, fb, da, db, ea, eb, bound, y0, s0, g0, e0;
  std::vector<double> where, value, third;
  std::vector<double> s1, e1, bound3;  // a cut's step: y' and y''' at its end, the bound of |y'''|
  std::vector<std::uint32_t> step;  // the step the root belongs to
  std::vector<std::uint8_t> settled;
  std::size_t size = 0;
  void clear() { size = 0; }
  void add(std::uint32_t owner, double a_, double b_, double fa_, double fb_, double da_,
           double db_, double ea_, double eb_, double bound_, double y0_, double s0_, double g0_,
           double e0_) {
    if (size == a.size()) grow(2 * size + side);
    a[size] = a_, b[size] = b_, fa[size] = fa_, fb[size] = fb_, da[size] = da_, db[size] = db_;
    ea[size] = ea_, eb[size] = eb_, bound[size] = bound_;
    y0[size] = y0_, s0[size] = s0_, g0[size] = g0_, e0[size] = e0_;
    step[size] = owner;
    ++size;
  }
  void grow(std::size_t n) {
    for (auto* v : {&a, &b, &fa, &fb, &da, &db, &ea, &eb, &bound, &y0, &s0, &g0, &e0, &where, &value, &third,
                    &s1, &e1, &bound3}) {
      v->resize(n + side);
    }
    step.resize(n + side);
    settled.resize(n + side);
  }
  // The lanes past the last root repeat it, so that whole vectors run.
  void pad() {
    if (size == 0) return;
    const std::size_t last = size - 1;
    for (std::size_t i = size; i < (size + side - 1) / side * side; ++i) {
      for (auto* v : {&a, &b, &fa, &fb, &da, &db, &ea, &eb, &bound, &y0, &s0, &g0, &e0, &where}) (*v)[i] = (*v)[last];
    }
  }
};

namespace {

// One pass over the roots of order J + 1 in p, a vector of T at a time:
// from the quintic's start, or (Given) from p.where.  Each root settled is
// marked in p.settled with its results; for each other p.where holds where
// Newton's step landed, or its start where the step left the bracket.
template <typename T, int J, bool Given>
[[gnu::always_inline]] inline void newton_pass(const sdof_model& m, turning_solver::roots& p) {
  using vec = typename T::vec;
  using mask = typename T::mask;
  constexpr std::size_t W = T::width;
  const double h = m.h, rate = m.rate, w2 = m.omega * m.omega, two_sigma = 2.0 * m.sigma;
  const int top = ((m.mid_terms + 1) & ~1) - 2;
  constexpr int first = 2 * J;  // the table's first column: order J's
  const vec zero = T::broadcast(0.0), one = T::broadcast(1.0);
  for (std::size_t i = 0; i < p.size; i += W) {
    const vec a = T::load(&p.a[i]), b = T::load(&p.b[i]), fa = T::load(&p.fa[i]), fb = T::load(&p.fb[i]);
    const vec da = T::load(&p.da[i]), db = T::load(&p.db[i]), ea = T::load(&p.ea[i]), eb = T::load(&p.eb[i]);
    const vec y0 = T::load(&p.y0[i]), s0 = T::load(&p.s0[i]), g0 = T::load(&p.g0[i]), e0 = T::load(&p.e0[i]);
    const vec bound = T::load(&p.bound[i]);
    // The start (quintic_start): on u = (t - a) / span, the quintic
    // fa + ga u + k2 u^2 + ... + k5 u^5 through f, f' and f'' at the ends;
    // its root by four Newton's steps from the root of the quintic of the
    // inverse function t(f) (matching t, dt/df = 1 / f' and d2t/df2 =
    // -f'' / f'^3 at the ends), where f' has one sign at both ends and that
    // root lies inside, or else from the chord's; and the chord's root
    // where the quintic's is not found inside.  For y' over a step of
    // theta radians the quintic is within about theta^6 / 46080 of the
    // size of y', against theta^2 / 8 for the chord.
    const vec span = b - a;
    const vec chord = fa / (fa - fb);
    const vec ga = da * span, gb = db * span;
    const vec qa = ea * span * span, qb = eb * span * span;
    const vec range = fb - fa, ra = range / ga, rb = range / gb;
    const vec a2 = -qa * ra * ra * ra / range, b2 = -qb * rb * rb * rb / range;
    const vec i3 = 10.0 - 6.0 * ra - 4.0 * rb - 1.5 * a2 + 0.5 * b2;
    const vec i4 = -15.0 + 8.0 * ra + 7.0 * rb + 1.5 * a2 - b2;
    const vec i5 = 6.0 - 3.0 * ra - 3.0 * rb - 0.5 * a2 + 0.5 * b2;
    const vec inverse = chord * (ra + chord * (0.5 * a2 + chord * (i3 + chord * (i4 + chord * i5))));
    const mask one_sign = T::either(T::both(T::lt(zero, da), T::lt(zero, db)), T::both(T::lt(da, zero), T::lt(db, zero)));
    const mask inverse_inside = T::both(one_sign, T::both(T::lt(zero, inverse), T::lt(inverse, one)));
    // Where f' changes sign within (f having one extreme inside, and one
    // root), Newton's steps start from the end on the root's side: the
    // start, if f' there drives f towards 0, or else the end.
    const mask towards = T::either(T::both(T::lt(zero, fa), T::lt(da, zero)), T::both(T::lt(fa, zero), T::lt(zero, da)));
    vec w = T::select(inverse_inside, inverse, T::select(one_sign, chord, T::select(towards, zero, one)));
    const vec k2 = 0.5 * qa;
    const vec k3 = -10.0 * fa - 6.0 * ga - 1.5 * qa + 0.5 * qb - 4.0 * gb + 10.0 * fb;
    const vec k4 = 15.0 * fa + 8.0 * ga + 1.5 * qa - qb + 7.0 * gb - 15.0 * fb;
    const vec k5 = -6.0 * fa - 3.0 * ga - 0.5 * qa + 0.5 * qb - 3.0 * gb + 6.0 * fb;
    mask live = T::all();
    for (int it = 0; it < 4; ++it) {
      const vec v = fa + w * (ga + w * (k2 + w * (k3 + w * (k4 + w * k5))));
      const vec dv = ga + w * (2.0 * k2 + w * (3.0 * k3 + w * (4.0 * k4 + w * (5.0 * k5))));
      live = T::both(live, T::ne(dv, zero));
      w = T::select(live, w - v / dv, w);
    }
    const vec u = T::select(T::both(T::lt(zero, w), T::lt(w, one)), w, chord);
    const mask zero_a = T::eq(fa, zero), zero_b = T::eq(fb, zero);
    const vec inner = Given ? T::load(&p.where[i]) : a + span * u;
    const vec t = T::select(zero_a, a, T::select(zero_b, b, inner));
    // The expansion at t: orders J to J + 2 (sdof_model::mid_sums, lane by
    // lane), and order J + 3 from the equation of y'' for J = 1.
    const vec x = 2.0 * t * rate - 1.0, x2 = x * x;
    vec even[6], odd[6];
    for (int c = 0; c < 6; ++c) {
      even[c] = T::broadcast(m.mid[top][first + c]);
      odd[c] = T::broadcast(m.mid[top + 1][first + c]);
    }
    for (int k = top - 2; k >= 0; k -= 2) {
      for (int c = 0; c < 6; ++c) {
        even[c] = even[c] * x2 + T::broadcast(m.mid[k][first + c]);
        odd[c] = odd[c] * x2 + T::broadcast(m.mid[k + 1][first + c]);
      }
    }
    vec d[4];
    for (int o = 0; o < 3; ++o) {
      d[o] = g0 * (even[2 * o] + x * odd[2 * o]) + e0 * (even[2 * o + 1] + x * odd[2 * o + 1]);
    }
    // d[o] is order J + o.
    if constexpr (J == 0) {
      d[0] = d[0] + (y0 + s0 * t);
      d[1] = d[1] + s0;
    } else {
      d[0] = d[0] + s0;
      d[3] = -two_sigma * d[2] - w2 * d[1];
    }
    // Newton's step d = -f / f'.  The root lies at t + d + r and order J
    // at it is order J at t plus f d / 2 plus E, where bound |d| <= |f'| / 4
    // gives |r| <= |d| and |E| <= 3.4 bound |d|^3: the step is taken where
    // that is below 2^-53 of some of the sizes of order J's terms (below
    // its rounding) and lands inside the bracket.
    const mask at_end = T::either(zero_a, zero_b);
    const vec newton = T::select(at_end, zero, -d[1] / d[2]);
    const vec off = T::abs(newton);
    const vec size = J == 0 ? T::abs(y0) + T::abs(s0) * h + T::abs(g0) * h * h
                            : T::abs(s0) + T::abs(g0) * h + T::abs(e0) * h * h;
    const vec landed = t + newton;
    const mask inside = T::both(T::le(a, landed), T::le(landed, b));
    const mask small = T::both(T::le(bound * off, 0.25 * T::abs(d[2])),
                               T::le(3.4 * bound * off * off * off, 0x1p-53 * size));
    const mask ok = T::either(at_end, T::both(small, inside));
    T::store(&p.where[i], T::select(T::either(ok, inside), landed, t));
    // At the step's start, order J is known exactly (y0 or s0): the
    // expansion's sum there only comes within its rounding.
    T::store(&p.value[i], T::select(T::eq(landed, zero), J == 0 ? y0 : s0, d[0] + 0.5 * d[1] * newton));
    if constexpr (J == 1) T::store(&p.third[i], d[2] + d[3] * newton);
    const unsigned long settled = T::bits(ok);
    for (std::size_t l = 0; l < W; ++l) p.settled[i + l] = static_cast<std::uint8_t>((settled >> l) & 1);
  }
}

// The passes of one instruction set: order J + 1's roots, from the
// quintic's start or from p.where.
template <typename T>
[[gnu::always_inline]] inline void passes(const sdof_model& m, turning_solver::roots& p, int j, bool given) {
  if (j == 0) {
    if (given) newton_pass<T, 0, true>(m, p); else newton_pass<T, 0, false>(m, p);
  } else {
    if (given) newton_pass<T, 1, true>(m, p); else newton_pass<T, 1, false>(m, p);
  }
}

void portable_passes(const sdof_model& m, turning_solver::roots& p, int j, bool given) {
  passes<scalar_lanes>(m, p, j, given);
}

#if ONDREL_HAVE_X86_LANES
__attribute__((target("avx2"), flatten)) void avx2_passes(const sdof_model& m, turning_solver::roots& p,
                                                          int j, bool given) {
  passes<avx2_traits>(m, p, j, given);
}
__attribute__((target("avx512f"), flatten)) void avx512_passes(const sdof_model& m, turning_solver::roots& p,
                                                               int j, bool given) {
  passes<avx512_traits>(m, p, j, given);
}
#endif

}  // namespace

std::vector<turning_copy> turning_copies() {
  return runnable_copies<turning_solver::pass>(ONDREL_X86_COPY(avx512_passes), ONDREL_X86_COPY(avx2_passes),
                                               portable_passes);
}

namespace {

// The fastest copy this processor runs, or the one named in
// turning_solver::use_copy (the tests).
turning_solver::pass chosen_pass() {
  static const turning_solver::pass first = turning_copies().front().run;
  return first;
}

// The roots of order J + 1 in p: a pass from the quintic's start, a second
// one, from where the first's Newton's steps landed, over the roots it did
// not settle (gathered in `again`, its `step` the root's place in p), and
// Newton's steps to the rounding for what is left.  The quintic's start is
// near enough for one pass wherever the step's cubic term is small; near
// the highest natural frequencies and beside the root of y'' (where f' is
// 0 at an end) the second takes the root to the rounding.
template <int J>
void settle_roots(const sdof_model& m, turning_solver::roots& p, turning_solver::roots& again,
                  turning_solver::pass pass) {
  pass(m, p, J, false);
  again.clear();
  for (std::size_t i = 0; i < p.size; ++i) {
    if (p.settled[i]) continue;
    again.add(static_cast<std::uint32_t>(i), p.a[i], p.b[i], p.fa[i], p.fb[i], p.da[i], p.db[i], p.ea[i],
              p.eb[i], p.bound[i], p.y0[i], p.s0[i], p.g0[i], p.e0[i]);
    again.where[again.size - 1] = p.where[i];
  }
  again.pad();
  pass(m, again, J, true);
  for (std::size_t k = 0; k < again.size; ++k) {
    const std::size_t i = again.step[k];
    double t = again.where[k];
    if (again.settled[k]) {
      p.where[i] = t;
      p.value[i] = again.value[k];
      if constexpr (J == 1) p.third[i] = again.third[k];
      continue;
    }
    const step_expansion y{m, p.y0[i], p.s0[i], p.g0[i], p.e0[i]};
    t = bracketed_newton(y, J + 1, p.a[i], p.b[i], p.fa[i], t);
    double d[4];
    y.all(t, d);
    p.where[i] = t;
    p.value[i] = t == 0.0 ? (J == 0 ? p.y0[i] : p.s0[i]) : d[J];
    if constexpr (J == 1) p.third[i] = d[3];
  }
}

}  // namespace

turning_solver::turning_solver()
    : pass_(chosen_pass()),
      turning_(std::make_unique<roots>()),
      cuts_(std::make_unique<roots>()),
      again_(std::make_unique<roots>()) {}

void turning_solver::use_copy(const char* name) {
  for (const turning_copy& c : turning_copies()) {
    if (std::strcmp(c.name, name) == 0) pass_ = c.run;
  }
}
turning_solver::~turning_solver() = default;

void turning_solver::begin(const sdof_model& m) {
  if (m.mid_terms == 0) throw std::logic_error("turning points of a system not prepared for them");
  model_ = &m;
  size_ = 0;
  turning_->clear();
  cuts_->clear();
  // Bounds over a step of |y''| and |y'''| are their larger end, the later
  // one grown by exp(sigma h), over cos(omega_d h / 2) (free damped
  // sinusoids, bounded as in `reach`).
  over_cos_ = 8.0 * m.reach / (m.h * m.h);
}

void turning_solver::add(double z0, double v0, double a0, double a1, double s0, double s1,
                         double g0, double g1) {
  const sdof_model& m = *model_;
  if (size_ == counts_.size()) {
    counts_.resize(2 * size_ + 16);
    values_.resize(2 * counts_.size());
  }
  const auto owner = static_cast<std::uint32_t>(size_);
  counts_[size_++] = 0;
  // y''' at both ends: (y'', y''') at the end is the free map (A) of the
  // pair at the start.
  const double e0 = m.c3z * z0 + m.c3v * v0 + m.c3x * a0 + m.c3d * (a1 - a0);
  const double e1 = m.A[1][0] * g0 + m.A[1][1] * e0;
  const double y0 = m.response(z0, v0);
  const double bound3 = std::max(std::fabs(e0), m.growth * std::fabs(e1)) * over_cos_;
  if ((s0 >= 0.0) != (s1 >= 0.0)) {
    // y' changes class once over the step: it is monotonic, or y'' changes
    // sign inside and y' has one extreme, beyond which it cannot come back
    // (an extreme of the class y' leaves, past both ends, or of the class
    // it ends in, beyond its end value).  Its one root in (0, h).
    turning_->add(owner, 0.0, m.h, s0, s1, g0, g1, e0, e1, bound3, y0, s0, g0, e0);
  } else if ((g0 < 0.0 && g1 > 0.0) || (g0 > 0.0 && g1 < 0.0)) {
    // y' ends in the class it started in, and y'' changes sign inside: the
    // root of y'' first, where y' has its extreme within the step (none or
    // two turning points, as that extreme is in the other class or not);
    // y'''' = -2 sigma y''' - omega^2 y'' is bounded by the bounds of y'''
    // and y''.
    const double w2 = m.omega * m.omega, two_sigma = 2.0 * m.sigma;
    const double bound2 = std::max(std::fabs(g0), m.growth * std::fabs(g1)) * over_cos_;
    roots& k = *cuts_;
    k.add(owner, 0.0, m.h, g0, g1, e0, e1, -two_sigma * e0 - w2 * g0, -two_sigma * e1 - w2 * g1,
          two_sigma * bound3 + w2 * bound2, y0, s0, g0, e0);
    k.s1[k.size - 1] = s1;
    k.e1[k.size - 1] = e1;
    k.bound3[k.size - 1] = bound3;
  }
}

void turning_solver::solve() {
  const sdof_model& m = *model_;
  cuts_->pad();
  settle_roots<1>(m, *cuts_, *again_, pass_);
  // y' is monotonic on each side of the root of y'': each side searched
  // apart, the earlier first.
  const roots& k = *cuts_;
  for (std::size_t c = 0; c < k.size; ++c) {
    const double cuts[3] = {0.0, k.where[c], m.h}, slopes[3] = {k.s0[c], k.value[c], k.s1[c]};
    const double curves[3] = {k.fa[c], 0.0, k.fb[c]}, thirds[3] = {k.e0[c], k.third[c], k.e1[c]};
    for (int i = 0; i < 2; ++i) {
      if ((slopes[i] >= 0.0) == (slopes[i + 1] >= 0.0)) continue;
      turning_->add(k.step[c], cuts[i], cuts[i + 1], slopes[i], slopes[i + 1], curves[i], curves[i + 1],
                    thirds[i], thirds[i + 1], k.bound3[c], k.y0[c], k.s0[c], k.g0[c], k.e0[c]);
    }
  }
  turning_->pad();
  settle_roots<0>(m, *turning_, *again_, pass_);
  // Each step's turning points in time order: the roots were added step by
  // step, and within a split step the earlier side first.
  for (std::size_t r = 0; r < turning_->size; ++r) {
    const std::uint32_t owner = turning_->step[r];
    values_[2 * owner + counts_[owner]++] = turning_->value[r];
  }
}

int sdof_model::turning_points(double z0, double v0, double a0, double a1, double s0, double s1,
                               double g0, double g1, double values[2]) const {
  thread_local turning_solver solver;
  solver.begin(*this);
  solver.add(z0, v0, a0, a1, s0, s1, g0, g1);
  solver.solve();
  const int k = solver.count(0);
  for (int j = 0; j < k; ++j) values[j] = solver.values(0)[j];
  return k;
}

}  // namespace ondrel::tools
