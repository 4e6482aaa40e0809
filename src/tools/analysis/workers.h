// Work shared out between threads.
#pragma once

#include <algorithm>
#include <atomic>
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

// Feeds n samples to an engine that runs them in blocks of `block`, the
// block being filled holding `filled` samples: where none is part-filled,
// a piece's whole blocks go to `whole(x, count)` straight from it (one
// start of the threads for all of them); the rest is copied by
// `keep(x, count, at)` into the block being filled from its place `at`,
// which goes to `full()` once whole.  The samples reach the engine in their
// order whatever the pieces.
template <typename Whole, typename Keep, typename Full>
void feed_blocks(const double* x, std::size_t n, std::size_t block, std::size_t& filled, Whole whole,
                 Keep keep, Full full) {
  while (n > 0) {
    if (filled == 0 && n >= block) {
      const std::size_t take = n - n % block;
      whole(x, take);
      x += take;
      n -= take;
      continue;
    }
    const std::size_t take = std::min(n, block - filled);
    keep(x, take, filled);
    filled += take;
    x += take;
    n -= take;
    if (filled == block) {
      full();
      filled = 0;
    }
  }
}

}  // namespace ondrel::tools
