// The recursive method's engine: a base-excited single-degree-of-freedom
// system for each natural frequency, driven by a base acceleration taken as
// straight lines between its samples, and the peaks of its continuous
// response, not only of the response's samples.
//
//  - Each sample of the response comes from the ramp-invariant recursive
//    filter of the kind's quantity (exact for the straight-line input).
//  - Between samples the response of the model is a damped sinusoid plus a
//    straight line; where a peak may lie between two samples the interval
//    is solved exactly (interval_extremes below).
//  - After the last sample the input falls along a straight line to zero
//    over one step, then the system rings down freely: the residual peaks
//    come from the closed form of that free vibration, for all time after.
//
// The history can be given in pieces (feed), and the spectrum is the same,
// to the bit, as for the whole history at once: each system's state runs on
// from sample to sample whatever the pieces and the blocks they are run in.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tools/analysis/srs.h"

namespace ondrel::tools {

// The model of one system, for a step of 1 / sample_rate.
struct sdof_model {
  double fn = 0, zeta = 0, h = 0;                  // Hz, damping ratio, step (s)
  double omega = 0, sigma = 0, omega_d = 0;        // rad/s
  double cz = 0, cv = 0;                           // y = cz z + cv v (z relative displacement, G s^2)
  double scale = 1;                                // the kind's unit per value of y
  // The filter y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a2 y[n-2] - a1 y[n-1],
  // summed in that order (y[n-1] last, so that each output waits on the
  // one before it for one product and one difference only).
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double next(double x, double x1, double x2, double y1, double y2) const {
    return b0 * x + b1 * x1 + b2 * x2 - a2 * y2 - a1 * y1;
  }
  // The state (z, v) over one step: s[n+1] = A s[n] + B0 x[n] + B1 x[n+1].
  double A[2][2] = {}, B0[2] = {}, B1[2] = {};
  // The state at n-1 from y[n-1] and y[n] - g0 x[n-1] - g1 x[n].
  double Minv[2][2] = {};
  double g0 = 0, g1 = 0;
  // Largest deviation of the response from the straight line between two
  // samples, per unit of amplitude of its free oscillation.
  double bend = 0;
  double span = 0;  // sin(omega_d h), or 1 from a quarter cycle a step
  // exp(-sigma h / 8) (cos, sin)(omega_d h / 8): the step of the grid that
  // interval_extremes lays across an interval.
  double grid_c = 0, grid_s = 0;
  // A sample this fraction of the peak so far, or more, has the intervals
  // beside it examined.
  double watch = 0;
  // Whether the state between samples can be told from the samples: not
  // near two samples a cycle, where every state gives the same samples.
  // Above a third of the sample rate the peaks are the samples' own.
  bool between = true;
  // Whether only the turning points of the samples have the intervals
  // beside them examined, not every sample past the watch line: where a
  // step is a small part of a cycle, a long rise makes each sample a new
  // record, yet a peak between samples above both of theirs needs the
  // response to turn there, and within a run of samples that keeps rising
  // (or falling) it can pass the larger of an interval's two by no more
  // than its bend, far below what the search would look for.
  bool turns_only = false;

  sdof_model(double fn, double zeta, double sample_rate, srs_kind kind, unit_system units);
  // The state after `tau` (0 <= tau) from state (z0, v0), the input going
  // from a0 along a straight line of slope `slope`.
  void advance(double z0, double v0, double a0, double slope, double tau, double& z,
               double& v) const;
  // The largest and smallest of y over [0, h] from state (z0, v0), the input
  // from a0 to a1 along a straight line.
  // (Only the peaks asked for are sought between the grid's points.)
  void interval_extremes(double z0, double v0, double a0, double a1, double& high,
                         double& low, bool want_high = true, bool want_low = true) const;
  // The largest (0 or above) and most negative (0 or below) of y over all
  // time after a free state (z0, v0), the input zero.
  void free_extremes(double z0, double v0, double& high, double& low) const;
};

// The scalar filter of one system, sample by sample, with its peaks between
// samples: the reference the vector engine is held to.
struct sdof_run {
  double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
  double high = 0, low = 0;  // continuous peaks so far, low <= 0 <= high
  std::size_t n = 0;         // samples taken
  bool flagged = false;      // the last sample was watched
  void step(const sdof_model& m, double x);
  // At the end: the interval before the last sample, when that sample
  // waits to be told a turning point (turns_only).
  void finish(const sdof_model& m);
};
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
  std::vector<double> buffer_;  // the block being filled
  std::size_t filled_ = 0;
  unsigned threads_;
};

// The vector kernel and its portable copy, exposed for the tests: runs
// `count` samples of `x` through the lanes of a group (srs_lanes.cpp).
inline constexpr std::size_t lanes = 16;
struct lane_state {
  double b0[lanes], b1[lanes], b2[lanes], a1[lanes], a2[lanes];
  double y1[lanes], y2[lanes];
  double high[lanes], low[lanes];        // continuous peaks so far
  double watch[lanes];                   // sdof_model::watch
  double up[lanes], down[lanes];         // watch * high, watch * low
  double x1 = 0, x2 = 0;                 // the last two inputs
  unsigned long flagged = 0;             // lanes whose last sample was watched
  unsigned long turns = 0;               // lanes of sdof_model::turns_only
  std::size_t n = 0;                     // samples taken
};
// Called for each flagged interval: lane, y[n-1], y[n], x[n-1], x[n].  A
// lane of turns_only has the intervals beside sample n-1 visited at sample
// n when sample n-1 was watched and is a turning point, the one before it
// first; and at the run's end the caller visits the interval before a last
// sample still waiting (lane_state::flagged and turns, n of 2 or more).
using interval_visit = void (*)(void* context, lane_state& s, std::size_t lane, double y_before,
                                double y, double x_before, double x);
// The lanes of a group loaded with the filters of `models` (lanes of them),
// at rest; and the visit that examines an interval of one of them
// (context: the models).
void load_lanes(lane_state& s, const sdof_model* models);
// Whether y1 is a turning point of the samples y2, y1, y (or level with one).
inline bool turning(double y2, double y1, double y) {
  return (y1 >= y2 && y1 >= y) || (y1 <= y2 && y1 <= y);
}
void examine_lane_interval(void* context, lane_state& s, std::size_t lane, double y_before,
                           double y, double x_before, double x);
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
