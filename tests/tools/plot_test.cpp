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
#include <fcntl.h>
#include <sstream>

#include "tool_runner.h"
#include "tools/plots/gnuplot.h"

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

struct svg_content {
  bool parsed = false;
  std::string error;
  std::vector<std::string> texts;                     // every <text>
  std::vector<std::pair<std::string, long>> curves;   // title, points drawn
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
for g in root.iter(ns + 'g'):
    if not (g.get('id') or '').startswith('gnuplot_plot_'):
        continue
    texts = [''.join(t.itertext()) for t in g.iter(ns + 'text')]
    points = sum(p.get('d', '').count('L') for p in g.iter(ns + 'path'))
    print('curve\t%d\t%s' % (points, texts[0] if texts else ''))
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
    }
  }
  return svg;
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
             {"srs", "pulse.txt", "-o", "srs.txt", "--from", "10", "--to", "1000"}}) {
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
      {"positive, negative and maximax SRS",
       {"plot", "srs", "srs.txt", "-o", "srs.png", "--size", "500,500", "--title", "SRS"},
       "srs.png", 500, 500, 3},
      {"transform --plot, default size",
       {"transform", "pulse.txt", "-o", "again.txt", "--plot", "again.png"},
       "again.png", 900, 600, 1},
      {"inverse --plot", {"inverse", "input.txt", "-o", "pulse2.txt", "--plot", "pulse2.png"},
       "pulse2.png", 900, 600, 1},
      {"srs --plot", {"srs", "pulse.txt", "-o", "srs2.txt", "--plot", "srs2.PNG"}, "srs2.PNG",
       900, 600, 3},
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
    std::vector<std::pair<std::string, long>> curves;  // title, at least this many points
    std::vector<std::string> texts;                    // labels and legend headings
  };
  const svg_case cases[] = {
      {"spectrum",
       {"plot", "spectrum", "input.txt", "response.txt", "-o", "spectrum.svg"},
       "spectrum.svg",
       {{"input.txt", 500}, {"response.txt", 500}, {"|Y/X| response.txt / input.txt (right axis)", 500}},
       {"frequency (Hz)", "magnitude |X(f)| (G)", "transfer magnitude |Y/X| (G/G)"}},
      {"history",
       {"plot", "history", "pulse.txt", "response_history.txt", "-o", "history.svg"},
       "history.svg",
       {{"pulse.txt", 1000}, {"response_history.txt", 1000}},
       {"time (s)", "acceleration (G)"}},
      {"srs",
       {"plot", "srs", "srs.txt", "-o", "srs.svg"},
       "srs.svg",
       {{"positive peak", 30}, {"negative peak (magnitude)", 30}, {"maximax", 30}},
       {"natural frequency (Hz)", "peak acceleration (G)", "srs.txt: Q = 10, method fft"}},
      {"two SRS: each curve names its file, Q and method",
       {"plot", "srs", "srs.txt", "srs_q5.txt", "-o", "srs2.svg"},
       "srs2.svg",
       {{"srs.txt (Q = 10, method fft): positive peak", 30},
        {"srs_q5.txt (Q = 5, method recursive): maximax", 30}},
       {}},
  };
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
       {"input.txt", "response.txt (3 rows left out: not finite or zero)",
        "|Y/X| response.txt / input.txt (3 rows left out: not finite or zero) (right axis)"}},
      {"one row left out",
       "0 1 0\n250 0 0\n500 1 1\n750 1 0\n1000 1 0\n-750 1 0\n-500 1 1\n-250 1 0\n",
       {"input.txt", "response.txt (1 row left out: not finite or zero)",
        "|Y/X| response.txt / input.txt (1 row left out: not finite or zero) (right axis)"}},
      {"other frequencies: no transfer magnitude",
       "0 1 0\n100 1 0\n200 1 1\n300 1 0\n400 1 0\n-300 1 0\n-200 1 1\n-100 1 0\n",
       {"input.txt", "response.txt"}},
      {"other row count: no transfer magnitude", "0 1 0\n250 2 0\n500 2 0\n-250 2 0\n",
       {"input.txt", "response.txt"}},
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
       "data.txt: nothing to plot on log axes: none of its 4 rows has a value above 0"},
      {"an SRS whose negative peaks are all zero",
       {"plot", "srs", "data.txt", "-o", "p.png"},
       "10 1 0 1\n20 2 0 2\n",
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
      {"no picture format", {"plot", "srs", "data.txt", "-o", "p.pdf"}, srs_table,
       "p.pdf: the picture's name must end in .png or .svg"},
      {"unknown kind", {"plot", "bode", "data.txt", "-o", "p.png"}, srs_table,
       "'bode' is not a kind of plot"},
      {"bad size", {"plot", "srs", "data.txt", "-o", "p.png", "--size", "640x480"}, srs_table,
       "--size '640x480': W,H in pixels"},
      {"a range backwards", {"plot", "srs", "data.txt", "-o", "p.png", "--from", "100", "--to", "10"},
       srs_table, "--to must be above --from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::temp_folder dir;
    e2e::write_file(dir / "data.txt", c.file_text);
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
  const tool_result r = run_tool({"plot", "srs", nasty, "-o", "nasty.svg", "--title", title},
                                 {dir.path(), {}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
  const svg_content svg = read_svg(dir / "nasty.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  const auto has = [&](const std::string& text) {
    return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
  };
  EXPECT_TRUE(has("it's \"x\\?y?`touch pwned` @GPVAL_VERSION.txt: Q = 10, method fft"));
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
