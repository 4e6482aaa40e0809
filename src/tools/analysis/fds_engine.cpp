#include "tools/analysis/fds_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>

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
// (less the rise term) after j steps of the run, row 0 its start; flag[j][l]
// 1 where lane l's step j may hold a turning point, 0 elsewhere.  A run is short enough
// for its rows to stay in the first-level cache.
struct fds_engine_rows {
  static constexpr std::size_t W = fds_engine::width, run = 1024;
  double z[run + 1][W] = {}, v[run + 1][W] = {}, s[run + 1][W] = {}, p[run + 1][W] = {};
  std::uint64_t flag[run][W] = {};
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
  std::uint16_t steps[W][fds_engine_rows::run];  // each lane's flagged steps within a run
  void run(const double* x, std::size_t n);
};

// The steps of the W lanes over n samples of `input` (n at most a run),
// from the state in row 0: every row and flag of `r`.  Branch-free so that
// the lanes run as vectors; built for AVX-512 and AVX2 beside the portable
// copy where GCC can choose at start (each lane's arithmetic is the same in
// every copy: multiplies and adds in the scalar order, no fused
// operations).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void step_lanes(fds_engine_lanes& g, const double* input, std::size_t n, fds_engine_rows& r) {
  constexpr std::size_t W = fds_engine::width;
  for (std::size_t j = 0; j < n; ++j) {
    const double x0 = j == 0 ? g.x : input[j - 1], x1 = input[j];
    const double rise = x1 - x0;
    const double *z = r.z[j], *v = r.v[j], *s = r.s[j], *p = r.p[j];
    double* __restrict zn = r.z[j + 1];
    double* __restrict vn = r.v[j + 1];
    double* __restrict sn = r.s[j + 1];
    double* __restrict pn = r.p[j + 1];
    std::uint64_t* __restrict flag = r.flag[j];
    for (std::size_t l = 0; l < W; ++l) {
      // In sdof_model::step's, slope_of's and curvature()'s order.
      zn[l] = g.a00[l] * z[l] + g.a01[l] * v[l] + g.b0z[l] * x0 + g.b1z[l] * x1;
      vn[l] = g.a10[l] * z[l] + g.a11[l] * v[l] + g.b0v[l] * x0 + g.b1v[l] * x1;
      sn[l] = g.c1z[l] * zn[l] + g.c1v[l] * vn[l] + g.c1x[l] * x1;
      pn[l] = g.c2z[l] * zn[l] + g.c2v[l] * vn[l] + g.c2x[l] * x1;
      const double t = g.c2d[l] * rise, g0 = p[l] + t, g1 = pn[l] + t;
      // A step turns where y' changes class (>= 0 or not) between its
      // ends.  With the class the same at both ends it may turn twice only
      // where y'' changes sign inside, and first towards the other class
      // (y' >= 0 falling first: g0 < 0 < g1), and only where y' can get
      // there: |y''| <= M = max(|g0|, growth |g1|) / cos(omega_d h / 2)
      // over the step (y'' a free damped sinusoid, as for the peaks'
      // bound), so y' stays within M t of s0 and M (h - t) of s1, and
      // keeps the sign of both while (|s0| + |s1|) / 2 > M h / 2.
      const bool up = s[l] >= 0.0;
      const bool change = up != (sn[l] >= 0.0);
      const bool dips = (up & (g0 < 0.0) & (g1 > 0.0)) | (!up & (g0 > 0.0) & (g1 < 0.0));
      const double a0 = std::fabs(g0), a1 = g.growth[l] * std::fabs(g1);
      const double most = (a0 > a1 ? a0 : a1) * g.span[l];
      const bool reach = std::fabs(s[l]) + std::fabs(sn[l]) <= most;
      flag[l] = static_cast<std::uint64_t>(change | (dips & reach));
    }
  }
}

void fds_engine::group::run(const double* input, std::size_t n) {
  fds_engine_lanes& g = lanes;
  for (std::size_t at = 0; at < n; at += fds_engine_rows::run) {
    const std::size_t len = std::min(fds_engine_rows::run, n - at);
    const double* x = input + at;
    const double before = g.x;
    step_lanes(g, x, len, rows);
    g.x = x[len - 1];
    // Each lane's flagged steps, then their turning points solved together
    // and counted in order.
    for (std::size_t l = 0; l < count; ++l) {
      // The flagged steps' places, gathered without a branch.
      std::size_t flagged = 0;
      for (std::size_t j = 0; j < len; ++j) {
        steps[l][flagged] = static_cast<std::uint16_t>(j);
        flagged += rows.flag[j][l];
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
    for (std::size_t i = gi; i < fns.size(); i += count) g->index.push_back(i);
    g->count = g->index.size();
    for (std::size_t l = 0; l < width; ++l) {
      const double fn = fns[g->index[std::min(l, g->count - 1)]];
      g->models.emplace_back(fn, damping_ratio, sample_rate, kind, units);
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

void fds_engine::run(const double* x, std::size_t count) {
  share_out(groups_.size(), threads_, [] { return 0; },
            [&](int, std::size_t i) { groups_[groups_.size() - 1 - i]->run(x, count); });
}

void fds_engine::feed(const double* x, std::size_t n) {
  while (n > 0) {
    if (filled_ == 0 && n >= block) {
      const std::size_t take = n - n % block;
      run(x, take);
      x += take;
      n -= take;
      continue;
    }
    const std::size_t take = std::min(n, block - filled_);
    std::memcpy(buffer_.data() + filled_, x, take * sizeof(double));
    filled_ += take;
    x += take;
    n -= take;
    if (filled_ == block) {
      run(buffer_.data(), filled_);
      filled_ = 0;
    }
  }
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
      placed[g->index[l]] = std::make_unique<point>(point{m.fn, c.sums, c.cycles, m.scale});
    }
  }
  std::vector<point> out;
  for (auto& p : placed) out.push_back(std::move(*p));
  return out;
}

fds_engine::point fds_reference(const sdof_model& m, const std::vector<double>& slopes,
                                const std::vector<double>& input) {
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
