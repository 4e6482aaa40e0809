// Four-coordinate ("tripartite") paper for pseudo-velocity shock spectra:
// on log-log axes of pseudo-velocity PV against natural frequency f, the
// diagonals of constant relative displacement D = PV / omega (rising) and of
// constant pseudo-acceleration A = omega PV (falling), omega = 2 pi f, at
// round values, each labelled with its value.
#pragma once

#include <string>
#include <vector>

#include "tools/analysis/srs.h"
#include "tools/plots/figure.h"

namespace ondrel::tools {

// The plot's box: natural frequency in Hz, pseudo-velocity in the table's
// unit (m/s or in/s), and its size in pixels on the picture.
struct tripartite_box {
  double f_low, f_high, v_low, v_high;
  double width_px, height_px;
};

// One diagonal: its value (mm or in for D, G for A) and where it runs in the
// box, from (f0, v0) to (f1, v1).
struct diagonal {
  double value;
  double f0, v0, f1, v1;
};

struct tripartite_grid {
  std::vector<diagonal> displacement, acceleration;
  std::string displacement_unit;  // "mm" or "in"; acceleration in G
  // gnuplot's commands for the labels, and the lines as two curves (each
  // line a stretch of its own) to be drawn under the data.
  std::string labels;
  std::vector<curve> lines;
};

// The relative displacement and pseudo-acceleration of a pseudo-velocity at
// a natural frequency: si, PV in m/s, D in mm, A in G (9.80665 m/s^2);
// imperial, PV in in/s, D in in, A in G (386.0886 in/s^2).
double displacement_of(double pv, double f, unit_system units);
double acceleration_of(double pv, double f, unit_system units);

// The diagonals that cross the box, and their labels: each inside the box,
// along its line, where the line meets the top (D) or the bottom (A) of the
// box, or else at the first of a few places along the line from that end,
// where it covers neither the `data` curves nor a label placed before; a
// line without such a place is left without a label.
tripartite_grid tripartite(const tripartite_box& box, unit_system units, const std::vector<curve>& data);

}  // namespace ondrel::tools
