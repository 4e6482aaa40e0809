// Benchmarks of the steps of a run on generated tables of 1,024 to 131,072
// rows: the token scanner, the decimal conversion, the number formatter, the
// transfer table and the whole pipeline (read, compute, write).  Each reports
// rows per second (items) and bytes of text per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decimal.h"
#include "platform/number_format.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "platform/token_scanner.h"
#include "response/product.h"
#include "response/transfer.h"
#include "shared/shared.h"
#include "table_gen.h"
#include "tables/response_writer.h"
#include "tables/transform_reader.h"

namespace {

namespace fs = std::filesystem;

const std::string& table_text(long rows) {
  static std::map<long, std::string> cache;
  auto it = cache.find(rows);
  if (it == cache.end()) it = cache.emplace(rows, bench::half_sine_table(rows)).first;
  return it->second;
}

// The tables are 3 MB and 2 MB: on the heap, one of each for all benchmarks.
ondrel::transform_table& shared_transform() {
  static auto t = std::make_unique<ondrel::transform_table>();
  return *t;
}
ondrel::transfer_table& shared_transfer() {
  static auto t = std::make_unique<ondrel::transfer_table>();
  return *t;
}

const ondrel::system_parameters parameters{100.0, 0.05};

// Scratch files of this process (another run may be going on beside it).
fs::path scratch(const char* name) {
  return fs::temp_directory_path() /
         ("ondrel_bench_" + std::to_string(::getpid()) + "_" + name);
}

// The table read, and its transfer table built, outside the timing.
void load(long rows) {
  ondrel::input_stream in(table_text(rows));
  ondrel::token_scanner scanner(in);
  if (ondrel::read_rows(scanner, shared_transform()) != rows) std::abort();
  ondrel::fill_transfer_table(shared_transform(), parameters, shared_transfer());
}

void set_rates(benchmark::State& state, long rows, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (long rows : {1024L, 8192L, 65536L, 131072L}) b->Arg(rows);
}

// Scanner and conversion together: the table's text, in memory, to rows.
void BM_scan_rows(benchmark::State& state) {
  const long rows = state.range(0);
  const std::string& text = table_text(rows);
  for (auto _ : state) {
    ondrel::input_stream in(text);
    ondrel::token_scanner scanner(in);
    benchmark::DoNotOptimize(ondrel::read_rows(scanner, shared_transform()));
    benchmark::ClobberMemory();
  }
  set_rates(state, rows, text.size());
}
BENCHMARK(BM_scan_rows)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The table's numbers as tokens cut out of its text, and their bytes.
struct tokens {
  std::vector<std::string_view> list;
  std::size_t bytes = 0;
};
tokens table_tokens(long rows) {
  const std::string& text = table_text(rows);
  tokens t;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && ondrel::token_scanner::is_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !ondrel::token_scanner::is_space(text[j])) ++j;
    if (j > i) {
      t.list.emplace_back(text.data() + i, j - i);
      t.bytes += j - i;
    }
    i = j;
  }
  return t;
}

// The general conversion alone: the same tokens, already cut out of the text.
void BM_decimal_to_float(benchmark::State& state) {
  const long rows = state.range(0);
  const tokens numbers = table_tokens(rows);
  for (auto _ : state) {
    for (std::string_view t : numbers.list) benchmark::DoNotOptimize(ondrel::decimal_to_float(t));
  }
  set_rates(state, rows, numbers.bytes);
}
BENCHMARK(BM_decimal_to_float)->Apply(sizes)->Unit(benchmark::kMillisecond);

// For reference, the standard library's conversion of the same tokens (the
// reader does not use it: it takes no "1e" or "0x" the way the program's
// input rules do).  Shows what the reader's own conversion is measured
// against.
void BM_std_from_chars(benchmark::State& state) {
  const long rows = state.range(0);
  const tokens numbers = table_tokens(rows);
  for (auto _ : state) {
    for (std::string_view t : numbers.list) {
      float v;
      std::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(v);
    }
  }
  set_rates(state, rows, numbers.bytes);
}
BENCHMARK(BM_std_from_chars)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The conversion as the scanner makes it: from the number's parts (sign,
// digits as one integer, power of ten of the last digit) by the quick path,
// the text by the general one when the quick path declines.
void BM_short_decimal_to_float(benchmark::State& state) {
  const long rows = state.range(0);
  struct parts {
    std::string_view text;
    bool negative;
    std::uint64_t digits;
    long power;
  };
  const tokens cut = table_tokens(rows);
  std::vector<parts> numbers;
  for (std::string_view token : cut.list) {
    parts p{token, false, 0, 0};
    std::size_t k = 0;
    const std::size_t j = token.size();
    if (token[k] == '-' || token[k] == '+') p.negative = token[k++] == '-';
    bool point = false;
    for (; k < j && (std::isdigit(static_cast<unsigned char>(token[k])) || token[k] == '.'); ++k) {
      if (token[k] == '.') {
        point = true;
      } else {
        p.digits = p.digits * 10 + static_cast<std::uint64_t>(token[k] - '0');
        if (point) --p.power;
      }
    }
    if (k < j && (token[k] == 'e' || token[k] == 'E')) p.power += std::stol(std::string(token.substr(k + 1)));
    numbers.push_back(p);
  }
  for (auto _ : state) {
    for (const parts& p : numbers) {
      float v;
      if (!ondrel::short_decimal_to_float(p.digits, p.power, v)) {
        v = ondrel::decimal_to_float(p.text);
      } else if (p.negative) {
        v = -v;
      }
      benchmark::DoNotOptimize(v);
    }
  }
  set_rates(state, rows, cut.bytes);
}
BENCHMARK(BM_short_decimal_to_float)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The three values of every response line (frequency, real and imaginary
// part of the product), in line order, for the first `rows` rows.
std::vector<float> response_values(long rows) {
  const auto& t = shared_transform();
  const auto& h = shared_transfer();
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(rows) * 3);
  for (long k = 0; k < rows; ++k) {
    const ondrel::complex_sample y = ondrel::response_product(t.rows[k].value, h.rows[k]);
    values.insert(values.end(), {t.rows[k].frequency, y.re, y.im});
  }
  return values;
}

// The formatter: the three fields of every response line.
void BM_format_fields(benchmark::State& state) {
  const long rows = state.range(0);
  load(rows);
  const std::vector<float> values = response_values(rows);
  char field[ondrel::number_field_width];
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); i += 3) {
      ondrel::format_field(values[i], 5, field);
      benchmark::DoNotOptimize(field);
      ondrel::format_field(values[i + 1], 4, field);
      benchmark::DoNotOptimize(field);
      ondrel::format_field(values[i + 2], 4, field);
      benchmark::DoNotOptimize(field);
    }
  }
  set_rates(state, rows, rows * 3 * ondrel::number_field_width);
}
BENCHMARK(BM_format_fields)->Apply(sizes)->Unit(benchmark::kMillisecond);

// For reference, the standard library's shortest-form text at the same
// precisions (two-digit exponents, no field: not the response file's text,
// but the same work on each value).
void BM_std_to_chars(benchmark::State& state) {
  const long rows = state.range(0);
  load(rows);
  const std::vector<float> values = response_values(rows);
  char text[32];
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); i += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        std::to_chars(text, text + sizeof text, values[i + k], std::chars_format::general,
                      k == 0 ? 5 : 4);
        benchmark::DoNotOptimize(text);
      }
    }
  }
  set_rates(state, rows, rows * 3 * ondrel::number_field_width);
}
BENCHMARK(BM_std_to_chars)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The three fields of every line stored in place, as the writer builds its
// lines in the output buffer: into a buffer of 4,096 bytes, from its start
// again when the next line would not fit, and no file.
void BM_format_lines_in_place(benchmark::State& state) {
  const long rows = state.range(0);
  load(rows);
  const std::vector<float> values = response_values(rows);
  constexpr std::size_t line = ondrel::response_line_length + 1;
  static char buffer[4096];
  for (auto _ : state) {
    char* p = buffer;
    for (std::size_t i = 0; i < values.size(); i += 3) {
      if (buffer + sizeof buffer - p < static_cast<long>(line + ondrel::field_scratch)) {
        benchmark::ClobberMemory();
        p = buffer;
      }
      p[0] = ' ';
      ondrel::put_field_5(values[i], p + 1);
      std::memcpy(p + 13, "  ", 2);
      ondrel::put_field_4(values[i + 1], p + 15);
      std::memcpy(p + 27, "  ", 2);
      ondrel::put_field_4(values[i + 2], p + 29);
      std::memcpy(p + 41, "\r\n", 2);
      p += line;
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  set_rates(state, rows, rows * line);
}
BENCHMARK(BM_format_lines_in_place)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The transfer table over the rows read (the first half computed, the second
// mirrored).
void BM_transfer_table(benchmark::State& state) {
  const long rows = state.range(0);
  load(rows);
  for (auto _ : state) {
    ondrel::fill_transfer_table(shared_transform(), parameters, shared_transfer());
    benchmark::ClobberMemory();
  }
  set_rates(state, rows, rows * sizeof(ondrel::complex_sample));
}
BENCHMARK(BM_transfer_table)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Products and lines, written through the 4,096-byte text buffer to a file.
void BM_write_rows(benchmark::State& state) {
  const long rows = state.range(0);
  load(rows);
  const fs::path out_path = scratch("response.txt");
  for (auto _ : state) {
    // As in the comparison: truncating the file just written would make the
    // open wait for the disk, a cost of the iteration before.
    state.PauseTiming();
    fs::remove(out_path);
    state.ResumeTiming();
    ondrel::text_output out(ondrel::os::open_for_writing(out_path.string()), false);
    if (!ondrel::write_rows(shared_transform(), shared_transfer(), out)) std::abort();
  }
  fs::remove(out_path);
  set_rates(state, rows, rows * (ondrel::response_line_length + 1));
}
BENCHMARK(BM_write_rows)->Apply(sizes)->Unit(benchmark::kMillisecond);

// The whole job on files: the table read in 64 KiB blocks and scanned, the
// transfer table built, the response written.  Bytes are those read and
// written together.
void BM_pipeline(benchmark::State& state) {
  const long rows = state.range(0);
  const fs::path in_path = scratch("table.txt");
  const fs::path out_path = scratch("response.txt");
  {
    std::ofstream f(in_path, std::ios::binary | std::ios::trunc);
    f << table_text(rows);
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out_path);
    state.ResumeTiming();
    ondrel::input_stream in(ondrel::os::open_for_reading(in_path.string()), 1 << 16);
    ondrel::token_scanner scanner(in);
    if (ondrel::read_rows(scanner, shared_transform()) != rows) std::abort();
    in.close();
    ondrel::fill_transfer_table(shared_transform(), parameters, shared_transfer());
    ondrel::text_output out(ondrel::os::open_for_writing(out_path.string()), false);
    if (!ondrel::write_rows(shared_transform(), shared_transfer(), out)) std::abort();
  }
  fs::remove(in_path);
  fs::remove(out_path);
  set_rates(state, rows, table_text(rows).size() + rows * (ondrel::response_line_length + 1));
}
BENCHMARK(BM_pipeline)->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
