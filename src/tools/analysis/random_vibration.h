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

// A non-negative value that may lie beyond the range of a double: scaled x
// 2^exponent.  Densities from 1e-300 to 1e300 over many decades give mean
// squares beyond a double whose square roots, the GRMS, fit.
struct wide_value {
  double scaled = 0.0;
  long exponent = 0;
  // The value as a double: infinite above the largest, 0 or subnormal below
  // the smallest normal one.
  double value() const;
  // Whether value() holds it to a double's precision: 0, or a finite normal
  // double.
  bool fits() const;
  // Its square root (exact in the exponent: an odd one moves a factor of 2
  // into the scaled part).
  wide_value root() const;
  // log10 of the value (-infinity for 0), for naming a value that does not
  // fit.
  double log10() const;
};

// a x b x 2^exponent, a and b >= 0 finite, whatever their product.
wide_value wide_product(double a, double b, long exponent = 0);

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
  // (G^2), and its square root, the GRMS.  The doubles are infinite where
  // the value is beyond one; the wide values hold it anyway.
  wide_value mean_square_wide() const;
  double mean_square() const { return mean_square_wide().value(); }
  double grms() const { return mean_square_wide().root().value(); }

  // The mean square of the absolute acceleration of a system of natural
  // frequency fn and damping ratio zeta excited at its base by this
  // density: the integral of |T(f)|^2 P(f) over the rows' range, T by the
  // response program's transfer function, to a relative 1e-7 of the
  // integral of the exact |T|^2 by a proven bound (see visit()).  Throws
  // std::domain_error where that bound cannot be met: rows closer than
  // some 1e-13 of their frequency (ln f of a double cannot tell them
  // apart), or frequencies so far apart that |T|^2 underflows at every
  // edge.
  wide_value response_mean_square_wide(double fn, double damping_ratio) const;
  double response_mean_square(double fn, double damping_ratio) const {
    return response_mean_square_wide(fn, damping_ratio).value();
  }
  // The same walk and bound for the integral of |T|^2 P times
  // r^power / (1 + 4 zeta^2 r^2 when `damped`, else 1), r = f / fn: the
  // spectral moments of the response kinds (fatigue.h).  power 0, not
  // damped: response_mean_square_wide.
  wide_value response_moment_wide(double fn, double damping_ratio, int power, bool damped) const;

 private:
  // The response integral, in O(log rows) per natural frequency where the
  // density allows it:
  //  - The rows' range is cut into pieces, at most a quarter octave wide and
  //    short enough for the power law in each, with the 6-point Gauss rule
  //    in ln f of each made once: nodes and weights times the density times
  //    f, so that sum weight_j g(node_j) integrates P g df for any smooth g.
  //    A piece from 0 Hz (a straight line) has its rule in f instead.
  //  - A binary tree joins neighbouring pieces, its lowest nodes cells of up
  //    to 4 pieces side by side; each node holds a product rule of its own,
  //    6 nodes at Gauss points in ln f and weights W_j = integral of P l_j
  //    (l_j the Lagrange polynomials in ln f through the nodes), formed
  //    exactly from its children's moments of P (the integrals of P t^k, t
  //    the node's ln f mapped onto [-1, 1]), moved and scaled onto the parent
  //    (a cell's summed from its pieces' rules): some 100 operations a node.
  //  - For each fn the tree is walked from the root.  A node's rule is taken
  //    where a proven bound on its error is within the node's share of the
  //    accuracy asked times a lower bound of the whole integral (bound() and
  //    lower_bound() say how); otherwise it is opened, down to the pieces,
  //    and a piece is bisected until each part's Gauss rule meets its share.
  //    Far from the resonance |T|^2 is smooth and the nodes taken are wide;
  //    near it they are narrow, as the resonance needs.
  //  - All densities are scaled by 2^-scale_ in the rules, so that the
  //    largest P f is near 1: tables of 1e-300 or 1e300 G^2/Hz neither
  //    underflow nor overflow in the middle.
  static constexpr int order = 6;
  struct rule {
    double from, to;          // Hz
    double log_from, log_to;  // ln Hz (-infinity for 0 Hz)
    double node[order];       // Hz; a power law's piece leaves them to log_nodes
    double weight[order];
    double mass = 0.0;        // the integral of P over the rule's range, scaled
    double log_middle = 0.0;  // power-law pieces: ln of P f at the middle (ln f), scaled
    std::size_t segment;      // pieces: the row below
    int left = -1, right = -1;  // tree nodes: the children; -1 for a piece
    bool cell = false;          // a node over pieces left to right instead
  };
  struct walk;  // one natural frequency's walk: its fn, damping and budget
  // The pieces of a segment (b: its power law's exponent, 0 for a line).
  std::size_t piece_count(std::size_t segment, double b) const;
  void add_pieces(std::size_t segment, double b, std::size_t count);
  // The nodes of a rule at Gauss points in ln f.
  static void log_nodes(const rule& r, double node[order]);
  // The tree over pieces [first, last): its root, and the root's moments.
  int build(std::size_t first, std::size_t last, double moment[order]);
  // A lower bound of the integral over a node's range, for the budget.
  double lower_bound(int node, const walk& w) const;
  double visit(int node, const walk& w) const;
  // The integral of |T|^2 P over [a, b] within one segment, afresh, bisected
  // until each part's bound is within `budget`.
  double integrate(std::size_t segment, double a, double b, const walk& w, double budget,
                   int depth) const;
  // ln of a bound of |P f| (scaled) within the segment where Re ln f <= x;
  // in_f: of |P| where |f| <= x, for a line from 0 Hz integrated in f.
  double log_density_bound(std::size_t segment, double x, bool in_f = false) const;
  std::size_t segment_of(double f) const;  // the row below f's segment
  bool log_segment(std::size_t segment) const;
  double exponent(std::size_t segment) const;  // b of a power-law segment
  double log_density(std::size_t row) const;   // ln P of a row above 0

  std::vector<double> frequency_, density_;
  bool linear_;
  std::vector<double> log_frequency_;  // -infinity for 0 Hz
  long scale_ = 0;                     // the rules hold P x 2^-scale_
  long unresolved_ = -1;               // a segment too narrow for ln f, if any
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
// transfer function (src/response/transfer.h) where its 32-bit parts hold
// the values (f / fn up to 2^32, f within a float); beyond, the same
// expression in double, divided through by r^4 so that it neither
// overflows nor loses its value to a cancellation.
double transfer_power(double f, double fn, double damping_ratio);
// |T|^2 at r = f / fn in double, finite for any r >= 0.
double transfer_power_exact(double r, double damping_ratio);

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
