/*
 * Computes FFTW transforms in the table convention of fourier.h. forward_transform and
 * inverse_transform each make a one-off plan, run it once and destroy it. real_inverse keeps one
 * complex-to-real plan for a size and runs it on caller-owned buffers from make_buffers. Every
 * plan creation and destruction takes the one planner mutex, but execution does not, so several
 * threads may run one real_inverse at once, each on buffers of its own.
 */
#include "tools/analysis/fourier.h"

#include <fftw3.h>

#include <mutex>
#include <utility>

namespace ondrel::tools {
namespace {

// All planning in this file locks this mutex, the same one fftw_planner_lock() hands to psd.cpp.
std::mutex& planner = fftw_planner_lock();

template <typename T>
T* allocate(std::size_t count) {
  // A count of 0 asks for one element, so fftw_malloc is never asked for zero bytes.
  return static_cast<T*>(fftw_malloc(sizeof(T) * (count == 0 ? 1 : count)));
}

}  // namespace

std::mutex& fftw_planner_lock() {
  static std::mutex lock;
  return lock;
}

std::size_t power_of_two_at_least(std::size_t samples) {
  // Doubles from 2 upward: 1000 samples give 1024, and 0, 1 or 2 samples give 2.
  std::size_t n = 2;
  while (n < samples) n *= 2;
  return n;
}

std::vector<complex_sample> forward_transform(const std::vector<double>& samples,
                                              std::size_t points) {
  const std::size_t n = points;
  double* in = allocate<double>(n);
  fftw_complex* out = allocate<fftw_complex>(n / 2 + 1);
  fftw_plan plan;
  {
    std::lock_guard<std::mutex> lock(planner);
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  }
  // Filled after planning. Samples past n are not read, and rows from the sample count up to n are
  // zeros: 1000 samples at n = 1024 leave 24 zeros.
  for (std::size_t i = 0; i < n; ++i) in[i] = i < samples.size() ? samples[i] : 0.0;
  fftw_execute(plan);

  std::vector<complex_sample> values(n);
  // FFTW leaves the sum unscaled, so dividing by N gives the table's 1/N and makes row 0 the mean.
  const double scale = static_cast<double>(n);
  // The r2c output holds rows 0 to n/2 only: with n = 8 these are rows 0 to 4, and rows 5, 6 and 7
  // below become the conjugates of rows 3, 2 and 1.
  for (std::size_t k = 0; k <= n / 2; ++k) {
    values[k] = {static_cast<float>(out[k][0] / scale), static_cast<float>(out[k][1] / scale)};
  }
  // The negative frequencies of a real history: row N-k is row k's conjugate.
  for (std::size_t k = 1; k < n / 2; ++k) values[n - k] = {values[k].re, -values[k].im};
  {
    std::lock_guard<std::mutex> lock(planner);
    fftw_destroy_plan(plan);
  }
  fftw_free(in);
  fftw_free(out);
  return values;
}

std::vector<std::complex<double>> inverse_transform(const std::vector<complex_sample>& values) {
  const std::size_t n = values.size();
  fftw_complex* data = allocate<fftw_complex>(n);
  fftw_plan plan;
  {
    std::lock_guard<std::mutex> lock(planner);
    // In place and backward (the +j sign), with no 1/N: the table's rows are already scaled, so
    // their plain sum is the history.
    plan = fftw_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  for (std::size_t k = 0; k < n; ++k) {
    data[k][0] = values[k].re;
    data[k][1] = values[k].im;
  }
  fftw_execute(plan);
  std::vector<std::complex<double>> history(n);
  for (std::size_t i = 0; i < n; ++i) history[i] = {data[i][0], data[i][1]};
  {
    std::lock_guard<std::mutex> lock(planner);
    fftw_destroy_plan(plan);
  }
  fftw_free(data);
  return history;
}

real_inverse::real_inverse(std::size_t points) : points_(points) {
  // These buffers serve only the planning and are freed when the constructor returns; run()
  // executes the kept plan on each caller's own buffers.
  buffers b = make_buffers();
  std::lock_guard<std::mutex> lock(planner);
  // Estimated, not measured: measuring takes seconds for 131,072 points and
  // may pick a different plan from one run to the next, whose roundings
  // would change the last digits of a spectrum.  In place: 10 % faster.
  plan_ = fftw_plan_dft_c2r_1d(static_cast<int>(points), reinterpret_cast<fftw_complex*>(b.half),
                               b.history, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

real_inverse::~real_inverse() {
  std::lock_guard<std::mutex> lock(planner);
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

// Nulling the source's pointers leaves one owner, so the moved-from object's destructor frees
// nothing.
real_inverse::buffers::buffers(buffers&& other) noexcept
    : half(std::exchange(other.half, nullptr)), history(std::exchange(other.history, nullptr)) {}

// Only half is freed, because history points into the same block.
real_inverse::buffers::~buffers() { fftw_free(half); }

real_inverse::buffers real_inverse::make_buffers() const {
  buffers b;
  // fftw_malloc aligns every buffer alike, as a plan's execution on other
  // arrays than its own requires.
  b.half = reinterpret_cast<std::complex<double>*>(allocate<fftw_complex>(points_ / 2 + 1));
  // The N/2 + 1 rows take N + 2 doubles, enough for the N samples too. For example, N = 8 gives 5
  // rows, or 10 doubles, of which history uses 8.
  b.history = reinterpret_cast<double*>(b.half);
  return b;
}

void real_inverse::run(buffers& b) const {
  // Runs the kept plan on the caller's arrays without taking the lock, writing the result over
  // half, with no 1/N applied.
  fftw_execute_dft_c2r(static_cast<fftw_plan>(plan_), reinterpret_cast<fftw_complex*>(b.half),
                       b.history);
}

}  // namespace ondrel::tools
