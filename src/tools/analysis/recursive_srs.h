// The recursive method's engine: a base-excited single-degree-of-freedom
// system for each natural frequency, driven by a base acceleration taken as
// straight lines between its samples, and the peaks of its continuous
// response, not only of the response's samples.
//
//  - Each system carries its whole state, the relative displacement z and
//    velocity v, from sample to sample by the exact one-step map of the
//    straight-line input (sdof_model::A, B0, B1), its coefficients summed
//    from the series of the motion, so that they keep their digits at any
//    natural frequency the doubles can express, from a millionth of a
//    hertz to past the sample rate.
//  - Between two samples the response's second derivative is a free damped
//    sinusoid, so its size over the interval is bounded by its values at the
//    two ends (sdof_model::reach); the response leaves the straight line
//    between its samples by at most that size times h^2 / 8.  An interval
//    whose samples and bound cannot pass the peaks so far is proven not to
//    hold a new peak; every other one is solved exactly (interval_extremes:
//    the turning points of the response, to the last bits).
//  - The history is zero one step before its first sample and one step
//    after its last, joined to them by straight lines: the system rests
//    until one step before the first sample.  Primary peaks are those from
//    that rest to the last sample (the opening ramp included); residual
//    peaks those from the last sample on: the closing ramp, solved exactly,
//    then the free vibration in closed form, for all time after.
//
// The history can be given in pieces (feed), and the spectrum is the same,
// to the bit, as for the whole history at once: each system's state runs on
// from sample to sample whatever the pieces and the blocks they are run in.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "tools/analysis/lane_copies.h"
#include "tools/analysis/srs.h"

namespace ondrel::tools {

// The model of one system, for a step of 1 / sample_rate.
struct sdof_model {
  double fn = 0, zeta = 0, h = 0, rate = 0;        // Hz, damping ratio, step (s), 1 / h
  double omega = 0, sigma = 0, omega_d = 0;        // rad/s
  double cz = 0, cv = 0;                           // y = cz z + cv v (z relative displacement, G s^2)
  double scale = 1;                                // the kind's unit per value of y
  // The state over one step, the input going from x0 to x1:
  // z1 = A00 z + A01 v + B0[0] x0 + B1[0] x1, v1 likewise, summed in that
  // order (step()).
  double A[2][2] = {}, B0[2] = {}, B1[2] = {};
  // The second derivative of y within a step: c2z z + c2v v + c2x a + c2d (x1 - x0),
  // a the input there and x1 - x0 its rise over the step.
  double c2z = 0, c2v = 0, c2x = 0, c2d = 0;
  // exp(sigma h), and h^2 / (8 cos(omega_d h / 2)): with
  // M = max(|y''(0)|, growth |y''(h)|), the response over a step lies within
  // reach * M of the straight line between its two samples.
  double growth = 1, reach = 0;
  // Where the step is too large a part of a cycle for that bound (omega_d h
  // past 2.8 rad, above 0.45 of the sample rate) every interval is solved.
  bool always = false;
  // y' = c1z z + c1v v + c1x a (no term in the input's slope).
  double c1z = 0, c1v = 0, c1x = 0;
  // Whether a step is at most a radian of the natural frequency: y'' then
  // changes sign at most once within it (interval_extremes).
  bool one_piece = true;
  // y''' within a step: c3z z + c3v v + c3x a + c3d (x1 - x0), a the input
  // there (y'' being a free damped sinusoid, so is y''').
  double c3z = 0, c3v = 0, c3x = 0, c3d = 0;
  // The turning points' expansion of a step about its midpoint (one_piece
  // models, turning_points): with t = h (1 + w) / 2 and |w| <= 1, y''(t) is
  // y''(0) times sum over k of mid[k][4] w^k plus y'''(0) times sum of
  // mid[k][5] w^k; y'(t) is y'(0) plus the same in mid[k][2] and mid[k][3];
  // y(t) is y(0) + y'(0) t plus those of mid[k][0] and mid[k][1]; y''' those
  // of mid[k][6] and mid[k][7].  The parts are those of y'' = y''(0) C +
  // y'''(0) S, C and S the free solutions from (1, 0) and (0, 1), and their
  // first and second integrals from 0; the terms kept (mid_terms) are those
  // until what is left of each series is below 2^-56 of the sum of its
  // terms' sizes, less than the rounding of their sum.  Built by
  // prepare_turning_points (mid_terms 0 until then), which the systems of
  // the SRS engine, which never seek a turning point, do without.
  static constexpr int most_mid_terms = 32;
  int mid_terms = 0;
  alignas(64) double mid[most_mid_terms][8] = {};
  // The eight sums at w (orders 0 to 3, the parts in y''(0) and y'''(0) of
  // each, in mid's order).
  void mid_sums(double w, double sums[8]) const;

  sdof_model(double fn, double zeta, double sample_rate, srs_kind kind, unit_system units);

  void step(double z, double v, double x0, double x1, double& z1, double& v1) const {
    z1 = A[0][0] * z + A[0][1] * v + B0[0] * x0 + B1[0] * x1;
    v1 = A[1][0] * z + A[1][1] * v + B0[1] * x0 + B1[1] * x1;
  }
  double response(double z, double v) const { return cz * z + cv * v; }
  double slope_of(double z, double v, double x) const { return c1z * z + c1v * v + c1x * x; }
  // y'' without the input's slope: c2z z + c2v v + c2x x.
  double curvature(double z, double v, double x) const { return c2z * z + c2v * v + c2x * x; }
  // The bound on |y''| over the step from the two ends' curvature() and
  // the input's rise: M above.
  double curvature_bound(double p0, double p1, double rise) const {
    const double t = c2d * rise;
    const double a = p0 + t, b = p1 + t;
    const double fa = std::fabs(a), fb = growth * std::fabs(b);
    return fa > fb ? fa : fb;
  }

  // The state after `tau` (0 <= tau) from state (z0, v0), the input going
  // from a0 along a straight line of slope `slope` (G/s): the series of the
  // motion, in pieces of at most a radian of the natural frequency.
  void advance(double z0, double v0, double a0, double slope, double tau, double& z,
               double& v) const;
  // The largest and smallest of y over [0, h] from state (z0, v0), the input
  // from a0 to a1 along a straight line, to the last bits: the two ends and
  // every turning point between them.  Only the sides asked for are sought
  // between the ends.
  void interval_extremes(double z0, double v0, double a0, double a1, double& high,
                         double& low, bool want_high = true, bool want_low = true) const;
  // For a step of one piece (one_piece) over which y'' keeps its sign and
  // y' goes from s0 at its start to s1 of the other sign at its end: y at
  // the one turning point between.
  double turning_value(double z0, double v0, double a0, double a1, double s0, double s1) const;
  // The midpoint tables (mid) of a one_piece model, for turning_points and
  // turning_solver.
  void prepare_turning_points();
  // For a step of one piece (one_piece), once prepare_turning_points has
  // run: the turning points of y inside
  // (0, h) in time order, the input from a0 to a1 (at most two: y'' changes
  // sign at most once within the step, and y' is monotonic on each side of
  // that), their values in `values`; returns how many.  s0, s1: y' at the
  // ends and g0, g1: y'' at the ends, as the caller computed them
  // (slope_of; curvature() plus c2d times the rise): a turning point is a
  // change of the class y' >= 0, and taking the caller's end values keeps
  // every change counted once over successive steps.
  int turning_points(double z0, double v0, double a0, double a1, double s0, double s1, double g0,
                     double g1, double values[2]) const;
  // The largest (0 or above) and most negative (0 or below) of y over all
  // time after a free state (z0, v0), the input zero.
  void free_extremes(double z0, double v0, double& high, double& low) const;
};

// The turning points of many steps of one system (turning_points.cpp): the
// steps added as turning_points takes them, then solved together, their
// roots four at a time side by side.  Each step's turning points are those
// sdof_model::turning_points gives for it alone, to the bit.
class turning_solver {
 public:
  turning_solver();
  ~turning_solver();
  turning_solver(const turning_solver&) = delete;
  turning_solver& operator=(const turning_solver&) = delete;
  // Starts a list of steps of the model m (one_piece, its turning points
  // prepared: std::logic_error otherwise).
  void begin(const sdof_model& m);
  // A step: the state (z0, v0) and input a0 at its start, the input a1 at
  // its end, y' (s0, s1) and y'' (g0, g1) at its ends.
  void add(double z0, double v0, double a0, double a1, double s0, double s1, double g0, double g1);
  std::size_t size() const { return size_; }
  // The turning points of every step added.
  void solve();
  // Step i's: count(i) of them (0 to 2), in time order from values(i).
  int count(std::size_t i) const { return counts_[i]; }
  const double* values(std::size_t i) const { return &values_[2 * i]; }
  // The roots' passes of the instruction set named (turning_copies), for
  // the tests; the fastest the processor runs otherwise.
  void use_copy(const char* name);
  struct roots;
  using pass = void (*)(const sdof_model& m, roots& r, int order, bool given);

 private:
  const sdof_model* model_ = nullptr;
  pass pass_;
  double over_cos_ = 0.0;
  std::size_t size_ = 0;
  std::vector<int> counts_;
  std::vector<double> values_;
  std::unique_ptr<roots> turning_, cuts_, again_;  // the roots of y' and of y'', and a second pass's
};

// The copies of turning_solver's passes this processor runs, the fastest
// first: "avx512", "avx2", "portable".
using turning_copy = vector_copy<turning_solver::pass>;
std::vector<turning_copy> turning_copies();

// The interval from sample n (state z0, v0, response y0, input x0) to
// sample n+1 (response y1, input x1), with M its curvature bound: its
// samples, and where its bound lets the response pass the peaks so far, its
// peaks between them.  The scalar run and every vector copy call it alike.
void examine_interval(const sdof_model& m, double z0, double v0, double y0, double y1,
                      double bound, double x0, double x1, double& high, double& low);

// The scalar run of one system, sample by sample, with its peaks between
// samples: the reference the vector engine is held to.
struct sdof_run {
  double z = 0, v = 0, y = 0, p = 0, x = 0;  // the state, y, curvature() and the input at the last sample
  double high = 0, low = 0;                  // continuous peaks so far, low <= 0 <= high
  std::size_t n = 0;                         // samples taken
  void step(const sdof_model& m, double x_next);
};
// The residual peaks after the last sample of a run (the system's state,
// response and input there), in the kind's unit; zero when no sample was taken.
peaks residual_peaks(const sdof_model& m, double z, double v, double y, double x, std::size_t n);
// One system's peaks by the scalar run, primary and residual, in the kind's
// unit.
srs_point sdof_peaks(const sdof_model& m, const std::vector<double>& input);

class recursive_srs {
 public:
  recursive_srs(std::vector<double> fns, double damping_ratio, double sample_rate, srs_kind kind,
                unit_system units, unsigned threads);
  ~recursive_srs();
  recursive_srs(const recursive_srs&) = delete;
  recursive_srs& operator=(const recursive_srs&) = delete;
  // The next n samples of the history (G).
  void feed(const double* x, std::size_t n);
  // The workers of the feeds to come.
  void set_threads(unsigned threads) { threads_ = threads; }
  // The spectrum of everything fed; the engine is spent after it.
  std::vector<srs_point> finish();
  // The same, its peaks still divided by 2^exponent: a history whose
  // values lie far outside 2^-64 .. 2^64 G is run scaled by a power of two
  // (exactly), so that nothing in the systems' arithmetic overflows or
  // loses its digits below the normal doubles; the peaks may not fit a
  // double once multiplied back, which the caller decides.
  scaled_spectrum finish_scaled();

  // Samples taken at a time when the history comes in small pieces: a
  // block is run through every system before the next, so that its samples
  // stay in the cache.  Whole blocks of a larger piece are run straight
  // from it, every system over all of them, the threads started once for
  // the piece and not once a block.
  static constexpr std::size_t block = 8192;

 private:
  struct group;
  void run(const double* x, std::size_t count);
  std::vector<double> fns_;
  std::vector<sdof_model> models_;
  std::vector<group> groups_;
  // The input is run multiplied by 2^-exponent_ (see finish_scaled).
  void follow_scale(const double* x, std::size_t n);
  void rescale(int by);
  std::vector<double> buffer_;  // the block being filled, scaled
  std::vector<double> scaled_;  // a larger piece scaled, when exponent_ is not 0
  std::size_t filled_ = 0;
  int exponent_ = 0;
  bool seen_nonzero_ = false;
  unsigned threads_;
};

// The vector kernel and its portable copy, exposed for the tests: runs
// `count` samples of `x` through the lanes of a group (srs_lanes.cpp).
inline constexpr std::size_t lanes = 16;
struct lane_state {
  // The model's numbers, lane by lane (sdof_model).
  double a00[lanes], a01[lanes], a10[lanes], a11[lanes];
  double b0z[lanes], b0v[lanes], b1z[lanes], b1v[lanes];
  double cz[lanes], cv[lanes], c2z[lanes], c2v[lanes], c2x[lanes], c2d[lanes];
  double growth[lanes], reach[lanes];
  double c1z[lanes], c1v[lanes], c1x[lanes];  // the slope y' (sdof_model)
  // The state at the last sample: z, v, y and curvature().
  double z[lanes], v[lanes], y[lanes], p[lanes];
  double high[lanes], low[lanes];        // continuous peaks so far
  double x = 0;                          // the last input
  unsigned long always = 0;              // lanes of sdof_model::always
  unsigned long live = ~0ul;             // lanes that hold a system (not spare)
  std::size_t n = 0;                     // samples taken
};
// Called for each interval that may hold a new peak: lane, the state, y
// and input at its start, y and input at its end, and its curvature bound
// (the arguments of examine_interval).
using interval_visit = void (*)(void* context, lane_state& s, std::size_t lane, double z0,
                                double v0, double y0, double y1, double bound, double x0,
                                double x1);
// The lanes of a group loaded with the models `models` (lanes of them), at
// rest; and the visit that examines an interval of one of them (context:
// the models).
void load_lanes(lane_state& s, const sdof_model* models);
void examine_lane_interval(void* context, lane_state& s, std::size_t lane, double z0, double v0,
                           double y0, double y1, double bound, double x0, double x1);
void run_lanes_portable(lane_state& s, const double* x, std::size_t count, interval_visit visit,
                        void* context);
void run_lanes(lane_state& s, const double* x, std::size_t count, interval_visit visit,
               void* context);
// The copies this machine can run, and the one run_lanes runs: "avx512",
// "avx2" or "portable".
std::vector<const char*> lane_copies();
const char* lane_copy();
// The copy of that name (one of lane_copies()).
void run_lanes_copy(const char* copy, lane_state& s, const double* x, std::size_t count,
                    interval_visit visit, void* context);

}  // namespace ondrel::tools
