// Checks format_number, and the fields of format_field and of the in-place
// put_field_5 / put_field_4, against the slow exact method for every 32-bit
// pattern, with the precisions of the response file (4 and 5), on several
// threads.  Not a test: a full pass takes many minutes.
//
//   format_exhaustive [--threads N] [--seconds S] [--from HEX] [--to HEX]
//                     [--precisions LIST]
//
// checks the patterns from..to-1 (default all) and exits 0 when all were
// checked and matched, 1 on a mismatch, 2 when the time limit cut it short.
//   format_exhaustive --time
//
// The slow method gets the exact decimal expansion from std::to_chars with
// 120 significant digits (a float has at most 112), then rounds to 17 digits
// half up and to P digits half up, and writes the text as the fast one must.
// It also counts the patterns where the 17-digit step changes the P-digit
// result (the exact digits after the P-th read 4999...9 up to the 17th and
// the 18th is 5 or more), and prints a few of them.
//
// --time measures nanoseconds per number of format_number and of the slow
// method on a few sets of values.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/number_format.h"

namespace {

using ondrel::format_number;

// The exact digits of |value| for finite nonzero values.
struct exact_digits {
  char digits[128];  // the significant digits, padded with '0' past `count`
  int count;
  int exponent;  // power of ten of the first digit
};

void expand(float value, exact_digits& out) {
  char text[160];
  const double magnitude = std::fabs(static_cast<double>(value));
  const auto res = std::to_chars(text, text + sizeof text, magnitude,
                                 std::chars_format::scientific, 120);
  // text = "d.ddd...e±XX"
  const char* e = static_cast<const char*>(std::memchr(text, 'e', res.ptr - text));
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), res.ptr, exponent);
  int count = 0;
  for (const char* p = text; p < e; ++p) {
    if (*p != '.') out.digits[count++] = *p;
  }
  out.count = count;
  std::memset(out.digits + count, '0', sizeof out.digits - static_cast<std::size_t>(count));
  out.exponent = exponent;
}

// Rounds the first n digits of `d` half up on the next one, in place.
// Returns true on a carry out of the first digit (digits become 1000...).
bool round_digits(char* d, int n, char next) {
  if (next < '5') return false;
  int i = n - 1;
  while (i >= 0 && d[i] == '9') d[i--] = '0';
  if (i < 0) {
    d[0] = '1';
    return true;
  }
  ++d[i];
  return false;
}

// Infinities and not-a-number values: the marker is cut to P characters and
// rounded on the next one exactly as a digit string is (its letters are all
// "5 or more"), then a point follows the leading 1.
std::size_t special_text(const char* marker, bool negative, int precision, char* out) {
  const std::string text(marker);
  const std::size_t kept = std::min(static_cast<std::size_t>(precision), text.size());
  std::string body = text.substr(0, kept);
  round_digits(body.data(), static_cast<int>(kept), kept < text.size() ? text[kept] : '0');
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  out[n++] = body[0];
  out[n++] = '.';
  body.copy(out + n, kept - 1, 1);
  return n + kept - 1;
}

// The slow exact method, given the expansion (when finite and nonzero).
std::size_t format_number_reference(float value, int precision, const exact_digits* exact,
                                    char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  if ((bits & 0x7F800000u) == 0x7F800000u) {
    const char* marker = (bits & 0x7FFFFFu) == 0 ? "1#INF"
                         : bits == 0xFFC00000u   ? "1#IND"
                                                 : "1#QNAN";
    return special_text(marker, negative, precision, out);
  }
  if ((bits & 0x7FFFFFFFu) == 0) {
    out[0] = '0';
    return 1;
  }
  int exponent = exact->exponent;
  char d17[18];
  std::memcpy(d17, exact->digits, 17);
  if (round_digits(d17, 17, exact->digits[17])) ++exponent;
  char d[18];
  std::memcpy(d, d17, static_cast<std::size_t>(precision));
  if (round_digits(d, precision, precision < 17 ? d17[precision] : '0')) ++exponent;
  int significant = precision;
  while (significant > 1 && d[significant - 1] == '0') --significant;

  std::size_t n = 0;
  if (negative) out[n++] = '-';
  if (exponent < -4 || exponent >= precision) {
    out[n++] = d[0];
    if (significant > 1) {
      out[n++] = '.';
      for (int i = 1; i < significant; ++i) out[n++] = d[i];
    }
    const int x = std::abs(exponent);
    out[n++] = 'e';
    out[n++] = exponent < 0 ? '-' : '+';
    out[n++] = static_cast<char>('0' + x / 100);
    out[n++] = static_cast<char>('0' + x / 10 % 10);
    out[n++] = static_cast<char>('0' + x % 10);
  } else if (exponent >= 0) {
    for (int i = 0; i <= exponent; ++i) out[n++] = d[i];
    if (significant > exponent + 1) {
      out[n++] = '.';
      for (int i = exponent + 1; i < significant; ++i) out[n++] = d[i];
    }
  } else {
    out[n++] = '0';
    out[n++] = '.';
    for (int i = 0; i < -exponent - 1; ++i) out[n++] = '0';
    for (int i = 0; i < significant; ++i) out[n++] = d[i];
  }
  return n;
}

std::size_t format_number_reference(float value, int precision, char* out) {
  exact_digits exact{};
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) != 0x7F800000u && (bits & 0x7FFFFFFFu) != 0) expand(value, exact);
  return format_number_reference(value, precision, &exact, out);
}

// True when rounding the exact digits straight to P differs from rounding
// them to 17 first: digits P+1..17 are 4 then nines, the 18th is 5 or more.
bool seventeen_digit_step_matters(const exact_digits& exact, int precision) {
  if (exact.digits[precision] != '4') return false;
  for (int i = precision + 1; i < 17; ++i) {
    if (exact.digits[i] != '9') return false;
  }
  return exact.digits[17] >= '5';
}

constexpr int max_examples = 8;

struct shared_results {
  std::mutex lock;
  std::uint64_t mismatches = 0;
  std::vector<std::string> mismatch_examples;
  std::uint64_t step_matters[18] = {};
  std::vector<std::uint32_t> step_examples[18];
};

struct options {
  int threads = 2;
  double seconds = 0;  // 0: no limit
  std::uint64_t from = 0;
  std::uint64_t to = 0x100000000ull;  // exclusive
  std::vector<int> precisions{4, 5};
};

void check_range(std::uint64_t begin, std::uint64_t end, const options& opt,
                 shared_results& results) {
  std::uint64_t mismatches = 0;
  std::uint64_t matters[18] = {};
  exact_digits exact{};
  char fast[ondrel::number_text_capacity];
  char slow[ondrel::number_text_capacity];
  for (std::uint64_t b = begin; b < end; ++b) {
    const std::uint32_t bits = static_cast<std::uint32_t>(b);
    const float value = std::bit_cast<float>(bits);
    const bool finite_nonzero =
        (bits & 0x7F800000u) != 0x7F800000u && (bits & 0x7FFFFFFFu) != 0;
    if (finite_nonzero) expand(value, exact);
    for (int p : opt.precisions) {
      const std::size_t nf = format_number(value, p, fast);
      const std::size_t ns = format_number_reference(value, p, &exact, slow);
      // The field as the response writer stores it in place (precisions 4
      // and 5), and as format_field gives it: the slow text right-aligned.
      bool field_ok = true;
      if (p == 4 || p == 5) {
        char expected[ondrel::number_field_width];
        std::memset(expected, ' ', sizeof expected);
        const std::size_t kept = std::min(ns, ondrel::number_field_width);
        std::memcpy(expected + sizeof expected - kept, slow, kept);
        char in_place[ondrel::number_field_width + ondrel::field_scratch];
        (p == 5 ? ondrel::put_field_5 : ondrel::put_field_4)(value, in_place);
        char field[ondrel::number_field_width];
        ondrel::format_field(value, p, field);
        field_ok = std::memcmp(in_place, expected, sizeof expected) == 0 &&
                   std::memcmp(field, expected, sizeof expected) == 0;
      }
      if (nf != ns || std::memcmp(fast, slow, nf) != 0 || !field_ok) {
        ++mismatches;
        std::lock_guard<std::mutex> hold(results.lock);
        if (results.mismatch_examples.size() < max_examples) {
          char line[160];
          std::snprintf(line, sizeof line, "%08X P=%d fast \"%.*s\" slow \"%.*s\"",
                        static_cast<unsigned>(bits), p, static_cast<int>(nf), fast,
                        static_cast<int>(ns), slow);
          results.mismatch_examples.emplace_back(line);
        }
      }
    }
    if (finite_nonzero && (bits >> 31) == 0) {
      for (int p = 1; p <= 16; ++p) {
        if (seventeen_digit_step_matters(exact, p)) {
          ++matters[p];
          std::lock_guard<std::mutex> hold(results.lock);
          if (results.step_examples[p].size() < max_examples) {
            results.step_examples[p].push_back(bits);
          }
        }
      }
    }
  }
  std::lock_guard<std::mutex> hold(results.lock);
  results.mismatches += mismatches;
  for (int p = 1; p <= 16; ++p) results.step_matters[p] += matters[p];
}

int run_check(const options& opt) {
  constexpr std::uint64_t chunk = 1u << 20;
  const std::uint64_t chunks = (opt.to - opt.from + chunk - 1) / chunk;
  std::vector<std::atomic<bool>> done(chunks);
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  shared_results results;
  const auto start = std::chrono::steady_clock::now();

  auto worker = [&] {
    for (;;) {
      if (stop.load()) return;
      const std::uint64_t c = next.fetch_add(1);
      if (c >= chunks) return;
      const std::uint64_t begin = opt.from + c * chunk;
      check_range(begin, std::min(begin + chunk, opt.to), opt, results);
      done[c].store(true);
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < opt.threads; ++i) pool.emplace_back(worker);

  // Progress and the time limit.
  std::uint64_t reported = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::uint64_t finished = 0;
    for (std::uint64_t c = 0; c < chunks; ++c) finished += done[c].load() ? 1 : 0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (finished == chunks) break;
    if (opt.seconds > 0 && elapsed >= opt.seconds) {
      stop.store(true);
      break;
    }
    if (finished >= reported + 256 || (reported == 0 && finished > 0)) {
      reported = finished;
      std::fprintf(stderr, "  %.1f%% after %.0f s\n", 100.0 * finished / chunks, elapsed);
    }
  }
  for (std::thread& t : pool) t.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::uint64_t finished = 0;
  std::uint64_t prefix = 0;
  bool in_prefix = true;
  for (std::uint64_t c = 0; c < chunks; ++c) {
    if (done[c].load()) {
      ++finished;
      if (in_prefix) ++prefix;
    } else {
      in_prefix = false;
    }
  }
  const std::uint64_t checked_to = std::min(opt.from + prefix * chunk, opt.to);
  std::printf("patterns %08llX..%08llX: %llu of %llu chunks of 2^20 checked in %.0f s; "
              "every pattern below %09llX checked\n",
              static_cast<unsigned long long>(opt.from),
              static_cast<unsigned long long>(opt.to - 1),
              static_cast<unsigned long long>(finished),
              static_cast<unsigned long long>(chunks), elapsed,
              static_cast<unsigned long long>(checked_to));
  std::printf("precisions:");
  for (int p : opt.precisions) std::printf(" %d", p);
  std::printf("\nmismatches: %llu\n", static_cast<unsigned long long>(results.mismatches));
  for (const std::string& s : results.mismatch_examples) std::printf("  %s\n", s.c_str());
  std::printf("positive patterns where the 17-digit step changes the P-digit result:\n");
  for (int p = 1; p <= 16; ++p) {
    std::printf("  P=%2d: %llu", p, static_cast<unsigned long long>(results.step_matters[p]));
    for (std::uint32_t b : results.step_examples[p]) std::printf(" %08X", static_cast<unsigned>(b));
    std::printf("\n");
  }
  const bool complete = finished == chunks;
  return results.mismatches != 0 ? 1 : complete ? 0 : 2;
}

// ---------------------------------------------------------------------------
// Timing.

// The best of many short rounds: the machine is shared, and the least
// disturbed round is the closest to the code's own cost.
template <typename F>
double nanoseconds_per_call(const std::vector<float>& values, int precision, F format,
                            int rounds) {
  char out[ondrel::number_text_capacity];
  std::size_t sink = 0;
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (float v : values) {
      sink += format(v, precision, out);
      sink += static_cast<unsigned char>(out[0]);
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
            .count();
    best = std::min(best, ns / static_cast<double>(values.size()));
  }
  if (sink == 42) std::printf(" ");
  return best;
}

int run_timing() {
  std::mt19937 random(1);
  const std::size_t n = 1 << 14;
  struct value_set {
    const char* name;
    std::vector<float> values;
  };
  std::vector<value_set> sets;
  {
    value_set s{"random finite bit patterns", {}};
    while (s.values.size() < n) {
      const std::uint32_t b = random();
      if ((b & 0x7F800000u) != 0x7F800000u) s.values.push_back(std::bit_cast<float>(b));
    }
    sets.push_back(std::move(s));
  }
  {
    value_set s{"frequencies, random multiples of 0.1 Hz to 50 kHz", {}};
    for (std::size_t i = 0; i < n; ++i) {
      s.values.push_back(static_cast<float>(random() % 500000) * 0.1f);
    }
    sets.push_back(std::move(s));
  }
  {
    value_set s{"response values, log-uniform 1e-9..1e3, both signs", {}};
    std::uniform_real_distribution<double> exponent(-9.0, 3.0);
    for (std::size_t i = 0; i < n; ++i) {
      const float v = static_cast<float>(std::pow(10.0, exponent(random)));
      s.values.push_back((random() & 1) != 0 ? -v : v);
    }
    sets.push_back(std::move(s));
  }
  auto fast = [](float v, int p, char* out) { return format_number(v, p, out); };
  auto slow = [](float v, int p, char* out) { return format_number_reference(v, p, out); };
  std::printf("%-52s %12s %12s %12s %12s\n", "values", "fast P=5", "fast P=4", "slow P=5",
              "slow P=4");
  for (const value_set& s : sets) {
    std::printf("%-52s %9.1f ns %9.1f ns %9.1f ns %9.1f ns\n", s.name,
                nanoseconds_per_call(s.values, 5, fast, 200),
                nanoseconds_per_call(s.values, 4, fast, 200),
                nanoseconds_per_call(s.values, 5, slow, 10),
                nanoseconds_per_call(s.values, 4, slow, 10));
  }
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: format_exhaustive [--threads N] [--seconds S] [--from HEX] [--to HEX]\n"
               "                         [--precisions 4,5]\n"
               "       format_exhaustive --time\n");
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--time") return run_timing();
    if (a == "--threads") {
      opt.threads = std::max(1, std::atoi(value()));
    } else if (a == "--seconds") {
      opt.seconds = std::atof(value());
    } else if (a == "--from") {
      opt.from = std::strtoull(value(), nullptr, 16);
    } else if (a == "--to") {
      opt.to = std::strtoull(value(), nullptr, 16);
    } else if (a == "--precisions") {
      opt.precisions.clear();
      std::string list = value();
      for (const char* p = list.c_str(); *p != 0;) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 1 || v > 17) usage();
        opt.precisions.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      usage();
    }
  }
  if (opt.to > 0x100000000ull || opt.from >= opt.to || opt.precisions.empty()) usage();
  return run_check(opt);
}
