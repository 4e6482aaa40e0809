// The shared types and constants of a run.  Every step fills one of these
// structures and later steps read it; nothing is passed between the steps
// themselves.  The instances live in shared/state.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/streams.h"

namespace ondrel {

// A complex value stored as two 32-bit floats, real part first.
struct complex_sample {
  float re;
  float im;
};

// Rows the tables can hold.  Files with more groups are counted but the extra
// rows are not stored (and such a count is always rejected).
inline constexpr std::int32_t max_rows = 262144;
// The largest accepted count of points, 2^17; the smallest is 2.
inline constexpr std::int32_t max_points = 131072;
// Size of version 1.0's file name buffers, which a longer name overran.
// Names are std::string now and may be longer; the constant records that
// limit.
inline constexpr std::size_t name_size = 260;

struct transform_row {
  float frequency;  // Hz
  complex_sample value;  // G
};

struct transform_table {
  transform_row rows[max_rows];
  // Number of groups read from the file.  Kept 64-bit so that it never wraps;
  // only the first max_rows groups are stored.
  std::int64_t count;
};

struct transfer_table {
  complex_sample rows[max_rows];
};

struct system_parameters {
  double natural_frequency;  // Hz
  double damping_ratio;
};

struct run_files {
  std::string input_name;
  std::string output_name;
  // The input file, open for binary reading after open_files; closed by the
  // reader.
  std::unique_ptr<input_stream> input;
  // The response file, open for text writing (created or emptied) after
  // open_files; closed by the writer.
  std::unique_ptr<text_output> output;
};

}  // namespace ondrel
