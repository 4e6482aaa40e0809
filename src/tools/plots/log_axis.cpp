#include "tools/plots/log_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "tools/plots/figure.h"
#include "tools/plots/gnuplot.h"

namespace ondrel::tools {
namespace {

// m 10^k as the literal it is: 10^-2 divided, not multiplied by 0.01, is
// 0.01 to the last bit.
double scaled(double m, int k) { return k < 0 ? m / std::pow(10.0, -k) : m * std::pow(10.0, k); }

// How the labels are laid: every `step`-th decade, the mantissas `digits`
// in each decade, or (for less than a factor of about 1.5) evenly spaced
// at `step` m 10^k.
struct grid {
  enum { decades, mantissas, even } how = decades;
  int step = 1;
  std::vector<int> digits;
  double even_m = 1;  // the even step: even_m 10^even_k
  int even_k = 0;
};

// A little below and above, so that a value computed as 2e-5 is not lost to
// its last bit.
constexpr double slack = 1e-9;

std::vector<double> values_of(const grid& g, double low, double high) {
  std::vector<double> v;
  const double a = low * (1 - slack), b = high * (1 + slack);
  if (g.how == grid::even) {
    const double s = scaled(g.even_m, g.even_k);
    for (double n = std::ceil(a / s); n * s <= b; n += 1) {
      // n m 10^k, as a literal of its digits
      v.push_back(scaled(n * g.even_m, g.even_k));
    }
    return v;
  }
  const int first = static_cast<int>(std::floor(std::log10(a))) - 1;
  const int last = static_cast<int>(std::ceil(std::log10(b))) + 1;
  for (int k = first; k <= last; ++k) {
    if (g.how == grid::decades) {
      // Multiples of the step from 10^0, so that the labels stay where they
      // are when the range moves.
      if (((k % g.step) + g.step) % g.step != 0) continue;
      const double x = scaled(1, k);
      if (x >= a && x <= b) v.push_back(x);
      continue;
    }
    for (int m : g.digits) {
      const double x = scaled(m, k);
      if (x >= a && x <= b) v.push_back(x);
    }
  }
  return v;
}

grid choose(double low, double high) {
  const double decades = std::log10(high / low);
  grid g;
  if (decades >= 3) {
    g.step = decades <= 10 ? 1 : decades <= 20 ? 2 : decades <= 50 ? 5 : 10;
    return g;
  }
  g.how = grid::mantissas;
  for (const std::vector<int>& d : {std::vector<int>{1, 2, 5}, std::vector<int>{1, 2, 3, 5},
                                    std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}}) {
    g.digits = d;
    if (values_of(g, low, high).size() >= 4) return g;
  }
  // Narrower than 1 .. 9 can label four times: evenly spaced round values,
  // the coarsest step of 1, 2 or 5 that gives four.
  g.how = grid::even;
  const int top = static_cast<int>(std::floor(std::log10(high - low)));
  for (int k = top; k > top - 4; --k) {
    for (double m : {5.0, 2.0, 1.0}) {
      g.even_m = m;
      g.even_k = k;
      if (values_of(g, low, high).size() >= 4) return g;
    }
  }
  return g;
}

// The minor ticks: the values of 1 .. 9 in each decade that bear no label
// (none when the decades alone are too many to show them apart); between
// evenly spaced labels, halfway.
std::vector<double> minors_of(const grid& g, double low, double high) {
  grid m;
  if (g.how == grid::even) {
    m = g;
    m.even_m = g.even_m / 2;
  } else if (g.how == grid::decades && g.step > 1) {
    m.step = 1;
  } else if (g.how == grid::decades && std::log10(high / low) > 8) {
    return {};
  } else {
    m.how = grid::mantissas;
    m.digits = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  }
  std::vector<double> labelled = values_of(g, low, high), out;
  for (double v : values_of(m, low, high)) {
    const bool taken = std::any_of(labelled.begin(), labelled.end(),
                                   [&](double l) { return std::fabs(l - v) <= slack * l; });
    if (!taken) out.push_back(v);
  }
  return out;
}

// "10⁻⁴" and the like: the exponent in superscript digits.
std::string superscript(int k) {
  static const char* const digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string s = k < 0 ? "⁻" : "";
  const std::string plain = std::to_string(k < 0 ? -k : k);
  for (char c : plain) s += digits[c - '0'];
  return s;
}

log_axis assemble(const grid& g, double low, double high, bool label_ends) {
  log_axis axis;
  axis.low = low;
  axis.high = high;
  std::vector<double> labelled = values_of(g, low, high);
  std::vector<double> ends;
  if (label_ends) {
    const double span = std::log(high / low);
    for (double end : {low, high}) {
      // How far, as a part of the axis, the nearest label is.
      double nearest = HUGE_VAL;
      std::size_t at = 0;
      for (std::size_t i = 0; i < labelled.size(); ++i) {
        const double d = std::fabs(std::log(labelled[i] / end)) / span;
        if (d < nearest) {
          nearest = d;
          at = i;
        }
      }
      // A label within a hundredth of the axis labels its end; one within
      // a few hundredths would overlap the end's label: the end's is kept.
      if (nearest <= 0.01) continue;
      if (nearest < 0.045) labelled.erase(labelled.begin() + static_cast<std::ptrdiff_t>(at));
      ends.push_back(end);
    }
  }
  std::vector<double> all = labelled;
  all.insert(all.end(), ends.begin(), ends.end());
  const bool powers = log_labels_need_powers(all);
  for (double v : labelled) axis.ticks.push_back({v, log_tick_text(v, powers)});
  for (double v : ends) {
    // Three significant digits: the end between round labels.
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    axis.ticks.push_back({v, log_tick_text(std::strtod(text, nullptr), powers)});
  }
  for (double v : minors_of(g, low, high)) axis.ticks.push_back({v, ""});
  std::sort(axis.ticks.begin(), axis.ticks.end(),
            [](const log_tick& a, const log_tick& b) { return a.value < b.value; });
  return axis;
}

// A range of one value (or none) widened to a factor of two each side.
void widen(double& low, double& high) {
  if (!(high > low)) {
    low /= 2;
    high *= 2;
  }
}

}  // namespace

std::vector<log_tick> log_axis::labels() const {
  std::vector<log_tick> out;
  for (const log_tick& t : ticks) {
    if (!t.label.empty()) out.push_back(t);
  }
  return out;
}

std::vector<double> log_label_values(double low, double high) {
  widen(low, high);
  return values_of(choose(low, high), low, high);
}

bool log_labels_need_powers(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(),
                     [](double v) { return v < 0.001 * (1 - slack) || v >= 99999.5; });
}

std::string log_tick_text(double v, bool powers) {
  char text[40];
  if (!powers) {
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
  }
  // m 10^k with m from 1 to below 10, to at most three significant digits.
  int k = static_cast<int>(std::floor(std::log10(v)));
  std::snprintf(text, sizeof text, "%.3g", v / std::pow(10.0, k));
  double m = std::strtod(text, nullptr);
  if (m >= 10) {  // 9.999 rounded up
    ++k;
    std::snprintf(text, sizeof text, "%.3g", m / 10);
    m = std::strtod(text, nullptr);
  }
  const std::string power = "10" + superscript(k);
  return m == 1 ? power : std::string(text) + "×" + power;
}

log_axis log_axis_exact(double low, double high) {
  widen(low, high);
  return assemble(choose(low, high), low, high, true);
}

log_axis log_axis_rounded(double low, double high) {
  widen(low, high);
  if (choose(low, high).how == grid::decades) {
    // Labels at the decades: the ends at the next 1, 2 or 5 out, each
    // labelled (a top of 5 over a peak of 2.3, not an empty decade to 10).
    grid g;
    g.how = grid::mantissas;
    g.digits = {1, 2, 5};
    const std::vector<double> below = values_of(g, low / 10, low), above = values_of(g, high, high * 10);
    return assemble(choose(below.back(), above.front()), below.back(), above.front(), true);
  }
  // The nearest labels outside, of the labels of the range; then again, as
  // the wider range may take other labels.
  for (int pass = 0; pass < 2; ++pass) {
    const grid g = choose(low, high);
    const std::vector<double> below = values_of(g, low / 10, low), above = values_of(g, high, high * 10);
    if (!below.empty()) low = below.back();
    if (!above.empty()) high = above.front();
  }
  return assemble(choose(low, high), low, high, false);
}

std::string log_axis_commands(const std::string& axis, const log_axis& a) {
  // The range a hair wider than its end ticks: gnuplot leaves out a tick
  // that its own rounding puts just outside the range.
  std::string s = "set logscale " + axis + "\nset " + axis + "range [" + plot_number(a.low * (1 - 1e-8)) + ":" +
                  plot_number(a.high * (1 + 1e-8)) + "]\nset " + axis + "tics (";
  for (std::size_t i = 0; i < a.ticks.size(); ++i) {
    const log_tick& t = a.ticks[i];
    s += (i ? ", " : "") + gnuplot_quote(t.label) + " " + plot_number(t.value) + (t.label.empty() ? " 1" : "");
  }
  return s + ")\n";
}

}  // namespace ondrel::tools
