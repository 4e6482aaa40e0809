// The fatigue damage spectrum of a history: for each natural frequency, the
// response of a base-excited single-degree-of-freedom system (the recursive
// engine's exact one-step map of a base acceleration along straight lines
// between samples, recursive_srs.h), its turning points between samples
// solved exactly (sdof_model::turning_points), rainflow counted as they
// come (fatigue.h) and summed by Miner's rule for each Basquin slope.
//
// Streaming: the state of a system is its (z, v), its last input, its
// stack of open reversals and its sums; the history is fed in pieces of any
// size, with the same result to the bit as fed whole.
//
// What is counted: the response from rest (one step before the first
// sample, the input rising along a straight line to it) to the last
// sample, whose value ends the record as its last reversal; the residue of
// reversals left open is counted as half cycles.  The free vibration after
// the record is not part of it.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "tools/analysis/fatigue.h"
#include "tools/analysis/recursive_srs.h"

namespace ondrel::tools {

class fds_engine {
 public:
  // Natural frequencies must be above 0 and at most sample_rate / (2 pi)
  // (a step of at most a radian: one_piece), std::invalid_argument
  // otherwise; slopes above 0.
  fds_engine(std::vector<double> fns, double damping_ratio, double sample_rate, srs_kind kind,
             unit_system units, std::vector<double> slopes, unsigned threads);
  ~fds_engine();
  fds_engine(const fds_engine&) = delete;
  fds_engine& operator=(const fds_engine&) = delete;
  // The highest natural frequency a sample rate allows.
  static double highest_fn(double sample_rate);

  void feed(const double* x, std::size_t n);
  // The instruction set's copy of the lanes' steps and of the turning
  // points' passes (turning_copies' names), for the tests; the fastest the
  // processor runs otherwise.  Every copy gives the same bits.
  void use_copy(const char* name);
  // Ends the record; the engine is spent after it.  For each natural
  // frequency its sums, sum n (range/2)^b per slope of the model's y
  // (miner_sum), its count of cycles (half cycles as halves), and the
  // kind's unit per value of y: the damage is scale^b times the sum.
  struct point {
    double natural_frequency = 0.0;
    miner_sum sums;
    double cycles = 0.0;
    double scale = 1.0;
    // The history was run divided by 2^exponent (its values far outside
    // 2^-64 .. 2^64 G), and so were the sums' ranges.
    int exponent = 0;
    // log10 of sum n (S/2)^b / c in the kind's unit, slope k.
    double log10_damage(std::size_t k, double c = 1.0) const {
      return sums.log10_sum(k) + sums.slopes()[k] * (std::log10(scale) + exponent * std::log10(2.0)) -
             std::log10(c);
    }
  };
  std::vector<point> finish();

  static constexpr std::size_t block = 8192;
  static constexpr std::size_t width = 8;  // systems run side by side

 private:
  struct group;
  void run(const double* x, std::size_t count);
  std::vector<std::unique_ptr<group>> groups_;
  // The history is run divided by 2^exponent_ (scale_exponent: every
  // value of the systems a normal double, for histories of any size).
  void rescale(int by);
  int exponent_ = 0;
  bool seen_nonzero_ = false;
  std::vector<double> buffer_, scaled_;
  std::size_t filled_ = 0;
  std::size_t systems_ = 0;
  unsigned threads_;
};

// The same for one system, a sample at a time, without the side-by-side
// loop: the reference the engine is held to in the tests.
fds_engine::point fds_reference(const sdof_model& m, const std::vector<double>& slopes,
                                const std::vector<double>& input);

}  // namespace ondrel::tools
