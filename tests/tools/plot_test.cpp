// ondrel-tools plot and --plot: pictures drawn by the real gnuplot, checked
// by decoding them (PNG: size and curve pixels; SVG: well-formed XML with
// each curve's title and its points), and the failures around gnuplot: a
// missing one, a failing one, and file names that try to break out of the
// script's strings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <fcntl.h>
#include <set>
#include <sstream>

#include "tool_runner.h"
#include "tools/plots/gnuplot.h"
#include "tools/plots/log_axis.h"
#include "tools/plots/tripartite.h"

namespace tools_test {
namespace {

// --- PNG ------------------------------------------------------------------

struct image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::array<unsigned char, 3>> pixels;  // row by row, RGB
};

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s.at(at + i));
  return v;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what pngcairo writes);
// a failed ASSERT for anything else or a damaged file.
void decode_png(const std::string& bytes, image& out) {
  ASSERT_GE(bytes.size(), 8u);
  ASSERT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "not a PNG";
  std::size_t at = 8;
  std::string compressed;
  int colour = -1;
  bool ended = false;
  while (at + 12 <= bytes.size() && !ended) {
    const std::uint32_t length = big_endian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    ASSERT_LE(at + 12 + length, bytes.size()) << "chunk " << type << " runs past the end";
    const std::string data = bytes.substr(at + 8, length);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4));
    ASSERT_EQ(crc, big_endian(bytes, at + 8 + length)) << "bad CRC in " << type;
    if (type == "IHDR") {
      out.width = big_endian(data, 0);
      out.height = big_endian(data, 4);
      ASSERT_EQ(data[8], 8) << "bit depth";
      colour = data[9];
      ASSERT_TRUE(colour == 2 || colour == 6) << "colour type " << colour;
      ASSERT_EQ(data[12], 0) << "interlaced";
    } else if (type == "IDAT") {
      compressed += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  ASSERT_TRUE(ended) << "no IEND chunk";
  ASSERT_GT(out.width, 0u);
  const std::size_t channels = colour == 2 ? 3 : 4;
  const std::size_t stride = out.width * channels;
  uLongf size = static_cast<uLongf>(out.height * (stride + 1));
  std::vector<unsigned char> raw(size);
  ASSERT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                       compressed.size()),
            Z_OK);
  ASSERT_EQ(size, raw.size());
  std::vector<unsigned char> previous(stride, 0), row(stride);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* in = &raw[y * (stride + 1) + 1];
    ASSERT_LE(filter, 4) << "row " << y;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0, b = previous[i],
                c = i >= channels ? previous[i - channels] : 0;
      const int predicted = filter == 0 ? 0
                            : filter == 1 ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                                          : paeth(a, b, c);
      row[i] = static_cast<unsigned char>(in[i] + predicted);
    }
    for (std::uint32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back({row[x * channels], row[x * channels + 1], row[x * channels + 2]});
    }
    previous = row;
  }
}

// What is drawn in colour: the axes, grid and text are black and greys, the
// curves coloured.  `curve_pixels` counts the coloured pixels, `hues` the
// distinct colours among them (runs of 10-degree hue bins holding 40 pixels
// or more each), `ink` the pixels that are not the white background.
struct ink {
  std::size_t ink = 0, curve_pixels = 0;
  int hues = 0;
};

ink measure(const image& picture) {
  ink result;
  std::array<std::size_t, 36> bins{};
  for (const auto& p : picture.pixels) {
    const int r = p[0], g = p[1], b = p[2];
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    if (low < 250) ++result.ink;
    if (high - low < 60) continue;
    ++result.curve_pixels;
    double hue = high == r   ? 60.0 * (g - b) / (high - low)
                 : high == g ? 120.0 + 60.0 * (b - r) / (high - low)
                             : 240.0 + 60.0 * (r - g) / (high - low);
    if (hue < 0) hue += 360.0;
    ++bins[static_cast<std::size_t>(hue / 10.0) % 36];
  }
  // Count runs of full bins round the circle.
  for (std::size_t i = 0; i < 36; ++i) {
    if (bins[i] >= 40 && bins[(i + 35) % 36] < 40) ++result.hues;
  }
  if (result.hues == 0 && bins[0] >= 40) result.hues = 1;  // every bin full
  return result;
}

// --- SVG ------------------------------------------------------------------

// A text placed in the picture: tick labels are numbers anchored "end" (the
// left axis), "middle" (the bottom axis) or "start" (a right axis, the
// colour bar), at the point given.
struct svg_label {
  std::string anchor;
  double x = 0, y = 0;
  std::string text;
};

// A filled polygon of a plot (a cell of a heat map): its colour and extent.
struct svg_cell {
  int r = 0, g = 0, b = 0;
  double left = 0, right = 0, top = 0, bottom = 0;  // pixels, y down
};

struct svg_content {
  bool parsed = false;
  std::string error;
  std::vector<std::string> texts;                     // every <text>
  std::vector<std::pair<std::string, long>> curves;   // title, points drawn
  std::vector<std::vector<std::pair<double, double>>> marks;  // each curve's point marks
  // Each curve's line: the corners of its path in pixels (y down), the
  // legend's sample line left out.
  std::vector<std::vector<std::pair<double, double>>> lines;
  std::vector<svg_label> labels;
  std::vector<svg_cell> cells;
};

// Parses with python3's XML parser (a separate process, no shell): each
// gnuplot_plot_N group is a curve, its first text the title.
svg_content read_svg(const path& file) {
  static const char* script = R"(
import sys, xml.etree.ElementTree as E
ns = '{http://www.w3.org/2000/svg}'
root = E.parse(sys.argv[1]).getroot()
for t in root.iter(ns + 'text'):
    print('text\t' + ''.join(t.itertext()))
def translate(e):
    t = e.get('transform') or ''
    if not t.startswith('translate('):
        return None
    return t[10:t.index(')')].split(',')
for g in root.iter(ns + 'g'):
    at = translate(g)
    if at and g.get('text-anchor'):
        for t in g.findall(ns + 'text'):
            print('label\t%s\t%s\t%s\t%s' % (g.get('text-anchor'), at[0], at[1], ''.join(t.itertext())))
for g in root.iter(ns + 'g'):
    if not (g.get('id') or '').startswith('gnuplot_plot_'):
        continue
    texts = [''.join(t.itertext()) for t in g.iter(ns + 'text')]
    points = sum(p.get('d', '').count('L') for p in g.iter(ns + 'path'))
    print('curve\t%d\t%s' % (points, texts[0] if texts else ''))
    strokes = 0
    for p in g.iter(ns + 'path'):
        for word in p.get('d', '').split():
            if word[0] == 'M':
                strokes += 1
            if word[0] in 'ML' and strokes > 1:
                print('vertex\t%s\t%s' % tuple(word[1:].split(',')))
    for u in g.iter(ns + 'use'):
        at = translate(u)
        print('mark\t%s\t%s' % (at[0], at[1]))
    for p in g.iter(ns + 'polygon'):
        rgb = p.get('fill')[4:-1].split(',')
        xy = [[float(v) for v in q.split(',')] for q in p.get('points').split()]
        print('cell\t%s\t%s\t%s\t%s\t%g\t%g\t%g\t%g' % (rgb[0], rgb[1], rgb[2], '',
              min(q[0] for q in xy), max(q[0] for q in xy), min(q[1] for q in xy), max(q[1] for q in xy)))
)";
  e2e::temp_folder io;
  const path out = io / "out", err = io / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PYTHONIOENCODING", "utf-8", 1);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl("/usr/bin/python3", "python3", "-c", script, file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  svg_content svg;
  svg.parsed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  svg.error = e2e::read_file(err);
  std::istringstream lines(e2e::read_file(out));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("text\t")) svg.texts.push_back(line.substr(5));
    if (line.starts_with("curve\t")) {
      const std::size_t tab = line.find('\t', 6);
      svg.curves.emplace_back(line.substr(tab + 1), std::stol(line.substr(6, tab - 6)));
      svg.marks.emplace_back();
      svg.lines.emplace_back();
    }
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f[0] == "label" && f.size() >= 4) {
      svg.labels.push_back({f[1], std::stod(f[2]), std::stod(f[3]), f.size() > 4 ? f[4] : ""});
    } else if (f[0] == "vertex" && f.size() == 3 && !svg.lines.empty()) {
      svg.lines.back().emplace_back(std::stod(f[1]), std::stod(f[2]));
    } else if (f[0] == "mark" && f.size() == 3 && !svg.marks.empty()) {
      svg.marks.back().emplace_back(std::stod(f[1]), std::stod(f[2]));
    } else if (f[0] == "cell" && f.size() == 9) {
      svg.cells.push_back({std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stod(f[5]),
                           std::stod(f[6]), std::stod(f[7]), std::stod(f[8])});
    }
  }
  return svg;
}

// The tick labels of an axis: numbers anchored `anchor` ("end": the left
// axis, "middle": the bottom one, "start": a right axis or the colour bar),
// as (position along the axis in pixels, value).
// The value of a tick label as the axes write it: a plain number ("0.002",
// "905") or a power of ten in superscript digits ("10⁻⁴", "2×10⁻⁵"); false
// for any other text.
bool tick_value(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  if (*end == '\0') return true;
  std::string rest = text;
  double m = 1;
  const std::string times = "×";
  if (const std::size_t x = rest.find(times); x != std::string::npos) {
    m = std::strtod(rest.substr(0, x).c_str(), &end);
    if (end != rest.c_str() + x) return false;
    rest = rest.substr(x + times.size());
  }
  if (!rest.starts_with("10")) return false;
  rest = rest.substr(2);
  static const std::vector<std::string> digits = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  int sign = 1, k = 0, count = 0;
  if (rest.starts_with("⁻")) {
    sign = -1;
    rest = rest.substr(std::string("⁻").size());
  }
  while (!rest.empty()) {
    std::size_t d = 0;
    while (d < digits.size() && !rest.starts_with(digits[d])) ++d;
    if (d == digits.size()) return false;
    k = k * 10 + static_cast<int>(d);
    rest = rest.substr(digits[d].size());
    ++count;
  }
  if (count == 0) return false;
  v = m * std::pow(10.0, sign * k);
  return true;
}

std::vector<std::pair<double, double>> ticks(const svg_content& svg, const std::string& anchor) {
  std::vector<std::pair<double, double>> t;
  for (const svg_label& l : svg.labels) {
    if (l.anchor != anchor || l.text.empty()) continue;
    double v;
    if (!tick_value(l.text, v)) continue;
    t.emplace_back(anchor == "middle" ? l.x : l.y, v);
  }
  return t;
}

double lowest(const std::vector<std::pair<double, double>>& t) {
  double v = HUGE_VAL;
  for (const auto& p : t) v = std::min(v, p.second);
  return v;
}
double highest(const std::vector<std::pair<double, double>>& t) {
  double v = -HUGE_VAL;
  for (const auto& p : t) v = std::max(v, p.second);
  return v;
}

// The value at a pixel of an axis, from a straight line through its tick
// labels (of log10 of their values on a log axis).
double value_at(const std::vector<std::pair<double, double>>& t, double pixel, bool log) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [at, v] : t) {
    const double y = log ? std::log10(v) : v;
    sx += at;
    sy += y;
    sxx += at * at;
    sxy += at * y;
  }
  const double n = static_cast<double>(t.size());
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double y = (sy - slope * sx) / n + slope * pixel;
  return log ? std::pow(10.0, y) : y;
}

// --- fixtures ---------------------------------------------------------------

// The bundled half-sine transform (1,024 rows, 2,000 Hz), ondrel's response
// of a 100 Hz, Q = 10 system to it, both histories and the SRS of the input:
// the chain of the README's pictures, made once for all tests.
class PlotChain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new e2e::temp_folder;
    const path& d = folder->path();
    std::filesystem::copy_file(examples() / "half_sine_10g_11ms.txt", d / "input.txt");
    const e2e::run_result response = e2e::run_program(d, "input.txt\nresponse.txt\n100\n2\n10\n");
    ASSERT_EQ(response.status, 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"inverse", "input.txt", "-o", "pulse.txt"},
             {"inverse", "response.txt", "-o", "response_history.txt"},
             {"srs", "pulse.txt", "-o", "srs.txt", "--from", "10", "--to", "1000", "--method", "fft"}}) {
      const tool_result r = run_tool(args, {d, {}});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  static path at(const std::string& name) { return folder->path() / name; }
  static inline e2e::temp_folder* folder = nullptr;
};



// The files of a folder, for "nothing was left behind".
std::vector<std::string> listing(const path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- pictures ---------------------------------------------------------------

TEST_F(PlotChain, EachKindIsAPngOfTheRequestedSizeWithItsCurvesDrawn) {
  struct png_case {
    const char* what;
    std::vector<std::string> args;  // run in the chain's folder
    std::string picture;
    std::uint32_t width, height;
    int curves;  // coloured curves expected
  };
  const png_case cases[] = {
      {"spectra of input and response, and the transfer magnitude",
       {"plot", "spectrum", "input.txt", "response.txt", "-o", "spectrum.png", "--size", "640,420"},
       "spectrum.png", 640, 420, 3},
      {"input pulse and response in time",
       {"plot", "history", "pulse.txt", "response_history.txt", "-o", "history.png", "--size",
        "700,300", "--to", "0.2"},
       "history.png", 700, 300, 2},
      {"primary and residual SRS on the maximax's band",
       {"plot", "srs", "srs.txt", "-o", "srs.png", "--size", "500,500", "--title", "SRS"},
       "srs.png", 500, 500, 3},
      {"transform --plot, default size",
       {"transform", "pulse.txt", "-o", "again.txt", "--plot", "again.png"},
       "again.png", 900, 600, 1},
      {"inverse --plot", {"inverse", "input.txt", "-o", "pulse2.txt", "--plot", "pulse2.png"},
       "pulse2.png", 900, 600, 1},
      {"srs --plot", {"srs", "pulse.txt", "-o", "srs2.txt", "--plot", "srs2.PNG"}, "srs2.PNG",
       900, 600, 3},
      {"the SRS against period",
       {"plot", "srs", "srs.txt", "-o", "period.png", "--period", "--size", "640,480"},
       "period.png", 640, 480, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result r = run_tool(c.args, {folder->path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << "gnuplot warned: " << r.err;
    image picture;
    decode_png(e2e::read_file(at(c.picture)), picture);
    if (HasFatalFailure()) return;
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    const ink drawn = measure(picture);
    // Axes, ticks, labels and legend, and curves across the plot.
    EXPECT_GT(drawn.ink, picture.pixels.size() / 100);
    EXPECT_GT(drawn.curve_pixels, c.width / 2);
    EXPECT_GE(drawn.hues, c.curves);
    // The picture's permissions are those of a new file, not mkstemp's 0600.
    struct stat st;
    ASSERT_EQ(::stat(at(c.picture).c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u);
  }
}

TEST_F(PlotChain, SvgIsWellFormedAndNamesEveryCurveWithItsUnits) {
  struct svg_case {
    const char* what;
    std::vector<std::string> args;
    std::string picture;
    // title, at least this many points (an SRS's residual peaks below the
    // maximax's axis are not drawn)
    std::vector<std::pair<std::string, long>> curves;
    std::vector<std::string> texts;                    // labels and legend headings
  };
  const svg_case cases[] = {
      {"spectrum",
       {"plot", "spectrum", "input.txt", "response.txt", "-o", "spectrum.svg"},
       "spectrum.svg",
       {{"input", 500}, {"response", 500}, {"|Y/X| response / input (right axis)", 500}},
       {"frequency (Hz)", "magnitude |X(f)| (G)", "transfer magnitude |Y/X| (G/G)"}},
      {"history",
       {"plot", "history", "pulse.txt", "response_history.txt", "-o", "history.svg"},
       "history.svg",
       {{"pulse", 1000}, {"response_history", 1000}},
       {"time (s)", "acceleration (G)"}},
      {"srs",
       {"plot", "srs", "srs.txt", "-o", "srs.svg"},
       "srs.svg",
       {{"maximax", 30}, {"primary, positive", 30}, {"primary, negative (magnitude)", 30},
        {"residual, positive", 10}, {"residual, negative (magnitude)", 10}},
       {"natural frequency (Hz)", "peak acceleration (G)", "srs: acceleration, 5 % damping (Q = 10)"}},
      {"two SRS: each curve names its file, damping and method",
       {"plot", "srs", "srs.txt", "srs_q5.txt", "-o", "srs2.svg"},
       "srs2.svg",
       {{"srs, 5 % damping (Q = 10), method fft: maximax", 30},
        {"srs, 5 % damping (Q = 10), method fft: residual", 10},
        {"srs_q5, 10 % damping (Q = 5), method recursive: primary", 30},
        {"srs_q5, 10 % damping (Q = 5), method recursive: maximax", 30}},
       {"acceleration"}},
      {"a four-column table, as srs wrote them before primary and residual",
       {"plot", "srs", "four.txt", "-o", "four.svg"},
       "four.svg",
       {{"positive peak", 3}, {"negative peak (magnitude)", 3}, {"maximax", 3}},
       {"peak acceleration (G)", "four: acceleration, 5 % damping (Q = 10)"}},
      {"srs --kind pseudo-velocity --units imperial, on four-coordinate paper",
       {"plot", "srs", "pv_in.txt", "-o", "pv_in.svg", "--tripartite"},
       "pv_in.svg",
       {{"maximax", 30}, {"primary, negative (magnitude)", 30}},
       {"peak pseudo-velocity (in/s)", "1 in", "10 G"}},
      {"srs --kind displacement --plot", {"srs", "pulse.txt", "-o", "d.txt", "--kind", "displacement",
       "--from", "10", "--to", "200", "--plot", "d.svg"},
       "d.svg",
       {{"maximax", 20}},
       {"peak relative displacement (mm)"}},
      {"an SRS whose primary negative peaks are all 0: that curve left out",
       {"plot", "srs", "one_sided.txt", "-o", "one_sided.svg"},
       "one_sided.svg",
       {{"maximax", 3}, {"primary, positive", 3}, {"residual, positive", 3},
        {"residual, negative (magnitude)", 3}},
       {"one_sided: acceleration, 5 % damping (Q = 10)"}},
      {"another kind: its name and unit on the axis",
       {"plot", "srs", "displacement.txt", "-o", "displacement.svg"},
       "displacement.svg",
       {{"maximax", 3}, {"residual, negative (magnitude)", 3}},
       {"peak relative displacement (in)", "displacement: displacement, 2.5 % damping (Q = 20)"}},
  };
  ASSERT_EQ(run_tool({"srs", "pulse.txt", "-o", "pv_in.txt", "--kind", "pseudo-velocity", "--units",
                      "imperial", "--from", "1", "--to", "200", "--method", "fft"},
                     {folder->path(), {}})
                .status,
            0);
  e2e::write_file(at("four.txt"),
                  "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = 10, method fft\n"
                  "10 4 3 4\n20 7 6 7\n40 9 8 9\n80 10 4 10\n");
  e2e::write_file(at("displacement.txt"),
                  "# natural_frequency_hz primary_positive primary_negative residual_positive "
                  "residual_negative maximax   kind displacement, unit in, Q = 20, method recursive\n"
                  "10 0.4 0.3 0.5 0.45 0.5\n20 0.2 0.1 0.1 0.15 0.2\n40 0.05 0.04 0.01 0.02 0.05\n"
                  "80 0.02 0.01 0.001 0.002 0.02\n");
  // A pulse that never turns the response back: primary negative peaks of
  // 0 everywhere, which log axes cannot show; the other curves are drawn.
  e2e::write_file(at("one_sided.txt"),
                  "# natural_frequency_hz primary_positive primary_negative residual_positive "
                  "residual_negative maximax   kind acceleration, unit G, Q = 10, method recursive\n"
                  "10 0.1 0 0.5 0.4 0.5\n20 0.2 0 0.9 0.8 0.9\n40 0.4 0 1.2 1.1 1.2\n");
  ASSERT_EQ(run_tool({"srs", "pulse.txt", "-o", "srs_q5.txt", "--q", "5", "--method",
                      "recursive", "--from", "10", "--to", "1000"},
                     {folder->path(), {}})
                .status,
            0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result r = run_tool(c.args, {folder->path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(at(c.picture));
    ASSERT_TRUE(svg.parsed) << svg.error;
    for (const auto& [title, points] : c.curves) {
      const auto found = std::find_if(svg.curves.begin(), svg.curves.end(),
                                      [&](const auto& curve) { return curve.first == title; });
      ASSERT_NE(found, svg.curves.end()) << "no curve titled " << title;
      EXPECT_GE(found->second, points) << title;
    }
    for (const std::string& text : c.texts) {
      EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), text), svg.texts.end()) << text;
    }
    if (std::string(c.picture) == "one_sided.svg") {
      EXPECT_EQ(std::count_if(svg.curves.begin(), svg.curves.end(),
                              [](const auto& curve) { return curve.first == "primary, negative (magnitude)"; }),
                0);
    }
  }
}

TEST(Plot, SpectrumLeavesOutWhatALogAxisCannotShowAndSaysHowMany) {
  // 8 rows at 250 Hz steps: row 0 (0 Hz) never counts; rows 1..4 are the
  // non-negative half; rows 5..7 are not plotted at all.
  const std::string input =
      "0 1 0\n250 1 0\n500 0.5 0.5\n750 0.25 0\n1000 0.1 0\n"
      "-750 1.#INF 0\n-500 0 0\n-250 -1.#IND 0\n";
  struct spectrum_case {
    const char* what;
    std::string response;
    std::vector<std::string> titles;  // curves expected, in order
  };
  const spectrum_case cases[] = {
      {"an ondrel response of the same rows: three-digit exponents, 1.#INF and a zero row",
       "            0  1.000e+000             0\r\n"
       "       250.00      1.#INF             0\r\n"
       "       500.00           0             0\r\n"
       "       750.00  5.000e-001     -1.#IND\r\n"
       "      1000.00  2.000e-001 -1.000e-003\r\n"
       "      -750.00      1.#QNB             0\r\n"
       "      -500.00           0             0\r\n"
       "      -250.00      1.#INF             0\r\n",
       {"input", "response (3 rows left out: not finite or zero)",
        "|Y/X| response / input (3 rows left out: not finite or zero) (right axis)"}},
      {"one row left out",
       "0 1 0\n250 0 0\n500 1 1\n750 1 0\n1000 1 0\n-750 1 0\n-500 1 1\n-250 1 0\n",
       {"input", "response (1 row left out: not finite or zero)",
        "|Y/X| response / input (1 row left out: not finite or zero) (right axis)"}},
      {"other frequencies: no transfer magnitude",
       "0 1 0\n100 1 0\n200 1 1\n300 1 0\n400 1 0\n-300 1 0\n-200 1 1\n-100 1 0\n",
       {"input", "response"}},
      {"other row count: no transfer magnitude", "0 1 0\n250 2 0\n500 2 0\n-250 2 0\n",
       {"input", "response"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "input.txt", input);
    e2e::write_file(dir / "response.txt", c.response);
    const tool_result r = run_tool({"plot", "spectrum", "input.txt", "response.txt", "-o", "s.svg"},
                                   {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(dir / "s.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    std::vector<std::string> titles;
    for (const auto& curve : svg.curves) titles.push_back(curve.first);
    EXPECT_EQ(titles, c.titles);
  }
}

// A number as the test writes it into a file: all its digits.
std::string digits(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A full-sided transform table of 8 rows at 250 Hz steps whose magnitudes at
// 250, 500, 750 and 1000 Hz are `m` (the negative half their mirror).
std::string transform_table(const std::array<double, 4>& m) {
  std::string t = "0 1 0\n";
  for (int i = 0; i < 4; ++i) t += std::to_string(250 * (i + 1)) + " " + digits(m[i]) + " 0\n";
  for (int i = 2; i >= 0; --i) t += std::to_string(-250 * (i + 1)) + " " + digits(m[i]) + " 0\n";
  return t;
}

TEST(Plot, LogAxesReachAtMostTenDecadesBelowTheLargestValue) {
  struct range_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> args;
    std::string anchor;              // the axis's tick labels: "end" left, "start" right
    double data_low, data_high;      // the values on that axis
    std::optional<std::pair<double, double>> asked;  // --range
  };
  const std::string input = transform_table({0.5, 0.25, 0.125, 0.0625});
  const range_case cases[] = {
      {"a notch of 1e-16 G",
       {{"t.txt", transform_table({0.5, 0.2, 1e-16, 0.1})}},
       {"plot", "spectrum", "t.txt", "-o", "p.svg"}, "end", 1e-16, 0.5, {}},
      {"no deep notch: the axis reaches the smallest value",
       {{"t.txt", transform_table({1, 0.2, 1e-3, 0.1})}},
       {"plot", "spectrum", "t.txt", "-o", "p.svg"}, "end", 1e-3, 1, {}},
      {"the notch, and --range",
       {{"t.txt", transform_table({0.5, 0.2, 1e-16, 0.1})}},
       {"plot", "spectrum", "t.txt", "-o", "p.svg", "--range", "1e-3,10"}, "end", 1e-16, 0.5,
       std::pair{1e-3, 10.0}},
      {"the transfer magnitude's axis",
       {{"x.txt", input}, {"y.txt", transform_table({1, 2.5e-14, 0.5, 0.25})}},
       {"plot", "spectrum", "x.txt", "y.txt", "-o", "p.svg"}, "start", 1e-13, 2, {}},
      {"an SRS with a negative peak of 1e-15 G: two decades below the maximax",
       {{"s.txt", "10 10 1e-15 10\n20 5 2 5\n40 3 1 3\n"}},
       {"plot", "srs", "s.txt", "-o", "p.svg"}, "end", 0.1, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    for (const auto& [name, text] : c.files) e2e::write_file(dir / name, text);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << r.err;
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    const auto axis = ticks(svg, c.anchor);
    ASSERT_GE(axis.size(), 2u);
    if (c.asked) {
      EXPECT_EQ(lowest(axis), c.asked->first);
      EXPECT_EQ(highest(axis), c.asked->second);
      continue;
    }
    // The foot of the axis: the smallest value, or the decade ten below
    // that of the largest if the smallest is further down.
    const double bottom = std::max(c.data_low, std::pow(10.0, std::floor(std::log10(c.data_high)) - 10));
    EXPECT_GE(lowest(axis), bottom / 10.01);
    EXPECT_LE(lowest(axis), bottom * 100.01);
    // Labelled perhaps every other decade: the top label at most two below.
    EXPECT_GE(highest(axis), c.data_high / 100.01);
  }
}

TEST(Plot, OnePointOrTwoRowsAreMarkedWhereTheirValuesAre) {
  struct point_case {
    const char* what;
    std::string file_text;  // data.txt
    std::vector<std::string> args;
    bool log;
    std::vector<std::vector<std::pair<double, double>>> points;  // each curve's; empty: from p.txt
  };
  const point_case cases[] = {
      {"srs --from 100 --to 100: one natural frequency",
       history_lines(half_sine(10, 0.011, 2000, 64), 2000),
       {"srs", "data.txt", "-o", "p.txt", "--from", "100", "--to", "100", "--plot", "p.svg"},
       true, {}},
      {"a transform of two rows: one frequency above 0", "0 1 0\n1000 0.5 0\n",
       {"plot", "spectrum", "data.txt", "-o", "p.svg"}, true, {{{1000, 0.5}}}},
      {"a history of two rows", "0 1\n0.001 2\n", {"plot", "history", "data.txt", "-o", "p.svg"},
       false, {{{0, 1}, {0.001, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "data.txt", c.file_text);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << "gnuplot warned: " << r.err;
    auto points = c.points;
    if (points.empty()) {
      // The SRS's one row: the curves are its maximax, then its primary and
      // residual peaks, positive and negative, as the columns come; the
      // vertical axis reaches two decades below the maximax, and a peak
      // below that has no mark.
      const auto rows = table_rows(e2e::read_file(dir / "p.txt"));
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].size(), 6u);
      const std::vector<double>& row = rows[0];
      ASSERT_EQ(row[0], 100);
      points.clear();
      for (const int column : {5, 1, 2, 3, 4}) {
        points.push_back({});
        if (row[column] >= row[5] / 100) points.back().emplace_back(100, row[column]);
      }
    }
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    ASSERT_EQ(svg.marks.size(), points.size());
    const auto x_axis = ticks(svg, "middle"), y_axis = ticks(svg, "end");
    ASSERT_GE(x_axis.size(), 2u);
    ASSERT_GE(y_axis.size(), 2u);
    for (std::size_t i = 0; i < points.size(); ++i) {
      // A mark at each point, then the legend's.
      ASSERT_EQ(svg.marks[i].size(), points[i].size() + 1) << "curve " << i;
      for (std::size_t k = 0; k < points[i].size(); ++k) {
        const auto [want_x, want_y] = points[i][k];
        const double x = value_at(x_axis, svg.marks[i][k].first, c.log);
        const double y = value_at(y_axis, svg.marks[i][k].second, c.log);
        if (c.log) {
          EXPECT_NEAR(x / want_x, 1, 0.03) << "curve " << i;
          EXPECT_NEAR(y / want_y, 1, 0.05) << "curve " << i;
        } else {
          // Within 2 % of the axes' spans (a label's baseline is a few
          // pixels off its tick).
          EXPECT_NEAR(x, want_x, 0.02 * (highest(x_axis) - lowest(x_axis))) << "curve " << i;
          EXPECT_NEAR(y, want_y, 0.02 * (highest(y_axis) - lowest(y_axis))) << "curve " << i;
        }
      }
    }
  }
}

// A point of a curve: natural frequency (Hz) and peak.
using srs_point_drawn = std::pair<double, double>;

// The corners a curve of these points should have against the period, in
// order of increasing period, cut to [from, to] where given: the points
// inside, and where the line crosses an end of the range, its value there
// (straight on log-log axes between the points beside it).
std::vector<srs_point_drawn> against_period(std::vector<srs_point_drawn> points, double from, double to) {
  for (auto& [x, v] : points) x = 1 / x;
  std::reverse(points.begin(), points.end());
  std::vector<srs_point_drawn> kept;
  const auto at = [](const srs_point_drawn& a, const srs_point_drawn& b, double t) {
    const double u = std::log(t / a.first) / std::log(b.first / a.first);
    return srs_point_drawn{t, a.second * std::pow(b.second / a.second, u)};
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    if (i > 0 && points[i - 1].first < from && p.first > from) kept.push_back(at(points[i - 1], p, from));
    if (p.first >= from && p.first <= to) kept.push_back(p);
    if (i > 0 && points[i - 1].first < to && p.first > to) kept.push_back(at(points[i - 1], p, to));
  }
  return kept;
}

TEST(Plot, SrsAgainstPeriodPutsEachPeakAtOneOverItsNaturalFrequency) {
  // Natural frequencies that are not their own reciprocals' mirror, and
  // peaks that differ from column to column and row to row.
  const std::vector<double> fns = {0.2, 0.5, 1.3, 4, 11, 30};
  std::vector<srs_point_drawn> pp, pn, rp, rn, mx, positive, negative, primary, residual, half_mx,
      half_primary, half_residual, pp_zero;
  std::string six = "# natural_frequency_hz primary_positive primary_negative residual_positive "
                    "residual_negative maximax   kind pseudo-acceleration, unit G, Q = 20, method recursive\n";
  std::string half = six, zero = six;
  std::string four = "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = 10, method fft\n";
  for (std::size_t k = 0; k < fns.size(); ++k) {
    const double f = fns[k], kk = static_cast<double>(k);
    const double a = 0.02 * std::pow(2.3, kk) + 0.01 * static_cast<double>(k % 2), b = 0.7 * a + 0.004,
                 c = 0.1 / (kk + 1), d = 0.07 / (kk + 1) + 0.002 * kk;
    const double m = std::max({a, b, c, d});
    pp.emplace_back(f, a), pn.emplace_back(f, b), rp.emplace_back(f, c), rn.emplace_back(f, d);
    mx.emplace_back(f, m);
    positive.emplace_back(f, std::max(a, c)), negative.emplace_back(f, std::max(b, d));
    primary.emplace_back(f, std::max(a, b)), residual.emplace_back(f, std::max(c, d));
    half_mx.emplace_back(f, m / 2), half_primary.emplace_back(f, std::max(a, b) / 2);
    half_residual.emplace_back(f, std::max(c, d) / 2);
    six += digits(f) + " " + digits(a) + " " + digits(b) + " " + digits(c) + " " + digits(d) + " " +
           digits(m) + "\n";
    half += digits(f) + " " + digits(a / 2) + " " + digits(b / 2) + " " + digits(c / 2) + " " +
            digits(d / 2) + " " + digits(m / 2) + "\n";
    four += digits(f) + " " + digits(std::max(a, c)) + " " + digits(std::max(b, d)) + " " + digits(m) + "\n";
    // No positive primary peak at the lowest two, as in a pulse's
    // relative displacement.
    pp_zero.emplace_back(f, k < 2 ? 0.0 : a);
    zero += digits(f) + " " + digits(pp_zero.back().second) + " " + digits(b) + " " + digits(c) + " " +
            digits(d) + " " + digits(m) + "\n";
  }
  struct period_case {
    const char* what;
    std::vector<std::string> args;  // six.txt, half.txt and four.txt are there
    std::vector<std::vector<srs_point_drawn>> curves;  // as drawn, in order
    double from = 0, to = HUGE_VAL;                    // --from, --to
    bool log_vertical = true;
  };
  const period_case cases[] = {
      {"a six-column table: the maximax and the four peaks",
       {"plot", "srs", "six.txt", "-o", "p.svg", "--period"}, {mx, pp, pn, rp, rn}},
      {"a four-column table, as srs wrote them before primary and residual",
       {"plot", "srs", "four.txt", "-o", "p.svg", "--period"}, {positive, negative, mx}},
      {"two tables: maximax, primary and residual of each",
       {"plot", "srs", "six.txt", "half.txt", "-o", "p.svg", "--period"},
       {mx, primary, residual, half_mx, half_primary, half_residual}},
      {"--from and --to are periods in seconds",
       {"plot", "srs", "six.txt", "-o", "p.svg", "--period", "--from", "0.1", "--to", "3"},
       {mx, pp, pn, rp, rn}, 0.1, 3},
      {"--linear: the peaks on a linear axis from 0, peaks of 0 drawn",
       {"plot", "srs", "zero.txt", "-o", "p.svg", "--period", "--linear"},
       {mx, pp_zero, pn, rp, rn}, 0, HUGE_VAL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "six.txt", six);
    e2e::write_file(dir / "half.txt", half);
    e2e::write_file(dir / "four.txt", four);
    e2e::write_file(dir / "zero.txt", zero);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << "gnuplot warned: " << r.err;
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    const auto has = [&](const std::string& text) {
      return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
    };
    EXPECT_TRUE(has("natural period (s)"));
    EXPECT_FALSE(has("natural frequency (Hz)"));
    auto x_axis = ticks(svg, "middle");
    const auto y_axis = ticks(svg, "end");
    ASSERT_GE(x_axis.size(), 2u);
    ASSERT_GE(y_axis.size(), 2u);
    // The periods increase to the right.
    std::sort(x_axis.begin(), x_axis.end());
    for (std::size_t i = 1; i < x_axis.size(); ++i) EXPECT_GT(x_axis[i].second, x_axis[i - 1].second);
    if (!c.log_vertical) {
      EXPECT_EQ(lowest(y_axis), 0);
    }
    ASSERT_EQ(svg.lines.size(), c.curves.size());
    for (std::size_t i = 0; i < c.curves.size(); ++i) {
      SCOPED_TRACE("curve " + std::to_string(i) + ", " + svg.curves[i].first);
      const std::vector<srs_point_drawn> want = against_period(c.curves[i], c.from, c.to);
      // Left to right, whichever way the path runs.
      std::vector<std::pair<double, double>> corners = svg.lines[i];
      std::sort(corners.begin(), corners.end());
      ASSERT_EQ(corners.size(), want.size());
      // Within 2 % of each axis's span (of decades on a log axis): a tick
      // label's baseline sits a few pixels off its tick.  Neighbouring
      // columns differ by 0.15 decades or more, a frequency from its period
      // by 0.2 or more.
      const double x_decades = std::log10(highest(x_axis) / lowest(x_axis)),
                   y_span = c.log_vertical ? std::log10(highest(y_axis) / lowest(y_axis))
                                           : highest(y_axis) - lowest(y_axis);
      for (std::size_t k = 0; k < want.size(); ++k) {
        const double x = value_at(x_axis, corners[k].first, true);
        const double y = value_at(y_axis, corners[k].second, c.log_vertical);
        EXPECT_NEAR(std::log10(x / want[k].first), 0, 0.02 * x_decades) << "corner " << k << ": T " << x;
        if (c.log_vertical) {
          EXPECT_NEAR(std::log10(y / want[k].second), 0, 0.02 * y_span) << "corner " << k << ": peak " << y;
        } else {
          EXPECT_NEAR(y, want[k].second, 0.02 * y_span) << "corner " << k;
        }
      }
    }
  }
}

// A rolling SRS map of 3 windows (starts 0, 0.5 and 2 s) and 4 natural
// frequencies, its maximax `value(w, f)`.
template <typename Value>
std::string srs_map(const std::vector<double>& starts, const std::vector<double>& frequencies,
                    Value value) {
  std::string t =
      "# window_start_s natural_frequency_hz primary_positive primary_negative residual_positive "
      "residual_negative maximax   kind acceleration, unit G, Q = 10, method recursive\n";
  for (std::size_t w = 0; w < starts.size(); ++w) {
    for (std::size_t f = 0; f < frequencies.size(); ++f) {
      const double v = value(w, f);
      t += digits(starts[w]) + " " + digits(frequencies[f]) + " " + digits(v) + " " + digits(v / 2) +
           " " + digits(v / 3) + " " + digits(v / 4) + " " + digits(v) + "\n";
    }
  }
  return t;
}

TEST(Plot, MapIsAHeatMapOfItsCellsWithAColourBar) {
  const std::vector<double> starts = {0, 0.5, 2}, frequencies = {10, 20, 50, 200};
  struct map_case {
    const char* what;
    std::string text;
    std::vector<double> values;  // window by window, as in the file
    std::vector<std::string> texts;
  };
  const auto value = [](std::size_t w, std::size_t f) {
    return w == 1 && f == 2 ? 0.0 : std::pow(10.0, 0.5 * static_cast<double>(w) - 0.3 * static_cast<double>(f));
  };
  std::vector<double> values, psd_values;
  std::string psd = "# window_start_s frequency_hz psd\n";
  for (std::size_t w = 0; w < starts.size(); ++w) {
    for (std::size_t f = 0; f < frequencies.size(); ++f) {
      values.push_back(value(w, f));
      // Fourteen decades: the scale stops four below the largest.
      psd_values.push_back(std::pow(10.0, -14.0 * static_cast<double>(w * 4 + f) / 11.0));
      psd += digits(starts[w]) + " " + digits(frequencies[f]) + " " + digits(psd_values.back()) + "\n";
    }
  }
  const map_case cases[] = {
      {"an SRS map with a cell of 0", srs_map(starts, frequencies, value), values,
       {"window start (s)", "natural frequency (Hz)", "maximax acceleration (G)",
        "m: SRS map, 3 windows, 5 % damping (Q = 10), method recursive; 1 cell is 0, at the foot of the scale"}},
      {"a PSD map over fourteen decades", psd, psd_values,
       {"window start (s)", "frequency (Hz)", "PSD (G²/Hz)", "m: PSD map, 3 windows"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "m.txt", c.text);
    const tool_result r = run_tool({"plot", "map", "m.txt", "-o", "m.svg"}, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << r.err;
    const svg_content svg = read_svg(dir / "m.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    for (const std::string& text : c.texts) {
      EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), text), svg.texts.end()) << text;
    }
    // One cell a window and frequency, window by window.
    ASSERT_EQ(svg.cells.size(), starts.size() * frequencies.size());
    const auto cell = [&](std::size_t w, std::size_t f) { return svg.cells[w * frequencies.size() + f]; };
    // Time across: the cells' left edges at the windows' starts.
    const double pixels_a_second = (cell(1, 0).left - cell(0, 0).left) / (starts[1] - starts[0]);
    ASSERT_GT(pixels_a_second, 0);
    for (std::size_t w = 0; w < starts.size(); ++w) {
      for (std::size_t f = 0; f < frequencies.size(); ++f) {
        EXPECT_NEAR(cell(w, f).left - cell(0, 0).left, (starts[w] - starts[0]) * pixels_a_second, 1.0);
      }
    }
    // Frequency up on a log axis: each cell's foot halfway (geometrically)
    // to the frequency below.
    const auto foot = [&](std::size_t f) { return std::sqrt(frequencies[f - 1] * frequencies[f]); };
    const double pixels_a_decade = (cell(0, 1).bottom - cell(0, 2).bottom) / std::log10(foot(2) / foot(1));
    ASSERT_GT(pixels_a_decade, 0);
    for (std::size_t f = 2; f < frequencies.size(); ++f) {
      EXPECT_NEAR(cell(0, 1).bottom - cell(0, f).bottom, std::log10(foot(f) / foot(1)) * pixels_a_decade, 1.0);
    }
    // The colours: from the scale's foot (dark purple) to its head (yellow),
    // brighter for each larger value; 0 and values below the foot at the foot.
    const double largest = *std::max_element(c.values.begin(), c.values.end());
    const double scale_foot = largest / 1e4;
    double least = largest;
    for (double v : c.values) {
      if (v > 0) least = std::min(least, v);
    }
    const auto brightness = [](const svg_cell& k) { return 0.2126 * k.r + 0.7152 * k.g + 0.0722 * k.b; };
    const auto near = [](const svg_cell& k, int r, int g, int b) {
      return std::abs(k.r - r) <= 2 && std::abs(k.g - g) <= 2 && std::abs(k.b - b) <= 2;
    };
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const svg_cell& k = svg.cells[i];
      if (c.values[i] == largest) {
        EXPECT_TRUE(near(k, 253, 231, 37)) << i;
      }
      if (c.values[i] <= std::max(least, scale_foot)) {
        EXPECT_TRUE(near(k, 68, 1, 84)) << i;
      }
      for (std::size_t j = 0; j < c.values.size(); ++j) {
        if (c.values[j] > c.values[i] && c.values[j] > std::max(least, scale_foot)) {
          EXPECT_GT(brightness(svg.cells[j]), brightness(k)) << i << " below " << j;
        }
      }
    }
    // The colour bar's labels span the scale, its ends labelled (to three
    // digits), four labels at least.
    const auto bar = ticks(svg, "start");
    ASSERT_GE(bar.size(), 4u);
    EXPECT_NEAR(lowest(bar), std::max(least, scale_foot), 0.005 * std::max(least, scale_foot));
    EXPECT_NEAR(highest(bar), largest, 0.005 * largest);
  }

  // And as a PNG: the size asked for, in the scale's many colours.
  e2e::temp_folder dir;
  e2e::write_file(dir / "m.txt", srs_map(starts, frequencies, value));
  const tool_result r =
      run_tool({"plot", "map", "m.txt", "-o", "m.png", "--size", "640,480"}, {dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  image picture;
  decode_png(e2e::read_file(dir / "m.png"), picture);
  if (HasFatalFailure()) return;
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 480u);
  const ink drawn = measure(picture);
  EXPECT_GT(drawn.curve_pixels, picture.pixels.size() / 3) << "the cells fill the plot";
  // A colour of its own for each of the 11 values above 0, in large areas.
  std::map<std::array<unsigned char, 3>, std::size_t> areas;
  for (const auto& p : picture.pixels) ++areas[p];
  const auto large = std::count_if(areas.begin(), areas.end(), [](const auto& a) {
    const auto [r, g, b] = a.first;
    return a.second >= 1000 && std::max({r, g, b}) - std::min({r, g, b}) >= 60;
  });
  EXPECT_GE(large, 11);
}

TEST(Plot, MapOfMoreWindowsThanPixelsKeepsEachColumnsLargest) {
  // 1,000 windows of 0.1 s in a picture 400 pixels wide; one shock of 100 G
  // in window 537 among windows of 1 G.
  std::string text = "# window_start_s natural_frequency_hz primary_positive primary_negative "
                     "residual_positive residual_negative maximax\n";
  constexpr std::size_t windows = 1000, shock = 537;
  for (std::size_t w = 0; w < windows; ++w) {
    for (const double f : {50.0, 500.0}) {
      const double v = w == shock && f == 500.0 ? 100.0 : 1.0;
      text += digits(0.1 * static_cast<double>(w)) + " " + digits(f) + " 1 1 1 1 " + digits(v) + "\n";
    }
  }
  e2e::temp_folder dir;
  e2e::write_file(dir / "m.txt", text);
  const tool_result r =
      run_tool({"plot", "map", "m.txt", "-o", "m.svg", "--size", "400,300"}, {dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  const svg_content svg = read_svg(dir / "m.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  // The note says how many windows a column holds; the cells are that many
  // fewer, and still span the record.
  std::size_t per_column = 0;
  for (const std::string& t : svg.texts) {
    const std::size_t at = t.find("each column the largest of ");
    if (at != std::string::npos) per_column = std::stoul(t.substr(at + 27));
  }
  ASSERT_GT(per_column, 1u);
  const std::size_t columns = (windows + per_column - 1) / per_column;
  ASSERT_EQ(svg.cells.size(), columns * 2);
  EXPECT_LE(columns, 400u) << "no more columns than the picture has pixels";
  // The shock's column is the head of the scale, every other cell its foot.
  const std::size_t shock_cell = shock / per_column * 2 + 1;
  for (std::size_t i = 0; i < svg.cells.size(); ++i) {
    const svg_cell& k = svg.cells[i];
    const bool head = std::abs(k.r - 253) <= 2 && std::abs(k.g - 231) <= 2 && std::abs(k.b - 37) <= 2;
    const bool foot = std::abs(k.r - 68) <= 2 && std::abs(k.g - 1) <= 2 && std::abs(k.b - 84) <= 2;
    EXPECT_TRUE(i == shock_cell ? head : foot) << "cell " << i;
  }
  // Its column starts where its first window does.
  const double left = svg.cells.front().left, right = svg.cells[(columns - 1) * 2].left;
  const double first_window = 0.1 * static_cast<double>(shock / per_column * per_column);
  const double last_column = 0.1 * static_cast<double>((columns - 1) * per_column);
  EXPECT_NEAR(svg.cells[shock_cell].left, left + (right - left) * first_window / last_column, 0.5);
}

// A pseudo-velocity table as srs writes them, of a spectrum shaped like a
// pulse's: rising as f at low natural frequencies (constant displacement),
// flat, then falling as 1/f (constant pseudo-acceleration).
std::string pseudo_velocity_table(const std::string& unit, double scale) {
  std::string t = "# natural_frequency_hz primary_positive primary_negative residual_positive "
                  "residual_negative maximax   kind pseudo-velocity, unit " + unit +
                  ", Q = 10, method recursive\n";
  for (double f = 2; f <= 2000 * 1.0001; f *= std::pow(2.0, 1.0 / 3)) {
    const double pv = scale * 0.5 / (1 + 30 / f) / (1 + f / 150);
    t += digits(f) + " " + digits(pv) + " " + digits(0.8 * pv) + " " + digits(0.6 * pv) + " " +
         digits(0.4 * pv) + " " + digits(pv) + "\n";
  }
  return t;
}

TEST(Plot, TripartiteLinesAreLabelledWhereTheyHaveTheirValues) {
  struct tripartite_case {
    const char* what;
    std::string table;
    std::string velocity_unit, displacement_unit;
    double displacement_scale;  // the displacement unit in the velocity's length
    double g;                   // 1 G in the velocity's length a second squared
  };
  const tripartite_case cases[] = {
      {"si: m/s, mm and G", pseudo_velocity_table("m/s", 1), "m/s", "mm", 1000, 9.80665},
      {"imperial: in/s, in and G", pseudo_velocity_table("in/s", 39.37), "in/s", "in", 1, 386.0886},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "pv.txt", c.table);
    const tool_result r =
        run_tool({"plot", "srs", "pv.txt", "-o", "t.svg", "--tripartite"}, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("gnuplot:"), std::string::npos) << r.err;
    const svg_content svg = read_svg(dir / "t.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), "peak pseudo-velocity (" + c.velocity_unit + ")"),
              svg.texts.end());
    const auto x_axis = ticks(svg, "middle"), y_axis = ticks(svg, "end");
    ASSERT_GE(x_axis.size(), 2u);
    ASSERT_GE(y_axis.size(), 2u);
    // The data in pixels, from the table's maximax.
    const auto rows = table_rows(c.table);
    const auto pixel_x = [&](double f) {
      // Invert value_at, which is linear in the pixel.
      const double a = std::log10(value_at(x_axis, 0, true)), b = std::log10(value_at(x_axis, 1, true));
      return (std::log10(f) - a) / (b - a);
    };
    const auto pixel_y = [&](double v) {
      const double a = std::log10(value_at(y_axis, 0, true)), b = std::log10(value_at(y_axis, 1, true));
      return (std::log10(v) - a) / (b - a);
    };
    int displacement_labels = 0, acceleration_labels = 0;
    std::set<std::string> seen;  // the SVG writes a boxed label twice: its box, then its text
    for (const svg_label& l : svg.labels) {
      if (!seen.insert(l.text + "@" + std::to_string(l.x) + "," + std::to_string(l.y)).second) continue;
      // "0.01 mm", "10⁻⁵ G": a value as the axes write it, and a unit.
      const std::size_t space = l.text.find(' ');
      if (space == std::string::npos || l.text.find(' ', space + 1) != std::string::npos) continue;
      double value = 0;
      if (!tick_value(l.text.substr(0, space), value)) continue;
      const std::string unit = l.text.substr(space + 1);
      const bool is_d = unit == c.displacement_unit, is_a = unit == "G";
      if (!is_d && !is_a) continue;
      SCOPED_TRACE(l.text);
      // On its line: the frequency and pseudo-velocity where it stands give
      // its value, D = PV / omega or A = omega PV.
      const double f = value_at(x_axis, l.x, true), pv = value_at(y_axis, l.y, true);
      const double omega = 2 * std::acos(-1.0) * f;
      const double there = is_d ? pv / omega * c.displacement_scale : pv * omega / c.g;
      EXPECT_NEAR(there / value, 1, 0.04);
      // A round value: 1, 2 or 5 times a power of ten.
      const double mantissa = value / std::pow(10.0, std::floor(std::log10(value) + 1e-9));
      EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                  std::fabs(mantissa - 5) < 1e-9) << mantissa;
      // Clear of the data: no maximax segment passes under its middle.
      for (std::size_t i = 1; i < rows.size(); ++i) {
        const double xa = pixel_x(rows[i - 1][0]), ya = pixel_y(rows[i - 1][5]);
        const double xb = pixel_x(rows[i][0]), yb = pixel_y(rows[i][5]);
        const double dx = xb - xa, dy = yb - ya;
        const double t = std::clamp(((l.x - xa) * dx + (l.y - ya) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        EXPECT_GT(std::hypot(l.x - xa - t * dx, l.y - ya - t * dy), 6) << "over the data at " << rows[i][0];
      }
      ++(is_d ? displacement_labels : acceleration_labels);
    }
    EXPECT_GE(displacement_labels, 3);
    EXPECT_GE(acceleration_labels, 3);
    // The lines themselves: two curves without a title, a stretch a line.
    long unnamed_lines = 0;
    for (const auto& [title, lines] : svg.curves) {
      if (title.empty()) unnamed_lines += lines;
    }
    EXPECT_GE(unnamed_lines, displacement_labels + acceleration_labels);

    // As a PNG: the size asked for, the band and the primary and residual
    // curves in their colours over the grid's pale lines.
    const tool_result png = run_tool(
        {"plot", "srs", "pv.txt", "-o", "t.png", "--tripartite", "--size", "700,560"}, {dir.path(), {}});
    ASSERT_EQ(png.status, 0) << png.err;
    image picture;
    decode_png(e2e::read_file(dir / "t.png"), picture);
    if (HasFatalFailure()) return;
    EXPECT_EQ(picture.width, 700u);
    EXPECT_EQ(picture.height, 560u);
    const ink drawn = measure(picture);
    EXPECT_GT(drawn.curve_pixels, picture.width);
    EXPECT_GE(drawn.hues, 3);
  }
}

TEST(Plot, RoundValuesAreOneTwoFiveOrDecades) {
  struct round_case {
    double low, high;
    std::vector<double> values;
  };
  const round_case cases[] = {
      {0.013, 0.9, {0.02, 0.05, 0.1, 0.2, 0.5}},
      {1, 1000, {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}},
      {3e-4, 2e1, {1e-3, 1e-2, 1e-1, 1, 10}},  // more than three decades
      {0.3, 0.4, {}},
      {5, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
    const std::vector<double> got = ondrel::tools::round_values(c.low, c.high);
    ASSERT_EQ(got.size(), c.values.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.values[i]);
  }
}

TEST(Plot, NothingPlottableOrUnusableInputIsAnErrorAndMakesNoPicture) {
  struct error_case {
    const char* what;
    std::vector<std::string> args;
    std::string file_text;  // written as data.txt
    std::string message;
    bool picture_before = true;  // p.png exists and must stay as it is
  };
  const std::string srs_table = "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g\n"
                                "10 1 1 1\n20 2 1 2\n";
  const error_case cases[] = {
      {"a spectrum of zeros and non-finite rows",
       {"plot", "spectrum", "data.txt", "-o", "p.png"},
       "0 1 0\n1 0 0\n2 1.#INF 0\n3 0 0\n",
       "data.txt: nothing to plot on log axes: 1 of its 4 rows is infinite or not a number, and "
       "none of the others has a value above 0"},
      {"a spectrum of zeros", {"plot", "spectrum", "data.txt", "-o", "p.png"},
       "0 1 0\n1 0 0\n2 0 0\n3 0 0\n",
       "data.txt: nothing to plot on log axes: none of its 4 rows has a value above 0"},
      {"a spectrum whose rows to plot are infinite or not a number",
       {"plot", "spectrum", "data.txt", "-o", "p.png"}, "0 1 0\n1 1.#INF 0\n2 -1.#IND 0\n3 1 0\n",
       "data.txt: nothing to plot on log axes: every row it plots is infinite or not a number (2 of "
       "its 4 rows)"},
      {"--range on a log axis from 0", {"plot", "spectrum", "data.txt", "-o", "p.png", "--range", "0,1"},
       "0 1 0\n1 1 0\n", "--range '0,1': the vertical axis is logarithmic, YMIN must be above 0"},
      {"--range upside down", {"plot", "history", "data.txt", "-o", "p.png", "--range", "2,-1"},
       "0 1\n1 2\n", "--range '2,-1': YMIN must be below YMAX"},
      {"--range of one number", {"plot", "srs", "data.txt", "-o", "p.png", "--range", "10"},
       srs_table, "--range '10': YMIN,YMAX, two numbers"},
      {"--range of words", {"plot", "map", "data.txt", "-o", "p.png", "--range", "a,b"},
       "0 10 1\n", "--range 'a,b': YMIN,YMAX, two numbers"},
      {"--tripartite of an acceleration SRS", {"plot", "srs", "data.txt", "-o", "p.png", "--tripartite"},
       srs_table, "data.txt: --tripartite draws pseudo-velocity spectra; this one is of acceleration"},
      {"--tripartite of a displacement SRS", {"plot", "srs", "data.txt", "-o", "p.png", "--tripartite"},
       "# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative "
       "maximax   kind displacement, unit mm, Q = 10, method fft\n10 1 1 1 1 1\n",
       "data.txt: --tripartite draws pseudo-velocity spectra; this one is of displacement"},
      {"--tripartite of a history", {"plot", "history", "data.txt", "-o", "p.png", "--tripartite"},
       "0 1\n1 2\n", "--tripartite is for plot srs"},
      {"--period with --tripartite", {"plot", "srs", "data.txt", "-o", "p.png", "--period", "--tripartite"},
       srs_table, "--period and --tripartite cannot go together"},
      {"--linear with --tripartite", {"plot", "srs", "data.txt", "-o", "p.png", "--linear", "--tripartite"},
       srs_table, "--linear and --tripartite cannot go together"},
      {"--linear of a spectrum", {"plot", "spectrum", "data.txt", "-o", "p.png", "--linear"},
       "0 1 0\n1 1 0\n", "--linear is for plot srs"},
      {"--period of a psd", {"plot", "psd", "data.txt", "-o", "p.png", "--period"},
       "10 1\n20 2\n", "--period is for plot srs"},
      {"--period from 0 s", {"plot", "srs", "data.txt", "-o", "p.png", "--period", "--from", "0"},
       srs_table, "--from and --to are periods above 0 s on a log axis"},
      {"--tripartite given a value", {"plot", "srs", "data.txt", "-o", "p.png", "--tripartite=yes"},
       srs_table, "--tripartite takes no value"},
      {"two kinds on one axis", {"plot", "srs", "data.txt", "other.txt", "-o", "p.png"}, srs_table,
       "other.txt: a spectrum of pseudo-velocity in in/s cannot share an axis with data, of "
       "acceleration in G"},
      {"two maps", {"plot", "map", "data.txt", "data.txt", "-o", "p.png"}, "0 10 1\n",
       "plot map draws one map"},
      {"a map of zeros", {"plot", "map", "data.txt", "-o", "p.png"}, "0 10 0\n0 20 0\n1 10 0\n1 20 0\n",
       "data.txt: nothing to plot on a log colour scale: every value of its 4 rows is 0"},
      {"a map's windows all before --from", {"plot", "map", "data.txt", "-o", "p.png", "--from", "10", "--to", "20"},
       "0 10 1\n0 20 1\n1 10 1\n1 20 1\n",
       "data.txt: nothing to plot: --from 10 --to 20 s misses its 2 windows, whose cells span 0 to 2 s"},
      {"a map's windows all after --to", {"plot", "map", "data.txt", "-o", "p.png", "--to", "-1"},
       "0 10 1\n0 20 1\n1 10 1\n1 20 1\n",
       "data.txt: nothing to plot: --to -1 s misses its 2 windows, whose cells span 0 to 2 s"},
      {"a map's frequencies below --range", {"plot", "map", "data.txt", "-o", "p.png", "--range", "1000,2000"},
       "0 10 1\n0 20 1\n", "data.txt: nothing to plot: --range 1000,2000 Hz is outside its frequencies"},
      {"a map's window repeated", {"plot", "map", "data.txt", "-o", "p.png"},
       "0 10 1\n0 20 1\n\n0 10 1\n0 20 1\n", "data.txt:4: window start '0' s repeated"},
      {"a PSD's rows all below --from", {"plot", "psd", "data.txt", "-o", "p.png", "--from", "1000", "--to", "2000"},
       "0 1\n10 1\n500 1\n",
       "data.txt: nothing to plot: none of its 3 rows lies within --from 1000 --to 2000 Hz (its rows run "
       "from 0 to 500 Hz)"},
      {"an SRS whose values are all below --range", {"plot", "srs", "data.txt", "-o", "p.png", "--range", "1e9,1e10"},
       srs_table, "nothing to plot: --range 1e+09,1e+10 is outside every value on the vertical axis (1 to 2)"},
      {"a history whose values are all above --range", {"plot", "history", "data.txt", "-o", "p.png", "--range", "-5,0.5"},
       "0 1\n1 2\n", "nothing to plot: --range -5,0.5 is outside every value on the vertical axis (1 to 2)"},
      {"a map whose second window has other frequencies", {"plot", "map", "data.txt", "-o", "p.png"},
       "0 10 1\n0 20 1\n1 10 1\n1 30 1\n", "data.txt:4: frequency '30' Hz where the first window has 20 Hz"},
      {"an SRS whose negative peaks are all zero",
       {"plot", "srs", "data.txt", "-o", "p.png"},
       "10 1 0 1\n20 2 0 2\n",
       "data.txt: nothing to plot on log axes: none of its 2 rows has a value above 0"},
      {"an SRS of primary and residual peaks whose maximax is all zero",
       {"plot", "srs", "data.txt", "-o", "p.png"},
       "10 1 0 1 0 0\n20 2 0 2 0 0\n",
       "data.txt: nothing to plot on log axes: none of its 2 rows has a value above 0"},
      {"an SRS line of three columns", {"plot", "srs", "data.txt", "-o", "p.png"},
       "10 1 1 1\n20 2 2\n", "data.txt:2: expected 4 columns"},
      {"a history that is not one", {"plot", "history", "data.txt", "-o", "p.png"}, "0 1\n1 x\n",
       "data.txt:2: 'x' is not a number"},
      {"the picture is an input", {"plot", "srs", "data.txt", "p.png", "-o", "p.png"}, srs_table,
       "p.png: given as both a file to plot and the picture (-o): each needs a file of its own"},
      {"--plot names the output, which is not written yet",
       {"srs", "data.txt", "-o", "p.png", "--plot", "./p.png"}, "0 1\n1 2\n",
       "./p.png: the same file as p.png, given as both the output (-o) and the picture (--plot)",
       false},
      {"no picture format", {"plot", "srs", "data.txt", "-o", "p.eps"}, srs_table,
       "p.eps: the picture's name must end in .png, .svg or .pdf"},
      {"unknown kind", {"plot", "bode", "data.txt", "-o", "p.png"}, srs_table,
       "'bode' is not a kind of plot"},
      {"bad size", {"plot", "srs", "data.txt", "-o", "p.png", "--size", "640x"}, srs_table,
       "--size '640x': WxH (or W,H) in pixels"},
      {"a range backwards", {"plot", "srs", "data.txt", "-o", "p.png", "--from", "100", "--to", "10"},
       srs_table, "--to must be above --from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "data.txt", c.file_text);
    e2e::write_file(dir / "other.txt", pseudo_velocity_table("in/s", 1));
    if (c.picture_before) e2e::write_file(dir / "p.png", "keep");
    const std::vector<std::string> before = listing(dir.path());
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(listing(dir.path()), before) << "a file was made or removed";
    if (c.picture_before) {
      EXPECT_EQ(e2e::read_file(dir / "p.png"), "keep");
    }
  }
}

// --- gnuplot missing or failing -------------------------------------------

TEST(Plot, MissingGnuplotNamesThePackageAndMakesNothing) {
  e2e::temp_folder dir;
  std::filesystem::create_directory(dir / "bin");  // a PATH without gnuplot
  e2e::write_file(dir / "history.txt", history_lines(half_sine(10, 0.011, 2000, 64), 2000));
  e2e::write_file(dir / "table.txt", "0 1 0\n1 1 0\n2 1 0\n3 1 0\n");
  e2e::write_file(dir / "srs.txt", "10 1 1 1\n20 2 1 2\n");
  const std::vector<std::vector<std::string>> commands = {
      {"plot", "spectrum", "table.txt", "-o", "p.png"},
      {"plot", "history", "history.txt", "-o", "p.svg"},
      {"plot", "srs", "srs.txt", "-o", "p.png"},
      {"transform", "history.txt", "-o", "out.txt", "--plot", "p.png"},
      {"inverse", "table.txt", "-o", "out.txt", "--plot", "p.png"},
      {"srs", "history.txt", "-o", "out.txt", "--plot", "p.png", "--to", "200"},
  };
  const std::vector<std::string> before = listing(dir.path());
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const tool_result r = run_tool(args, {dir.path(), {{"PATH", (dir / "bin").string()}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("gnuplot is not on the PATH"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("apt-get install gnuplot-nox"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path()), before) << "neither the picture nor the command's output";
  }
}

// A stand-in for gnuplot on the PATH that writes what it read and its
// arguments beside it, prints `out`, complains `err` and exits `status`.
void fake_gnuplot(const path& bin, const std::string& out, const std::string& err, int status) {
  std::filesystem::create_directories(bin);
  const path program = bin / "gnuplot";
  // Shell built-ins only: the PATH holds nothing else.
  e2e::write_file(program, "#!/bin/sh\nwhile IFS= read -r l; do printf '%s\\n' \"$l\"; done > \"${0%/*}/script\"\n"
                           "echo \"$@\" > \"${0%/*}/args\"\n"
                           "printf '%s' '" + out + "'\nprintf '%s\\n' '" + err + "' >&2\nexit " +
                               std::to_string(status) + "\n");
  ::chmod(program.c_str(), 0755);
}

TEST(Plot, AFailedGnuplotLeavesTheTargetAsItWas) {
  struct failure_case {
    const char* what;
    std::string out, err;
    int status;
    std::string message;
  };
  const failure_case cases[] = {
      {"an error after part of the picture", "\x89PNG partial",
       "gnuplot> plot\n         ^\n         line 12: all points y value undefined!", 1,
       "p.png: cannot draw the picture: no point to draw: none lies within the horizontal range"},
      {"success without a picture", "", "", 0, "p.png: cannot draw the picture: gnuplot drew nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    fake_gnuplot(dir / "bin", c.out, c.err, c.status);
    e2e::write_file(dir / "srs.txt", "10 1 1 1\n20 2 1 2\n");
    e2e::write_file(dir / "p.png", "the picture from before");
    const std::vector<std::string> before = listing(dir.path());
    const tool_result r = run_tool({"plot", "srs", "srs.txt", "-o", "p.png"},
                                   {dir.path(), {{"PATH", (dir / "bin").string()}}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(e2e::read_file(dir / "p.png"), "the picture from before");
    EXPECT_EQ(listing(dir.path()), before) << "the temporary picture was left behind";
    // The script came on standard input, the data in it; no file name on
    // gnuplot's command line.
    EXPECT_NE(e2e::read_file(dir / "bin" / "script").find("$c0 << EOD\n10 1\n20 2\nEOD\n"),
              std::string::npos);
    EXPECT_EQ(e2e::read_file(dir / "bin" / "args"), "-d\n");
  }
}

TEST(Plot, FileNamesAndTitlesCannotBreakOutOfTheScript) {
  e2e::temp_folder dir;
  // A quote, a double quote, a backslash, a line end, a byte that is not
  // UTF-8, a backquoted command and a macro: any of them, unquoted or
  // double-quoted, would end the string or run something.
  const std::string nasty = "it's \"x\\\ny\xff`touch pwned` @GPVAL_VERSION.txt";
  e2e::write_file(dir / nasty, "# natural_frequency_hz positive_peak_g negative_peak_g maximax_g   Q = 10, method fft\n"
                               "10 1 1 1\n20 2 1 2\n40 3 2 3\n");
  const std::string title = "title ' `touch pwned2` \" \\";
  e2e::write_file(dir / "plain.txt", e2e::read_file(dir / nasty));
  const tool_result r = run_tool({"plot", "srs", nasty, "plain.txt", "-o", "nasty.svg", "--title", title},
                                 {dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
  const svg_content svg = read_svg(dir / "nasty.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  const auto has = [&](const std::string& text) {
    return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
  };
  EXPECT_TRUE(has("it's \"x\\?y?`touch pwned` @GPVAL_VERSION: maximax"));
  EXPECT_TRUE(has(title));
}

TEST(Plot, GnuplotIsTheFirstExecutableFileOnThePath) {
  e2e::temp_folder dir;
  const auto make = [&](const std::string& name, int mode) {
    std::filesystem::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, "#!/bin/sh\n");
    ::chmod((dir / name).c_str(), mode);
  };
  make("a/gnuplot", 0644);                                   // not executable
  std::filesystem::create_directories(dir / "b" / "gnuplot");  // a folder
  make("c/gnuplot", 0755);
  make("d/gnuplot", 0755);
  const std::string a = (dir / "a").string(), b = (dir / "b").string(),
                    c = (dir / "c").string(), d = (dir / "d").string();
  struct path_case {
    std::string path_variable, found;
  };
  const path_case cases[] = {
      {a + ":" + b + ":" + c + ":" + d, c + "/gnuplot"},
      {d + ":" + c, d + "/gnuplot"},
      {a + ":" + b, ""},
      {"", ""},  // the current folder only, which has none
      {"::" + d, d + "/gnuplot"},
  };
  for (const auto& pc : cases) {
    SCOPED_TRACE(pc.path_variable);
    EXPECT_EQ(ondrel::tools::find_program_on_path("gnuplot", pc.path_variable), pc.found);
  }
}

}  // namespace
}  // namespace tools_test

namespace tools_test {
namespace {

// --- pictures for a report --------------------------------------------------

TEST(PlotReport, LogAxesHaveFourLabelsTheirEndsAndOneFormat) {
  std::string psd = "20 0.01\n80 0.04\n350 0.04\n905 0.02\n";
  std::string narrow_map = "# window_start_s frequency_hz psd\n";
  for (const double t : {0.0, 1.0, 2.0}) {
    for (const double f : {10.0, 12.0, 14.0, 17.0, 20.0}) narrow_map += digits(t) + " " + digits(f) + " 0.01\n";
  }
  const std::string deep_srs = "10 1e-9 1e-9 1e-9\n100 50 40 50\n1000 3 2 3\n";
  struct axis_case {
    const char* what;
    std::string file;
    std::vector<std::string> args;
    std::string anchor;          // "middle": the bottom axis, "end": the left
    std::vector<double> ends;    // labels that must be there: the axis's ends
    bool powers;                 // written as powers of ten
  };
  const axis_case cases[] = {
      {"a PSD from 20 to 905 Hz: 1-2-5 and both ends", psd, {"plot", "psd", "f.txt", "-o", "p.svg"}, "middle",
       {20, 905}, false},
      // The cells' edges: 10 * 10 / sqrt(120) and 20 * 20 / sqrt(340).
      {"a map from 10 to 20 Hz: finer than 1-2-5, the cells' edges labelled", narrow_map,
       {"plot", "map", "f.txt", "-o", "p.svg"}, "end", {9.13, 21.7}, false},
      {"an SRS over five decades: powers of ten on the whole axis", deep_srs,
       {"plot", "srs", "f.txt", "-o", "p.svg"}, "end", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "f.txt", c.file);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    std::vector<double> values;
    std::size_t plain = 0, powers = 0;
    for (const svg_label& l : svg.labels) {
      double v;
      if (l.anchor != c.anchor || !tick_value(l.text, v)) continue;
      values.push_back(v);
      // Plain when the whole text is a number; else a power of ten.
      char* end = nullptr;
      std::strtod(l.text.c_str(), &end);
      ++(*end == '\0' ? plain : powers);
    }
    EXPECT_GE(values.size(), 4u);
    for (const double end : c.ends) {
      EXPECT_TRUE(std::any_of(values.begin(), values.end(), [&](double v) { return std::fabs(v / end - 1) < 0.002; }))
          << "no label at the end " << end;
    }
    // One format: all plain, or all powers of ten.
    EXPECT_EQ(plain == 0 || powers == 0, true) << plain << " plain, " << powers << " powers";
    EXPECT_EQ(powers > 0, c.powers);
    // The default title names the record.
    if (c.args[1] == "psd") {
      EXPECT_NE(std::find(svg.texts.begin(), svg.texts.end(), "f: power spectral density"), svg.texts.end());
    }
  }
}

TEST(PlotReport, PdfIsOnePageAndSizeTakesWxH) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "s.txt", "10 4 3 4\n20 7 6 7\n40 9 8 9\n80 10 4 10\n");
  ASSERT_EQ(run_tool({"plot", "srs", "s.txt", "-o", "s.pdf"}, {dir.path(), {}}).status, 0);
  const std::string pdf = e2e::read_file(dir / "s.pdf");
  ASSERT_TRUE(pdf.starts_with("%PDF-")) << "not a PDF";
  EXPECT_NE(pdf.rfind("%%EOF"), std::string::npos);
  // One page object ("/Type /Page", not "/Pages"), of 9 x 6 inches (648 x
  // 432 points) for the 900 x 600 picture.
  std::size_t pages = 0;
  for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  EXPECT_EQ(pages, 1u);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 648 432 ]"), std::string::npos);
  // And as a reader opens it: pdfinfo sees one page of 648 x 432 points,
  // and pdftoppm renders it to a picture that has the curves' colour.
  const std::string info = (dir / "info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo " + (dir / "s.pdf").string() + " > " + info + " 2>&1").c_str()), 0)
      << e2e::read_file(info);
  const std::string told = e2e::read_file(info);
  // (the fields' names padded to a column that differs between versions)
  const auto field = [&](const std::string& key) {
    const std::size_t at = told.find("\n" + key + ":");
    if (at == std::string::npos) return std::string();
    const std::size_t from = told.find_first_not_of(' ', at + key.size() + 2);
    return told.substr(from, told.find('\n', from) - from);
  };
  EXPECT_EQ(field("Pages"), "1") << told;
  EXPECT_EQ(field("Page size"), "648 x 432 pts") << told;
  ASSERT_EQ(std::system(("pdftoppm -png -r 50 -singlefile " + (dir / "s.pdf").string() + " " +
                         (dir / "page").string() + " 2>&1").c_str()),
            0);
  image page;
  decode_png(e2e::read_file(dir / "page.png"), page);
  if (HasFatalFailure()) return;
  EXPECT_EQ(page.width, 450u);  // 9 inches at 50 dots an inch
  EXPECT_EQ(page.height, 300u);
  std::size_t coloured = 0;
  for (const auto& px : page.pixels) {
    const int high = std::max({px[0], px[1], px[2]}), low = std::min({px[0], px[1], px[2]});
    coloured += high - low > 80;
  }
  EXPECT_GT(coloured, 200u) << "the page has no curve drawn on it";
  ASSERT_EQ(run_tool({"plot", "srs", "s.txt", "-o", "s.png", "--size", "640x480"}, {dir.path(), {}}).status, 0);
  image picture;
  decode_png(e2e::read_file(dir / "s.png"), picture);
  if (HasFatalFailure()) return;
  EXPECT_EQ(picture.width, 640u);
  EXPECT_EQ(picture.height, 480u);
}

TEST(PlotReport, MapColoursSpanItsDataNotALoneDeepCell) {
  // Two decades of vibration, a shock 30 times above it in one window, and
  // one cell of 1e-13: the scale is the data's, four decades at most, so
  // that the quietest cells are dark and the shock bright.
  std::string map = "# window_start_s frequency_hz psd\n";
  for (int w = 0; w < 40; ++w) {
    for (int f = 0; f < 20; ++f) {
      double v = 1e-3 * std::pow(10.0, -2.0 * f / 19);
      if (w == 20) v *= 30;
      if (w == 5 && f == 3) v = 1e-13;
      map += digits(0.5 * w) + " " + digits(10 * std::pow(1.2, f)) + " " + digits(v) + "\n";
    }
  }
  e2e::temp_folder dir;
  e2e::write_file(dir / "m.txt", map);
  const tool_result r = run_tool({"plot", "map", "m.txt", "-o", "m.png"}, {dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  image picture;
  decode_png(e2e::read_file(dir / "m.png"), picture);
  if (HasFatalFailure()) return;
  // The colours of the cells (saturated pixels in areas of 200 or more) run
  // from near the scale's foot (dark, luminance 20) to near its head
  // (bright, 215): a scale down to 1e-13 would leave the data in its top
  // third, none of it darker than the middle (about 120).
  std::map<std::array<unsigned char, 3>, std::size_t> areas;
  for (const auto& p : picture.pixels) ++areas[p];
  double darkest = 255, brightest = 0;
  for (const auto& [rgb, n] : areas) {
    const auto [red, green, blue] = rgb;
    if (n < 200 || std::max({red, green, blue}) - std::min({red, green, blue}) < 60) continue;
    const double luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    darkest = std::min(darkest, luminance);
    brightest = std::max(brightest, luminance);
  }
  EXPECT_LT(darkest, 60);
  EXPECT_GT(brightest, 190);
  // --colour-range puts the scale where asked: the whole map then within
  // its top, nothing dark.
  ASSERT_EQ(run_tool({"plot", "map", "m.txt", "-o", "c.svg", "--colour-range", "1e-12,0.1"}, {dir.path(), {}}).status, 0);
  const svg_content svg = read_svg(dir / "c.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  const auto bar = ticks(svg, "start");
  ASSERT_GE(bar.size(), 4u);
  EXPECT_NEAR(lowest(bar), 1e-12, 1e-15);
  EXPECT_NEAR(highest(bar), 0.1, 1e-4);
}

TEST(PlotReport, LegendsStayClearOfTheAxisLabelWithOneOrFiveTablesLongNamesOrShort) {
  const std::string table = "10 4 3 4\n20 7 6 7\n40 9 8 9\n80 10 4 10\n";
  const std::string long_name = "a_rather_long_record_name_from_the_shaker_run_of_the_third_day_axis_z";
  struct legend_case {
    const char* what;
    std::vector<std::string> files;
  };
  const legend_case cases[] = {
      {"one table, a short name", {"a.txt"}},
      {"one table, a long name", {long_name + ".txt"}},
      {"five tables, short names", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
      {"five tables, long names",
       {long_name + "1.txt", long_name + "2.txt", long_name + "3.txt", long_name + "4.txt", long_name + "5.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    std::vector<std::string> args = {"plot", "srs"};
    for (const std::string& f : c.files) {
      e2e::write_file(dir / f, table);
      args.push_back(f);
    }
    args.insert(args.end(), {"-o", "p.svg"});
    const tool_result r = run_tool(args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    // Text of 10 points: a line's box from 10 px above its baseline to 3
    // below.  The axis label, and each legend entry (a curve's title).
    const svg_label* axis_label = nullptr;
    for (const svg_label& l : svg.labels) {
      if (l.text == "natural frequency (Hz)") axis_label = &l;
    }
    ASSERT_NE(axis_label, nullptr);
    std::vector<const svg_label*> entries;
    for (const auto& [title, points] : svg.curves) {
      for (const svg_label& l : svg.labels) {
        if (!title.empty() && l.text == title && l.anchor == "start") entries.push_back(&l);
      }
    }
    EXPECT_EQ(entries.size(), c.files.size() == 1 ? 3u : 3 * c.files.size());
    for (const svg_label* e : entries) {
      EXPECT_GE(e->y - 10, axis_label->y + 3) << e->text << " overlaps the axis label";
      EXPECT_LE(e->y + 3, 600) << e->text << " runs off the picture";
      for (const svg_label* other : entries) {
        if (other != e) {
          EXPECT_GE(std::fabs(other->y - e->y), 13) << e->text << " overlaps " << other->text;
        }
      }
    }
  }
}

TEST(PlotReport, LogAxisLabelsAreRoundFourOrMoreAndWrittenOneWay) {
  using ondrel::tools::log_axis_exact;
  using ondrel::tools::log_axis_rounded;
  using ondrel::tools::log_label_values;
  using ondrel::tools::log_tick_text;
  struct values_case {
    double low, high;
    std::vector<double> want;
  };
  const values_case cases[] = {
      {20, 905, {20, 50, 100, 200, 500}},                  // 1-2-5 under three decades
      {1, 1000, {1, 10, 100, 1000}},                       // decades from three
      {10, 40, {10, 20, 30, 40}},                          // 1-2-3-5 ... 1 to 9
      {10, 12, {10, 10.5, 11, 11.5, 12}},                  // evenly spaced
      {1e-20, 1, {1e-20, 1e-18, 1e-16, 1e-14, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 0.01, 1}},  // every second
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
    const std::vector<double> got = log_label_values(c.low, c.high);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i] / c.want[i], 1, 1e-12) << i;
  }
  // Exact ends: labelled when between labels, a round label too close to an
  // end given up for it.
  std::vector<std::string> texts;
  for (const auto& t : log_axis_exact(20, 905).labels()) texts.push_back(t.label);
  EXPECT_EQ(texts, (std::vector<std::string>{"20", "50", "100", "200", "500", "905"}));
  texts.clear();
  for (const auto& t : log_axis_exact(19, 905).labels()) texts.push_back(t.label);
  EXPECT_EQ(texts, (std::vector<std::string>{"19", "50", "100", "200", "500", "905"}));
  texts.clear();
  for (const auto& t : log_axis_exact(21, 480).labels()) texts.push_back(t.label);
  EXPECT_EQ(texts, (std::vector<std::string>{"21", "30", "50", "100", "200", "300", "480"}));
  // Rounded: the ends are the next round values out.
  const auto vrs = log_axis_rounded(1.24, 15.6);
  EXPECT_EQ(vrs.low, 1);
  EXPECT_EQ(vrs.high, 20);
  const auto wide = log_axis_rounded(2.3e-6, 16.5);
  EXPECT_NEAR(wide.low, 2e-6, 1e-18);
  EXPECT_EQ(wide.high, 20);
  for (const auto& t : wide.labels()) EXPECT_NE(t.label.find("10"), std::string::npos) << t.label;
  // The two formats, and a minor tick at each unlabelled 1 .. 9.
  EXPECT_EQ(log_tick_text(0.002, false), "0.002");
  EXPECT_EQ(log_tick_text(905, false), "905");
  EXPECT_EQ(log_tick_text(1e-4, true), "10⁻⁴");
  EXPECT_EQ(log_tick_text(2e-5, true), "2×10⁻⁵");
  EXPECT_EQ(log_tick_text(3.16e6, true), "3.16×10⁶");
  EXPECT_EQ(log_tick_text(9.999e2, true), "10³");
  std::size_t minors = 0;
  for (const auto& t : log_axis_exact(10, 100).ticks) minors += t.label.empty();
  EXPECT_EQ(minors, 6u);  // 30, 40, 60, 70, 80, 90
}

TEST(PlotReport, SrsCurvesMarkAndLabelsAreTheOnesAskedFor) {
  e2e::temp_folder dir;
  const std::string six =
      "# natural_frequency_hz primary_positive primary_negative residual_positive residual_negative maximax"
      "   kind pseudo-acceleration, unit G, 5 % damping (Q = 10), method recursive\n"
      "1 0.2 0.1 0.15 0.12 0.2\n2 0.5 0.3 0.2 0.1 0.5\n4 0.9 0.7 0.1 0.08 0.9\n8 0.4 0.3 0.05 0.04 0.4\n";
  std::filesystem::create_directory(dir / "run");
  e2e::write_file(dir / "run/a.txt", six);
  e2e::write_file(dir / "b.txt", six);
  struct curves_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> curves;       // the legend, in order
    std::vector<std::string> texts, none;  // texts there, and not
  };
  const curves_case cases[] = {
      {"--curves maximax, its peak marked, the default title",
       {"plot", "srs", "run/a.txt", "-o", "p.svg", "--curves", "maximax"}, {"maximax"},
       {"a: pseudo-acceleration, 5 % damping (Q = 10)", "0.9 G at 4 Hz"}, {"run/a"}},
      {"--curves primary, --no-mark", {"plot", "srs", "run/a.txt", "-o", "p.svg", "--curves", "primary", "--no-mark"},
       {"maximax", "primary, positive", "primary, negative (magnitude)"}, {}, {"0.9 G at 4 Hz"}},
      {"two tables by --label, each marked",
       {"plot", "srs", "run/a.txt", "b.txt", "-o", "p.svg", "--curves", "maximax", "--label", "shaker X,shaker Y"},
       {"shaker X: maximax", "shaker Y: maximax"}, {"pseudo-acceleration, 5 % damping (Q = 10)", "0.9 G at 4 Hz"},
       {"a: maximax"}},
      {"against period", {"plot", "srs", "b.txt", "-o", "p.svg", "--period", "--curves", "maximax"}, {"maximax"},
       {"0.9 G at T = 0.25 s"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tool_result r = run_tool(c.args, {dir.path(), {}});
    ASSERT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(dir / "p.svg");
    ASSERT_TRUE(svg.parsed) << svg.error;
    std::vector<std::string> legend;
    for (const auto& [title, points] : svg.curves) legend.push_back(title);
    EXPECT_EQ(legend, c.curves);
    const auto has = [&](const std::string& text) {
      return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
    };
    for (const std::string& t : c.texts) EXPECT_TRUE(has(t)) << t;
    for (const std::string& t : c.none) EXPECT_FALSE(has(t)) << t;
  }
  const tool_result bad = run_tool({"plot", "srs", "b.txt", "-o", "p.svg", "--curves", "residual"}, {dir.path(), {}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--curves 'residual': maximax, primary or all"), std::string::npos) << bad.err;
  const tool_result labels = run_tool({"plot", "srs", "b.txt", "-o", "p.svg", "--label", "x,y"}, {dir.path(), {}});
  EXPECT_EQ(labels.status, 2);
  EXPECT_NE(labels.err.find("one name a file to plot"), std::string::npos) << labels.err;
}

// plot history marks each history's largest magnitude, a negative one too,
// with its time; --no-mark leaves the marks out.
TEST(PlotReport, HistoryPeaksAreMarkedWithTheirTimes) {
  e2e::temp_folder dir;
  e2e::write_file(dir / "up.txt", "0 0\n0.001 2\n0.002 7.5\n0.003 1\n0.004 0\n");
  e2e::write_file(dir / "down.txt", "0 0\n0.001 -3\n0.002 1\n0.003 -9.25\n0.004 0\n");
  const auto texts_of = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"plot", "history", "up.txt", "down.txt", "-o", "h.svg"};
    args.insert(args.end(), extra.begin(), extra.end());
    const tool_result r = run_tool(args, {dir.path(), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    const svg_content svg = read_svg(dir / "h.svg");
    EXPECT_TRUE(svg.parsed) << svg.error;
    return svg.texts;
  };
  const std::vector<std::string> marked = texts_of({});
  for (const char* t : {"7.5 G at 0.002 s", "-9.25 G at 0.003 s"}) {
    EXPECT_NE(std::find(marked.begin(), marked.end(), t), marked.end()) << t;
  }
  const std::vector<std::string> plain = texts_of({"--no-mark"});
  for (const std::string& t : plain) EXPECT_EQ(t.find(" G at "), std::string::npos) << t;
  const tool_result bad = run_tool({"plot", "psd", "up.txt", "-o", "p.svg", "--no-mark"}, {dir.path(), {}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--no-mark is for plot srs and plot history"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace tools_test
