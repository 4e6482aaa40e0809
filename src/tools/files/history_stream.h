// A history read to its end and handed to a command's consumer a block at a
// time, the reading overlapped with the work: the one way every streaming
// command (srs, psd) takes its history.
//
// Two overlaps:
//  - While a text's first rows are read to learn the sample rate (the look-
//    ahead of history_source.h), a consumer may be started on them at the
//    rate they give so far (start_early): it works on a thread of its own
//    while the rest of the look-ahead is read.  It is kept only if the
//    whole look-ahead gives the same rate to the bit; else it is dropped
//    and a new one fed from the history's first sample.
//  - After the look-ahead, the next blocks are read on a thread of their
//    own while the consumer works on this one: at most read_ahead_blocks
//    blocks wait, so memory stays bounded whatever the record's length
//    (standard input included).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/files/history_source.h"

namespace ondrel::tools {

// What a command does with the samples: fed in order, in blocks of any size.
class history_sink {
 public:
  virtual ~history_sink() = default;
  virtual void feed(const double* samples, std::size_t count) = 0;
  // True while the reading of the look-ahead goes on beside the feeds (an
  // early start), false once it is over: a consumer with workers of its
  // own may leave a core to the reader meanwhile.
  virtual void beside_reader(bool) {}
};

// A consumer that is one function.
class function_sink final : public history_sink {
 public:
  explicit function_sink(std::function<void(const double*, std::size_t)> feed) : feed_(std::move(feed)) {}
  void feed(const double* samples, std::size_t count) override { feed_(samples, count); }

 private:
  std::function<void(const double*, std::size_t)> feed_;
};

inline constexpr std::size_t read_ahead_blocks = 4;
inline constexpr std::size_t stream_block = std::size_t{1} << 16;

class history_stream {
 public:
  history_stream(std::string name, history_options options);
  ~history_stream();
  history_stream(const history_stream&) = delete;
  history_stream& operator=(const history_stream&) = delete;

  // Before open(): `make(rate)` gives a consumer for the provisional rate of
  // a text's first rows, or null for none (a rate the command would refuse).
  // Not called for a WAV file, whose rate is known at once.
  void start_early(std::function<std::unique_ptr<history_sink>(double rate)> make);

  // Opens the history (the look-ahead read, the early consumer fed
  // meanwhile); its sample rate and start time are final.
  history_source& open();

  // Feeds the whole history to a consumer: the early one when it was made
  // for the final rate and `keep` (if given) accepts it, else the one
  // `make` gives.  Returns it.
  history_sink& run(const std::function<std::unique_ptr<history_sink>()>& make,
                    const std::function<bool(history_sink&)>& keep = {});
  // The same, for a consumer of type Sink (start_early's too).
  template <typename Sink, typename Make, typename Keep>
  Sink& run_as(Make&& make, Keep&& keep) {
    return static_cast<Sink&>(run([&]() -> std::unique_ptr<history_sink> { return make(); },
                                  [&](history_sink& s) { return keep(static_cast<Sink&>(s)); }));
  }

  // Every channel of the source (history_source::channels) to a consumer
  // of its own, `make(c)` for channel c, read once: the channels' feeds of
  // each block run side by side on up to `workers` threads.  One channel
  // goes through run() (an early start included).  Returns the consumers.
  std::vector<history_sink*> run_each(const std::function<std::unique_ptr<history_sink>(std::size_t channel)>& make,
                                      unsigned workers);

  // Samples (frames) fed, once run() returns.
  std::size_t samples() const { return samples_; }
  history_source& source() { return *source_; }
  const history_options& options() const { return options_; }

 private:
  class early_worker;
  std::string name_;
  history_options options_;
  std::function<std::unique_ptr<history_sink>(double)> make_early_;
  std::unique_ptr<early_worker> early_;
  std::unique_ptr<history_source> source_;
  std::unique_ptr<history_sink> sink_;
  std::vector<std::unique_ptr<history_sink>> sinks_;
  std::size_t samples_ = 0;
};

}  // namespace ondrel::tools
