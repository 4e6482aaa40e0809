#include "tools/analysis/fds_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "tools/analysis/lane_copies.h"
#include "tools/analysis/lane_vectors.h"
#include "tools/analysis/workers.h"

namespace ondrel::tools {
namespace {

// One system's counting: the reversals to rainflow, the cycles to Miner.
struct counting {
  rainflow_counter rainflow;
  miner_sum sums;
  double cycles = 0.0;
  explicit counting(const std::vector<double>& slopes) : sums(slopes) {}
  void add(double y) {
    rainflow.add(y, [this](double range, double, double n) {
      sums.add(range, n);
      cycles += n;
    });
  }
  void finish(double y_last) {
    add(y_last);
    rainflow.finish([this](double range, double, double n) {
      sums.add(range, n);
      cycles += n;
    });
  }
};

}  // namespace

double fds_engine::highest_fn(double sample_rate) { return sample_rate / (2.0 * std::numbers::pi); }

struct fds_engine_lanes {
  static constexpr std::size_t W = fds_engine::width;
  double a00[W], a01[W], a10[W], a11[W], b0z[W], b0v[W], b1z[W], b1v[W];
  double c1z[W], c1v[W], c1x[W], c2z[W], c2v[W], c2x[W], c2d[W];
  // sdof_model::growth, and h / cos(omega_d h / 2) with a margin of 1e-9
  // for the roundings: M h = the bound of |y''| times the step.
  double growth[W], span[W];
  double x = 0.0;  // the last input
};

// The lanes' states over a run of samples: row j holds z, v, y' and y''
// (less the rise term) after j steps of the run, row 0 its start; bit l of
// mask[j] is set where lane l's step j may hold a turning point.  A run is short enough
// for its rows to stay in the first-level cache.
struct fds_engine_rows {
  static constexpr std::size_t W = fds_engine::width, run = 1024;
  double z[run + 1][W] = {}, v[run + 1][W] = {}, s[run + 1][W] = {}, p[run + 1][W] = {};
  std::uint32_t mask[run] = {};
};

struct fds_engine::group {
  static constexpr std::size_t W = fds_engine::width;
  std::vector<sdof_model> models;  // W of them, spare lanes copies of the last
  std::size_t count = 0;           // lanes that hold a system
  std::vector<std::size_t> index;  // each lane's place among the natural frequencies
  std::vector<counting> counts;
  fds_engine_lanes lanes;
  fds_engine_rows rows;
  turning_solver solver;
  void (*steps_of)(const fds_engine_lanes&, const double*, std::size_t, fds_engine_rows&);
  std::uint16_t steps[W][fds_engine_rows::run];  // each lane's flagged steps within a run
  std::uint64_t lane_bits[W][fds_engine_rows::run / 64];  // and its flags as bits
  void run(const double* x, std::size_t n);
};

namespace {

// The steps of the W lanes over n samples of `input` (n at most a run),
// from the state in row 0: every row and mask of `r`.  A vector of T's
// lanes at a time over all the samples (its state and numbers all a step
// touches), each lane's arithmetic the scalar's: multiplies and adds in
// sdof_model's order, no fused operations, so every copy gives the same
// bits.
template <typename T>
[[gnu::always_inline]] inline void step_lanes(const fds_engine_lanes& g, const double* input,
                                              std::size_t n, fds_engine_rows& r) {
  using vec = typename T::vec;
  constexpr std::size_t W = fds_engine::width, V = T::width;
  for (std::size_t j = 0; j < n; ++j) r.mask[j] = 0;
  for (std::size_t o = 0; o < W; o += V) {
    const vec a00 = T::load(g.a00 + o), a01 = T::load(g.a01 + o), a10 = T::load(g.a10 + o);
    const vec a11 = T::load(g.a11 + o), b0z = T::load(g.b0z + o), b0v = T::load(g.b0v + o);
    const vec b1z = T::load(g.b1z + o), b1v = T::load(g.b1v + o);
    const vec c1z = T::load(g.c1z + o), c1v = T::load(g.c1v + o), c1x = T::load(g.c1x + o);
    const vec c2z = T::load(g.c2z + o), c2v = T::load(g.c2v + o), c2x = T::load(g.c2x + o);
    const vec c2d = T::load(g.c2d + o), growth = T::load(g.growth + o), span = T::load(g.span + o);
    const vec zero = T::broadcast(0.0);
    vec z = T::load(r.z[0] + o), v = T::load(r.v[0] + o), s = T::load(r.s[0] + o), p = T::load(r.p[0] + o);
    double x0 = g.x;
    for (std::size_t j = 0; j < n; ++j) {
      const double x1 = input[j];
      const vec x0v = T::broadcast(x0), x1v = T::broadcast(x1), rise = T::broadcast(x1 - x0);
      const vec zn = a00 * z + a01 * v + b0z * x0v + b1z * x1v;
      const vec vn = a10 * z + a11 * v + b0v * x0v + b1v * x1v;
      const vec sn = c1z * zn + c1v * vn + c1x * x1v;
      const vec pn = c2z * zn + c2v * vn + c2x * x1v;
      const vec t = c2d * rise, g0 = p + t, g1 = pn + t;
      // A step turns where y' changes class (>= 0 or not) between its
      // ends.  With the class the same at both ends it may turn twice only
      // where y'' changes sign inside, and first towards the other class
      // (y' >= 0 falling first: g0 < 0 < g1), and only where y' can get
      // there: |y''| <= M = max(|g0|, growth |g1|) / cos(omega_d h / 2)
      // over the step (y'' a free damped sinusoid, as for the peaks'
      // bound), so y' stays within M t of s0 and M (h - t) of s1, and
      // keeps the sign of both while (|s0| + |s1|) / 2 > M h / 2.
      const unsigned long down = T::less(s, zero), down_next = T::less(sn, zero);
      const unsigned long change = down ^ down_next;
      const unsigned long dips = (~down & T::less(g0, zero) & T::less(zero, g1)) |
                                 (down & T::less(zero, g0) & T::less(g1, zero));
      const vec most = T::max(T::abs(g0), growth * T::abs(g1)) * span;
      const unsigned long far = T::less(most, T::abs(s) + T::abs(sn));
      r.mask[j] |= static_cast<std::uint32_t>((change | (dips & ~far)) << o);
      T::store(r.z[j + 1] + o, zn);
      T::store(r.v[j + 1] + o, vn);
      T::store(r.s[j + 1] + o, sn);
      T::store(r.p[j + 1] + o, pn);
      z = zn, v = vn, s = sn, p = pn, x0 = x1;
    }
  }
}

using step_copy = void (*)(const fds_engine_lanes&, const double*, std::size_t, fds_engine_rows&);

void portable_steps(const fds_engine_lanes& g, const double* input, std::size_t n, fds_engine_rows& r) {
  step_lanes<scalar_lanes>(g, input, n, r);
}

#if ONDREL_HAVE_X86_LANES
__attribute__((target("avx2"), flatten)) void avx2_steps(const fds_engine_lanes& g, const double* input,
                                                         std::size_t n, fds_engine_rows& r) {
  step_lanes<avx2_traits>(g, input, n, r);
}
__attribute__((target("avx512f"), flatten)) void avx512_steps(const fds_engine_lanes& g, const double* input,
                                                              std::size_t n, fds_engine_rows& r) {
  step_lanes<avx512_traits>(g, input, n, r);
}
#endif

// The copies this processor runs, the fastest first, named as the turning
// solver's (turning_copies).
std::vector<vector_copy<step_copy>> step_copies() {
  return runnable_copies<step_copy>(ONDREL_X86_COPY(avx512_steps), ONDREL_X86_COPY(avx2_steps), portable_steps);
}

}  // namespace

void fds_engine::group::run(const double* input, std::size_t n) {
  fds_engine_lanes& g = lanes;
  for (std::size_t at = 0; at < n; at += fds_engine_rows::run) {
    const std::size_t len = std::min(fds_engine_rows::run, n - at);
    const double* x = input + at;
    const double before = g.x;
    steps_of(g, x, len, rows);
    g.x = x[len - 1];
    // Each lane's flags over the run as the bits of 64-sample words (a
    // loop across the lanes, which the compiler runs as vectors), then its
    // flagged steps' places, then their turning points solved together and
    // counted in order.
    const std::size_t words = (len + 63) / 64;
    for (std::size_t q = 0; q < words; ++q) {
      std::uint64_t bits[W] = {};
      const std::size_t end = std::min<std::size_t>(64, len - 64 * q);
      for (std::size_t j = 0; j < end; ++j) {
        const std::uint32_t m = rows.mask[64 * q + j];
        for (std::size_t l = 0; l < W; ++l) bits[l] |= static_cast<std::uint64_t>((m >> l) & 1u) << j;
      }
      for (std::size_t l = 0; l < W; ++l) lane_bits[l][q] = bits[l];
    }
    for (std::size_t l = 0; l < count; ++l) {
      std::size_t flagged = 0;
      for (std::size_t q = 0; q < words; ++q) {
        for (std::uint64_t b = lane_bits[l][q]; b != 0; b &= b - 1) {
          steps[l][flagged++] = static_cast<std::uint16_t>(64 * q + static_cast<std::size_t>(std::countr_zero(b)));
        }
      }
      if (flagged == 0) continue;
      solver.begin(models[l]);
      for (std::size_t k = 0; k < flagged; ++k) {
        const std::size_t j = steps[l][k];
        const double x0 = j == 0 ? before : x[j - 1], x1 = x[j];
        const double t = g.c2d[l] * (x1 - x0);
        solver.add(rows.z[j][l], rows.v[j][l], x0, x1, rows.s[j][l], rows.s[j + 1][l], rows.p[j][l] + t,
                   rows.p[j + 1][l] + t);
      }
      solver.solve();
      for (std::size_t k = 0; k < solver.size(); ++k) {
        for (int q = 0; q < solver.count(k); ++q) counts[l].add(solver.values(k)[q]);
      }
    }
    std::memcpy(rows.z[0], rows.z[len], sizeof rows.z[0]);
    std::memcpy(rows.v[0], rows.v[len], sizeof rows.v[0]);
    std::memcpy(rows.s[0], rows.s[len], sizeof rows.s[0]);
    std::memcpy(rows.p[0], rows.p[len], sizeof rows.p[0]);
  }
}

fds_engine::fds_engine(std::vector<double> fns, double damping_ratio, double sample_rate,
                       srs_kind kind, unit_system units, std::vector<double> slopes,
                       unsigned threads)
    : buffer_(block), threads_(threads) {
  if (fns.empty()) throw std::invalid_argument("no natural frequency");
  for (const double fn : fns) {
    if (!(fn > 0.0) || !(fn <= highest_fn(sample_rate))) {
      throw std::invalid_argument("a natural frequency outside (0, sample rate / 2 pi]");
    }
  }
  for (const double b : slopes) {
    if (!(b > 0.0)) throw std::invalid_argument("a slope not above 0");
  }
  systems_ = fns.size();
  // Group g takes systems g, g + G, g + 2G, ... (G groups): each group
  // holds low and high natural frequencies alike, so that the workers'
  // shares of turning points (about 2 a cycle of each system) are near
  // equal; cut in runs, the highest group would hold half of them.  And
  // the groups are as many as a multiple of the workers (spare lanes cost
  // only the vector step), so that each worker takes as many: 7 groups on
  // 2 workers would leave one running 4 while the other runs 3.
  std::size_t count = (fns.size() + width - 1) / width;
  if (threads_ > 1) count = std::min(fns.size(), (count + threads_ - 1) / threads_ * threads_);
  for (std::size_t gi = 0; gi < count; ++gi) {
    auto g = std::make_unique<group>();
    g->steps_of = step_copies().front().run;
    for (std::size_t i = gi; i < fns.size(); i += count) g->index.push_back(i);
    g->count = g->index.size();
    for (std::size_t l = 0; l < width; ++l) {
      const double fn = fns[g->index[std::min(l, g->count - 1)]];
      g->models.emplace_back(fn, damping_ratio, sample_rate, kind, units);
      g->models.back().prepare_turning_points();
      const sdof_model& m = g->models.back();
      if (!m.one_piece) throw std::invalid_argument("a natural frequency above sample rate / 2 pi");
      g->lanes.a00[l] = m.A[0][0];
      g->lanes.a01[l] = m.A[0][1];
      g->lanes.a10[l] = m.A[1][0];
      g->lanes.a11[l] = m.A[1][1];
      g->lanes.b0z[l] = m.B0[0];
      g->lanes.b0v[l] = m.B0[1];
      g->lanes.b1z[l] = m.B1[0];
      g->lanes.b1v[l] = m.B1[1];
      g->lanes.c1z[l] = m.c1z;
      g->lanes.c1v[l] = m.c1v;
      g->lanes.c1x[l] = m.c1x;
      g->lanes.c2z[l] = m.c2z;
      g->lanes.c2v[l] = m.c2v;
      g->lanes.c2x[l] = m.c2x;
      g->lanes.c2d[l] = m.c2d;
      g->lanes.growth[l] = m.growth;
      g->lanes.span[l] = m.h / std::cos(0.5 * m.omega_d * m.h) * (1.0 + 1e-9);
    }
    for (std::size_t l = 0; l < g->count; ++l) {
      g->counts.emplace_back(slopes);
      g->counts.back().add(0.0);  // the response at rest starts the record
    }
    groups_.push_back(std::move(g));
  }
}

fds_engine::~fds_engine() = default;

void fds_engine::use_copy(const char* name) {
  for (const vector_copy<step_copy>& c : step_copies()) {
    if (std::strcmp(c.name, name) != 0) continue;
    for (auto& g : groups_) {
      g->steps_of = c.run;
      g->solver.use_copy(name);
    }
  }
}

void fds_engine::run(const double* x, std::size_t count) {
  share_out(groups_.size(), threads_, [] { return 0; },
            [&](int, std::size_t i) { groups_[groups_.size() - 1 - i]->run(x, count); });
}

void fds_engine::rescale(int by) {
  exponent_ += by;
  for (std::size_t i = 0; i < filled_; ++i) buffer_[i] = std::ldexp(buffer_[i], -by);
  for (auto& g : groups_) {
    for (std::size_t l = 0; l < width; ++l) {
      for (double* v : {&g->rows.z[0][l], &g->rows.v[0][l], &g->rows.s[0][l], &g->rows.p[0][l]}) {
        *v = std::ldexp(*v, -by);
      }
    }
    g->lanes.x = std::ldexp(g->lanes.x, -by);
    for (counting& c : g->counts) {
      c.rainflow.rescale(by);
      c.sums.rescale(by);
    }
  }
}

void fds_engine::feed(const double* x, std::size_t n) {
  const int want = scale_exponent(x, n, exponent_, seen_nonzero_);
  if (want != exponent_) rescale(want - exponent_);
  feed_blocks(x, n, exponent_, block, buffer_, filled_, scaled_,
              [this](const double* samples, std::size_t count) { run(samples, count); });
}

std::vector<fds_engine::point> fds_engine::finish() {
  if (filled_ > 0) run(buffer_.data(), filled_);
  filled_ = 0;
  std::vector<std::unique_ptr<point>> placed(systems_);
  for (auto& g : groups_) {
    for (std::size_t l = 0; l < g->count; ++l) {
      const sdof_model& m = g->models[l];
      counting& c = g->counts[l];
      c.finish(m.response(g->rows.z[0][l], g->rows.v[0][l]));
      placed[g->index[l]] = std::make_unique<point>(point{m.fn, c.sums, c.cycles, m.scale, exponent_});
    }
  }
  std::vector<point> out;
  for (auto& p : placed) out.push_back(std::move(*p));
  return out;
}

fds_engine::point fds_reference(const sdof_model& system, const std::vector<double>& slopes,
                                const std::vector<double>& input) {
  sdof_model m = system;
  m.prepare_turning_points();
  counting c(slopes);
  c.add(0.0);
  double z = 0, v = 0, x = 0, s = 0, p = 0;
  for (const double x1 : input) {
    double z1, v1;
    m.step(z, v, x, x1, z1, v1);
    const double s1 = m.slope_of(z1, v1, x1), p1 = m.curvature(z1, v1, x1);
    const double t = m.c2d * (x1 - x), g0 = p + t, g1 = p1 + t;
    const bool up = s >= 0.0;
    const bool dips = up ? (g0 < 0.0 && g1 > 0.0) : (g0 > 0.0 && g1 < 0.0);
    const double a0 = std::fabs(g0), a1 = m.growth * std::fabs(g1);
    const double most = (a0 > a1 ? a0 : a1) * (m.h / std::cos(0.5 * m.omega_d * m.h) * (1.0 + 1e-9));
    if (up != (s1 >= 0.0) || (dips && std::fabs(s) + std::fabs(s1) <= most)) {
      double values[2];
      const int k = m.turning_points(z, v, x, x1, s, s1, g0, g1, values);
      for (int j = 0; j < k; ++j) c.add(values[j]);
    }
    z = z1;
    v = v1;
    s = s1;
    p = p1;
    x = x1;
  }
  c.finish(m.response(z, v));
  return {m.fn, c.sums, c.cycles, m.scale};
}

}  // namespace ondrel::tools
