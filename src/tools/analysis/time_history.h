// A time history as the computations take it: samples at a uniform step.
// Reading and writing it as text is files/history_file.h's job.
#pragma once

#include <vector>

namespace ondrel::tools {

struct time_history {
  std::vector<double> acceleration;  // G, one value per sample
  double start_time = 0.0;           // s, the time of the first sample
  double time_step = 0.0;            // s
};

}  // namespace ondrel::tools
