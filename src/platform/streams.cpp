/*
 * Reads bytes and writes text for the run through the system handle interface. input_stream hands
 * out a window of unread bytes. The window comes either from a handle, read one block at a time
 * into the stream's own buffer, or from caller memory, given whole or in chunks. fill() moves to
 * the next window only when the current one is used up; once data ends, or after close(), it keeps
 * returning false. text_output copies text into a fixed buffer, writing each line feed as CR LF,
 * and hands the buffer to the system when it is full, after an immediate write, and at close.
 * After the first failed write, later buffered bytes are dropped.
 */
#include "platform/streams.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

input_stream::input_stream(os::handle h, std::size_t block_size)
    : handle_(h), buffer_(new char[block_size]), block_size_(block_size) {
  // The window starts empty, so the first peek() calls fill().
  pos_ = end_ = buffer_.get();
}

// The window is all the data at once, and exhausted_ is set, so fill() never looks for more.
input_stream::input_stream(std::string_view data)
    : pos_(data.data()), end_(data.data() + data.size()), exhausted_(true) {}

// A chunk of 0 becomes 1, so each fill() moves forward.
input_stream::input_stream(std::string_view data, std::size_t chunk)
    : block_size_(chunk == 0 ? 1 : chunk),
      memory_next_(data.data()),
      memory_end_(data.data() + data.size()),
      pos_(data.data()),
      end_(data.data()) {}

input_stream::~input_stream() { close(); }

bool input_stream::fill() {
  if (pos_ != end_) return true;
  if (exhausted_) return false;
  if (handle_ == os::no_handle) {
    if (memory_next_ == memory_end_) {
      exhausted_ = true;
      return false;
    }
    // For example, 10 bytes in chunks of 4 give windows of 4, 4 and 2 bytes. The fourth fill()
    // then finds nothing left and returns false.
    std::size_t n = std::min<std::size_t>(block_size_, memory_end_ - memory_next_);
    pos_ = memory_next_;
    end_ = memory_next_ += n;
    return true;
  }
  long n = os::read_some(handle_, buffer_.get(), block_size_);
  if (n <= 0) {
    // A read error ends the data just as the end of the file does.
    if (n < 0) read_failed_ = true;
    exhausted_ = true;
    return false;
  }
  pos_ = buffer_.get();
  end_ = pos_ + n;
  return true;
}

void input_stream::close() {
  if (handle_ != os::no_handle) {
    os::close_handle(handle_);
    handle_ = os::no_handle;
  }
  // Empties the window, so peek() returns -1 from now on.
  pos_ = end_;
  memory_next_ = memory_end_;
  exhausted_ = true;
}

text_output::text_output(os::handle h, bool immediate)
    : handle_(h), immediate_(immediate) {}

text_output::~text_output() { close(); }

void text_output::put_block(const char* data, std::size_t size) {
  while (size > 0) {
    // The buffer is written only when it is completely full. A block is therefore split across
    // flushes, and so may a CR LF pair be.
    if (used_ == buffer_size) flush();
    std::size_t n = std::min(size, buffer_size - used_);
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

void text_output::write(std::string_view text) {
  if (handle_ == os::no_handle) return;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (lf == nullptr) {
      put_block(p, end - p);
      break;
    }
    put_block(p, lf - p);
    put_block("\r\n", 2);
    p = lf + 1;
  }
  if (immediate_) flush();
}

bool text_output::flush() {
  if (used_ > 0) {
    // used_ is reset even after a failure, so the bytes are discarded and not written again.
    if (!failed_ && !os::write_all(handle_, buffer_, used_)) failed_ = true;
    used_ = 0;
  }
  return !failed_;
}

bool text_output::close() {
  if (handle_ == os::no_handle) return !failed_;
  flush();
  if (!os::close_handle(handle_)) failed_ = true;
  handle_ = os::no_handle;
  return !failed_;
}

}  // namespace ondrel
