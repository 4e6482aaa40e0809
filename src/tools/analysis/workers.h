// Work shared out between threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace ondrel::tools {

// Runs `work(state, i)` for i = 0 .. count-1 on up to `threads` workers, the
// calling thread among them, each taking the next index as it becomes free
// (items take unequal times: the recursive method's groups of high natural
// frequencies have more intervals examined, and are handed out first).  `make_state` gives each worker its own buffers.  A thread that
// cannot be started (a process limit, low memory) is done without: the
// workers that did start take its share, down to the calling thread alone,
// and the result is the same since no item depends on which worker ran it.
template <typename MakeState, typename Work>
void share_out(std::size_t count, unsigned threads, MakeState make_state, Work work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    auto state = make_state();
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(state, i);
  };
  threads = std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, count)));
  std::vector<std::thread> others;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      others.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& t : others) t.join();
}

// The power of two a history is run divided by, so that every value of an
// engine's systems stays a normal double with all its digits (the model is
// linear, and a power of two scales it exactly): 0 while the history's
// values lie within 2^-64 .. 2^64 G; from the first nonzero piece, its
// largest value's exponent where that lies outside; and later the exponent
// of a piece whose largest value is more than 2^64 times what runs now
// (values far smaller than the largest so far only lose digits that are
// below those of the largest).  `seen` is whether a nonzero value has come.
inline int scale_exponent(const double* x, std::size_t n, int exponent, bool& seen) {
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(x[i]));
  if (largest == 0.0) return exponent;
  const int e = std::ilogb(largest);
  if (!seen) {
    seen = true;
    return e > 64 || e < -64 ? e : 0;
  }
  return e - exponent > 64 ? e : exponent;
}

// Feeds n samples, divided by 2^exponent, to an engine that runs them in
// blocks of `block` (`run(x, count)`), the block being filled (`buffer`)
// holding `filled` samples: where none is part-filled, a piece's whole
// blocks go straight from it (one start of the threads for all of them;
// through `scaled` where the exponent is not 0); the rest fills the
// block, which runs once whole.  The samples reach the engine in their
// order whatever the pieces.
template <typename Run>
void feed_blocks(const double* x, std::size_t n, int exponent, std::size_t block, std::vector<double>& buffer,
                 std::size_t& filled, std::vector<double>& scaled, Run run) {
  while (n > 0) {
    if (filled == 0 && n >= block) {
      const std::size_t take = n - n % block;
      if (exponent == 0) {
        run(x, take);
      } else {
        scaled.resize(take);
        for (std::size_t i = 0; i < take; ++i) scaled[i] = std::ldexp(x[i], -exponent);
        run(scaled.data(), take);
      }
      x += take;
      n -= take;
      continue;
    }
    const std::size_t take = std::min(n, block - filled);
    for (std::size_t i = 0; i < take; ++i) buffer[filled + i] = std::ldexp(x[i], -exponent);
    filled += take;
    x += take;
    n -= take;
    if (filled == block) {
      run(buffer.data(), block);
      filled = 0;
    }
  }
}

}  // namespace ondrel::tools
