// Discrete Fourier transforms (FFTW) in the convention of the response
// program's tables:
//   X[k] = (1/N) sum_n x[n] exp(-j 2 pi k n / N),   x[n] = sum_k X[k] exp(+j 2 pi k n / N),
// rows k = 0 .. N-1, so that row 0 is the mean and rows N/2 .. N-1 are the
// negative frequencies.  Plans are made by the calling thread; only their
// execution may run on several threads at once.
#pragma once

#include <complex>
#include <cstddef>
#include <mutex>
#include <vector>

#include "shared/shared.h"

namespace ondrel::tools {

// FFTW's planner is not thread-safe (its plans' execution is): whoever makes
// or destroys a plan holds this lock.
std::mutex& fftw_planner_lock();

// The smallest power of two, 2 at least, that holds `samples`.
std::size_t power_of_two_at_least(std::size_t samples);

// The full-sided transform of `samples` padded with zeros to `points` (a
// power of two not below the sample count), each part rounded to a float as
// the tables hold it.  Rows N-k are the conjugates of rows k, exactly.
std::vector<complex_sample> forward_transform(const std::vector<double>& samples,
                                              std::size_t points);

// The inverse of a full-sided table, complex: the real part is the history,
// the imaginary part is zero only for a conjugate-symmetric table.
std::vector<std::complex<double>> inverse_transform(const std::vector<complex_sample>& values);

// The real history of a conjugate-symmetric transform given by its rows 0 to
// N/2 (the imaginary parts of rows 0 and N/2 are taken as zero), for many
// transforms of one size in turn.  Thread-safe execution: each thread calls
// run() with buffers of its own from make_buffers().
class real_inverse {
 public:
  explicit real_inverse(std::size_t points);
  ~real_inverse();
  real_inverse(const real_inverse&) = delete;
  real_inverse& operator=(const real_inverse&) = delete;

  // One buffer, transformed in place: the N/2 + 1 rows in, the N samples
  // out (N + 2 doubles hold both).
  struct buffers {
    std::complex<double>* half = nullptr;  // rows 0 .. N/2, filled by the caller
    double* history = nullptr;             // N samples, the result, over `half`
    buffers() = default;
    buffers(const buffers&) = delete;
    buffers& operator=(const buffers&) = delete;
    buffers(buffers&& other) noexcept;
    ~buffers();
  };
  buffers make_buffers() const;
  // Turns b.half into b.history.
  void run(buffers& b) const;
  std::size_t points() const { return points_; }

 private:
  std::size_t points_;
  void* plan_;
};

}  // namespace ondrel::tools
