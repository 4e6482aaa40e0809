#include "tools/files/history_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ondrel::tools {

// The early consumer on a worker of its own, fed the rows of the look-ahead
// as the source hands them over (history_options::early), while the source
// reads on.
class history_stream::early_worker {
 public:
  explicit early_worker(std::function<std::unique_ptr<history_sink>(double)> make) : make_(std::move(make)) {}
  ~early_worker() { stop(); }

  void offer(const double* x, std::size_t n, double rate) {
    if (x == nullptr) {
      // Withdrawn: the consumer stops before the samples go.
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        pieces_.clear();
      }
      stop();
      sink_.reset();
      return;
    }
    if (!started_) {
      started_ = true;
      rate_ = rate;
      sink_ = make_(rate);
      if (!sink_) return;
      try {
        worker_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        // No thread to be had (a process limit): no early start.
        sink_.reset();
        return;
      }
      sink_->beside_reader(true);
    }
    if (!sink_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.push_back({x, n});
    }
    ready_.notify_one();
  }

  // Once the source is open: the consumer and the samples it has taken, if
  // it was made for `rate`; null otherwise.  Rethrows what the consumer
  // threw.
  std::unique_ptr<history_sink> take(double rate, std::size_t& taken) {
    stop();
    if (failure_) std::rethrow_exception(failure_);
    if (!sink_ || rate_ != rate) return nullptr;
    taken = taken_;
    sink_->beside_reader(false);
    return std::move(sink_);
  }

 private:
  struct piece {
    const double* x;
    std::size_t n;
  };
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    if (worker_.joinable()) worker_.join();
  }
  void work() {
    try {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !pieces_.empty(); });
        if (pieces_.empty()) return;
        piece p = pieces_.front();
        pieces_.pop_front();
        if (done_) {
          // The reading is over: the pieces left in one feed, the cores free.
          sink_->beside_reader(false);
          while (!pieces_.empty() && pieces_.front().x == p.x + p.n) {
            p.n += pieces_.front().n;
            pieces_.pop_front();
          }
        }
        lock.unlock();
        sink_->feed(p.x, p.n);
        taken_ += p.n;
      }
    } catch (...) {
      failure_ = std::current_exception();
      const std::lock_guard<std::mutex> lock(mutex_);
      pieces_.clear();
    }
  }

  std::function<std::unique_ptr<history_sink>(double)> make_;
  bool started_ = false;
  double rate_ = 0.0;
  std::unique_ptr<history_sink> sink_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<piece> pieces_;
  bool done_ = false;
  std::size_t taken_ = 0;
  std::exception_ptr failure_;
};

namespace {

// The source read on a thread of its own into a few blocks, taken in turn by
// the consumer: the reader fills block k+1 while block k is fed.
class block_reader {
 public:
  explicit block_reader(history_source& source) : source_(source), blocks_(read_ahead_blocks) {
    for (auto& b : blocks_) b.samples.resize(stream_block * source.channels());
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): each block read when asked.
      alone_ = true;
    }
  }
  ~block_reader() {
    if (alone_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next block's samples (count 0 at the end); valid until release().
  const double* next(std::size_t& count) {
    if (alone_) {
      count = source_.read_frames(blocks_[0].samples.data(), stream_block);
      return blocks_[0].samples.data();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return filled_ > 0 || ended_; });
    if (filled_ == 0) {
      if (failure_) std::rethrow_exception(failure_);
      count = 0;
      return nullptr;
    }
    const block& b = blocks_[head_];
    count = b.count;
    return b.samples.data();
  }
  void release() {
    if (alone_) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      head_ = (head_ + 1) % blocks_.size();
      --filled_;
    }
    changed_.notify_all();
  }

 private:
  struct block {
    std::vector<double> samples;
    std::size_t count = 0;
  };
  void work() {
    std::size_t tail = 0;
    try {
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return quit_ || filled_ < blocks_.size(); });
          if (quit_) return;
        }
        // The block at the tail is the reader's alone until counted filled.
        block& b = blocks_[tail];
        b.count = source_.read_frames(b.samples.data(), stream_block);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (b.count == 0) {
          ended_ = true;
          break;
        }
        tail = (tail + 1) % blocks_.size();
        ++filled_;
        changed_.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      ended_ = true;
    }
    changed_.notify_all();
  }

  history_source& source_;
  std::vector<block> blocks_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  bool quit_ = false;
  bool alone_ = false;
  std::exception_ptr failure_;
};

// Runs work(c) for c = 0 .. count-1 on up to `workers` threads (the
// calling one among them; alone where no thread can be started).
template <typename Work>
void on_workers(std::size_t count, unsigned workers, Work&& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto take = [&] {
    for (std::size_t c; (c = next.fetch_add(1)) < count;) {
      try {
        work(c);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> others;
  for (unsigned t = 1; t < std::min<std::size_t>(workers, count); ++t) {
    try {
      others.emplace_back(take);
    } catch (const std::system_error&) {
      break;
    }
  }
  take();
  for (auto& t : others) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::vector<history_sink*> history_stream::run_each(
    const std::function<std::unique_ptr<history_sink>(std::size_t channel)>& make, unsigned workers) {
  if (!source_) open();
  const std::size_t k = source_->channels();
  if (k == 1) return {&run([&] { return make(0); })};
  early_.reset();  // an early start is for one channel
  sinks_.clear();
  for (std::size_t c = 0; c < k; ++c) sinks_.push_back(make(c));
  std::vector<std::vector<double>> apart(k, std::vector<double>(stream_block));
  block_reader reader(*source_);
  for (;;) {
    std::size_t frames = 0;
    const double* x = reader.next(frames);
    if (frames == 0) break;
    // Each channel's samples apart, then the channels fed side by side.
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < k; ++c) apart[c][f] = x[f * k + c];
    }
    reader.release();
    on_workers(k, workers, [&](std::size_t c) { sinks_[c]->feed(apart[c].data(), frames); });
    samples_ += frames;
  }
  std::vector<history_sink*> sinks;
  for (auto& s : sinks_) sinks.push_back(s.get());
  return sinks;
}

history_stream::history_stream(std::string name, history_options options)
    : name_(std::move(name)), options_(std::move(options)) {}

history_stream::~history_stream() = default;

void history_stream::start_early(std::function<std::unique_ptr<history_sink>(double rate)> make) {
  make_early_ = std::move(make);
}

history_source& history_stream::open() {
  history_options options = options_;
  if (make_early_) {
    early_ = std::make_unique<early_worker>(make_early_);
    options.early = [this](const double* x, std::size_t n, double rate) { early_->offer(x, n, rate); };
  }
  source_ = open_history(name_, options);
  return *source_;
}

history_sink& history_stream::run(const std::function<std::unique_ptr<history_sink>()>& make,
                                  const std::function<bool(history_sink&)>& keep) {
  if (!source_) open();
  std::size_t skip = 0;
  if (early_) {
    sink_ = early_->take(source_->sample_rate(), skip);
    early_.reset();
    if (sink_ && keep && !keep(*sink_)) sink_.reset();
  }
  if (!sink_) {
    skip = 0;
    sink_ = make();
  }
  samples_ = skip;
  block_reader reader(*source_);
  for (;;) {
    std::size_t count = 0;
    const double* x = reader.next(count);
    if (count == 0) break;
    // The samples the early consumer has taken already.
    const std::size_t skipped = std::min(skip, count);
    skip -= skipped;
    if (count > skipped) {
      sink_->feed(x + skipped, count - skipped);
      samples_ += count - skipped;
    }
    reader.release();
  }
  return *sink_;
}

}  // namespace ondrel::tools
