// A record cut into windows as it streams by: window k holds samples
// [k * step, k * step + length).  Each window has its own accumulator (a
// spectrum fed in blocks: welch_psd, the recursive SRS), fed the part of
// every block that falls in it, and handed back once its last sample is in.
// Windows that overlap (step below length) are fed side by side; none of
// the record is kept.  With length 0 there is one window, the whole record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

namespace ondrel::tools {

struct window_plan {
  std::size_t length = 0;  // samples a window; 0: the whole record
  std::size_t step = 0;    // samples from one window's start to the next's
};

// How many windows of `plan` can be open at once.
inline std::size_t windows_open(const window_plan& plan) {
  return plan.length == 0 ? 1 : (plan.length + plan.step - 1) / plan.step;
}

// Make() gives a new accumulator (held by std::unique_ptr), which has
// feed(const double*, std::size_t); Done(index, accumulator&) takes a
// window once complete (the whole record's at finish()).
template <typename Make, typename Done>
class rolling_windows {
 public:
  rolling_windows(window_plan plan, Make make, Done done)
      : plan_(plan), make_(std::move(make)), done_(std::move(done)) {}

  void feed(const double* samples, std::size_t count) {
    while (count > 0) {
      start_windows();
      // Up to the next event: a window's end, or the next one's start.
      std::size_t chunk = count;
      if (plan_.length != 0) {
        const std::size_t next_start = next_ * plan_.step;
        if (next_start > fed_) chunk = std::min(chunk, next_start - fed_);
        if (!open_.empty()) chunk = std::min(chunk, open_.front().end - fed_);
      }
      for (auto& w : open_) w.accumulator->feed(samples, chunk);
      samples += chunk;
      count -= chunk;
      fed_ += chunk;
      while (!open_.empty() && plan_.length != 0 && open_.front().end == fed_) {
        done_(open_.front().index, *open_.front().accumulator);
        open_.pop_front();
      }
    }
  }

  // At the end of the record: the whole record's window handed back (length
  // 0), or the windows cut short by the end dropped.  Returns how many were
  // dropped, and the first one's start sample in `first_dropped`.
  std::size_t finish(std::size_t& first_dropped) {
    if (plan_.length == 0) {
      start_windows();
      done_(0, *open_.front().accumulator);
      open_.clear();
      return 0;
    }
    std::size_t dropped = open_.size();
    first_dropped = dropped > 0 ? open_.front().index * plan_.step : 0;
    open_.clear();
    return dropped;
  }

  std::size_t samples() const { return fed_; }

 private:
  // Opens the windows that start at the current sample.
  void start_windows() {
    if (plan_.length == 0) {
      if (next_ == 0) open_.push_back({0, 0, make_()});
      next_ = 1;
      return;
    }
    // feed() stops at every window's start, so each opens at its own sample.
    while (next_ * plan_.step == fed_) {
      open_.push_back({next_, next_ * plan_.step + plan_.length, make_()});
      ++next_;
    }
  }

  struct open_window {
    std::size_t index;
    std::size_t end;  // the sample after its last
    decltype(std::declval<Make&>()()) accumulator;
  };

  window_plan plan_;
  Make make_;
  Done done_;
  std::deque<open_window> open_;
  std::size_t next_ = 0;  // the index of the next window to open
  std::size_t fed_ = 0;   // samples so far
};


}  // namespace ondrel::tools
