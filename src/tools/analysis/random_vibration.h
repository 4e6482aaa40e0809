// Random vibration given as a power spectral density (G^2/Hz) by rows of a
// table: its mean square, the response of a base-excited
// single-degree-of-freedom system to it, and Miles' estimate of that
// response.
//
// Between two rows the density is a straight line on log-log axes (a power
// law, P = P1 (f / f1)^b) where both densities and both frequencies are
// above zero, and a straight line on linear axes otherwise, or everywhere
// when asked; outside the rows it is zero.
#pragma once

#include <cstddef>
#include <vector>

namespace ondrel::tools {

class psd_profile {
 public:
  // `frequency` increasing (strictly), 2 rows at least, densities >= 0, all
  // finite: the table readers check this and say where it fails; here it is
  // a precondition (std::invalid_argument).
  psd_profile(std::vector<double> frequency, std::vector<double> density, bool linear = false);

  double at(double f) const;  // zero outside [lowest, highest]
  double lowest() const { return frequency_.front(); }
  double highest() const { return frequency_.back(); }
  const std::vector<double>& frequency() const { return frequency_; }
  const std::vector<double>& density() const { return density_; }

  // The exact integral of the curve, each segment by its closed form
  // (G^2), and its square root, the GRMS.
  double mean_square() const;
  double grms() const;

  // The mean square of the absolute acceleration of a system of natural
  // frequency fn and damping ratio zeta excited at its base by this
  // density: the integral of |T(f)|^2 P(f) over the rows' range, T by the
  // response program's transfer function.
  double response_mean_square(double fn, double damping_ratio) const;

 private:
  // The response integral, in O(log rows) per natural frequency:
  //  - The rows' range is cut into pieces, at most a quarter octave wide and
  //    short enough for the power law in each, with the 6-point Gauss rule
  //    of each made once: nodes and weights times the density, so that
  //    sum weight_j g(node_j) integrates P g for any smooth g.
  //  - A binary tree joins neighbouring pieces, its lowest nodes cells of up
  //    to 4 pieces side by side; each node holds a product
  //    rule of its own, 6 nodes at Gauss points in ln f and weights
  //    W_j = integral of P l_j (l_j the Lagrange polynomials in ln f through
  //    the nodes), formed exactly from its children's moments of P (the
  //    integrals of P t^k, t the node's ln f mapped onto [-1, 1]), moved
  //    and scaled onto the parent (a cell's summed from its pieces' rules):
  //    some 100 operations a node.  It integrates
  //    P |T|^2 to about 1e-6 of the node's part wherever |T|^2 is as smooth
  //    across the node as a polynomial of degree 5 in ln f: where the node
  //    is narrow beside its distance from the resonance (smooth_enough()).
  //  - For each fn the tree is walked from the root: a node close to the
  //    resonance for its width is opened (a cell's pieces are visited in
  //    turn), a piece that is opened is bisected
  //    and integrated afresh, as finely as the resonance needs.
  static constexpr int order = 6;
  struct rule {
    double from, to;          // Hz
    double log_from, log_to;  // ln Hz (-infinity for 0 Hz)
    double node[order];       // Hz; a power law's piece leaves them to log_nodes
    double weight[order];
    std::size_t segment;      // pieces: the row below
    int left = -1, right = -1;  // tree nodes: the children; -1 for a piece
    bool cell = false;          // a node over pieces left to right instead
  };
  // The pieces of a segment (b: its power law's exponent, 0 for a line).
  std::size_t piece_count(std::size_t segment, double b) const;
  void add_pieces(std::size_t segment, double b, std::size_t count);
  // The nodes of a rule at Gauss points in ln f.
  static void log_nodes(const rule& r, double node[order]);
  // The tree over pieces [first, last): its root, and the root's moments.
  int build(std::size_t first, std::size_t last, double moment[order]);
  double visit(int node, double fn, double log_fn, double zeta) const;
  // The integral of |T|^2 P over [a, b] within one segment, afresh, bisected
  // until each part is accepted.
  double integrate(std::size_t segment, double a, double b, double fn, double log_fn,
                   double zeta, int depth) const;
  std::size_t segment_of(double f) const;  // the row below f's segment
  bool log_segment(std::size_t segment) const;
  double exponent(std::size_t segment) const;  // b of a power-law segment

  std::vector<double> frequency_, density_;
  bool linear_;
  std::vector<double> log_frequency_;  // -infinity for 0 Hz
  // The pieces in order of frequency, then the tree's nodes above them.
  std::vector<rule> rules_;
  int root_ = -1;             // over the pieces from above 0 Hz
  std::size_t first_tree_piece_ = 0;  // a piece from 0 Hz, if any, is before it
};

// The GRMS of a PSD table: the square root of the exact integral of the
// curve above through its rows, each segment by its closed form.  The one
// number every command gives for a table: psd's header for the table it
// writes, vrs and psd-response for the table they read, the pictures'
// legends.  The rows as psd_profile takes them (increasing frequencies,
// densities >= 0, finite, two rows at least: std::invalid_argument).
double table_mean_square(const std::vector<double>& frequency, const std::vector<double>& density,
                         bool linear = false);
double table_grms(const std::vector<double>& frequency, const std::vector<double>& density,
                  bool linear = false);

// |T(f)|^2 for the base-excited system, from the response program's
// transfer function (src/response/transfer.h).
double transfer_power(double f, double fn, double damping_ratio);

// Miles' estimate of the response GRMS, sqrt(pi/2 fn Q P(fn)), Q = 1/(2 zeta):
// the response of a flat density of P(fn), for light damping.
double miles_grms(double fn, double damping_ratio, double density_at_fn);

// The expected largest peak of a narrow-band Gaussian response over
// `cycles` = fn T cycles, as a multiple of its RMS:
// sqrt(2 ln n) + 0.5772 / sqrt(2 ln n).  The formula holds for many cycles;
// below n = exp(0.5772 / 2) = 1.335 it grows as the cycles get fewer, which
// no largest peak does, and at n <= 1 it has no value: NaN there.
double expected_peak_factor(double cycles);
// The count of cycles below which expected_peak_factor is NaN.
double fewest_peak_cycles();

}  // namespace ondrel::tools
