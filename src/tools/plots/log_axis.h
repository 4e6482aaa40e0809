// The ticks and labels of a log axis, as read off a printed page: labels at
// the decades when three or more show, at 1-2-5 (or finer) within a decade
// when fewer do, so that every axis carries at least four; the unlabelled
// values of 1 .. 9 in each decade as minor ticks (each with a grid line);
// one number format for the whole axis: plain numbers while every label lies
// from 0.001 to 99 999, powers of ten written with superscripts (10⁻⁴,
// 2×10⁻⁵) beyond.  Any picture with a log axis (a curve's, a map's colour
// bar) takes its ticks from here.
#pragma once

#include <string>
#include <vector>

namespace ondrel::tools {

struct log_tick {
  double value;
  std::string label;  // empty for a minor tick
};

// A log axis from `low` to `high` and its ticks, in increasing value.
struct log_axis {
  double low = 1, high = 10;
  std::vector<log_tick> ticks;
  std::vector<log_tick> labels() const;  // the labelled ticks alone
};

// The axis over exactly low .. high (both above 0, low < high): the data's
// own ends, as a horizontal axis shows them.  An end that falls between
// labels is labelled too (three significant digits), and a round label too
// close to it to be read apart is left out for it.
log_axis log_axis_exact(double low, double high);

// The axis over low .. high widened to the nearest labels outside it: the
// ends are labels (a vertical axis whose top is the next round value above
// the largest peak, not an empty decade).
log_axis log_axis_rounded(double low, double high);

// The values at which labels go, from low to high: decades (every second,
// fifth or tenth one when there are many), or 1-2-5, 1-2-3-5, 1 .. 9 within
// each decade, the first of these that gives at least four; for a range
// narrower than that, evenly spaced round values.
std::vector<double> log_label_values(double low, double high);

// A value as the axis writes it: plain ("0.002", "20", "905") or as a power
// of ten ("10⁻⁴", "2×10⁻⁵", "3.16×10⁶") with superscript digits.
std::string log_tick_text(double v, bool powers);

// Whether labels at these values are written as powers of ten: when any
// of them lies below 0.001 or at or above 100 000.
bool log_labels_need_powers(const std::vector<double>& values);

// gnuplot's commands for the axis ("x", "y", "y2", "cb"): its range and its
// ticks, labelled and minor (a minor tick of level 1, which `set grid
// m<axis>tics` draws a fainter line at).
std::string log_axis_commands(const std::string& axis, const log_axis& a);

}  // namespace ondrel::tools
