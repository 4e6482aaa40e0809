// Byte streams over the operating-system interface: a block-buffered reader
// and a text-mode writer that turns every line feed into CR LF, the line end
// of ondrel's files and console output since version 1.0.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/os.h"

namespace ondrel {

// Reads bytes as stored (no translation), a block at a time, and hands them
// out one by one or as a window of the buffer for fast scanning.
class input_stream {
 public:
  // Reads from an open handle in blocks of `block_size` bytes.  The stream
  // owns the handle and closes it in close().
  input_stream(os::handle h, std::size_t block_size);
  // Reads the given bytes, which must outlive the stream (tests, fuzzing).
  explicit input_stream(std::string_view data);
  // The same bytes handed out at most `chunk` bytes at a time, as a pipe or a
  // terminal delivers them, so that tokens can be made to straddle blocks.
  input_stream(std::string_view data, std::size_t chunk);
  ~input_stream();
  input_stream(const input_stream&) = delete;
  input_stream& operator=(const input_stream&) = delete;

  // The next byte (0..255) without consuming it, or -1 at the end of the
  // data or after a read error.
  int peek() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(*pos_);
  }
  // Consumes the byte that peek() returned; only valid after peek() >= 0.
  void advance() { ++pos_; }

  // The unread part of the current block.  Callers may consume a prefix with
  // consume_to(); when the window is empty, fill() fetches the next block.
  const char* window_begin() const { return pos_; }
  const char* window_end() const { return end_; }
  void consume_to(const char* p) { pos_ = p; }
  // Fetches the next block once the window is used up; false at the end.
  bool fill();

  bool read_failed() const { return read_failed_; }
  os::handle handle() const { return handle_; }
  // Releases the handle (if any).  Further reads see the end of the data.
  void close();

 private:
  os::handle handle_ = os::no_handle;
  std::unique_ptr<char[]> buffer_;
  std::size_t block_size_ = 0;
  // Memory mode: the bytes not yet handed out as a window.
  const char* memory_next_ = nullptr;
  const char* memory_end_ = nullptr;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool exhausted_ = false;
  bool read_failed_ = false;
};

// Writes text through a buffer of 4,096 bytes, each line feed written as
// carriage return and line feed, and nothing added at the close.  The first
// failed write is remembered; later text is dropped, and close() reports it.
class text_output {
 public:
  static constexpr std::size_t buffer_size = 4096;

  // `immediate`: every write() is handed to the system before it returns
  // (a console, where a prompt must be seen before its answer is awaited).
  text_output(os::handle h, bool immediate);
  ~text_output();
  text_output(const text_output&) = delete;
  text_output& operator=(const text_output&) = delete;

  // One message or line: translated, buffered, and in immediate mode
  // written out in full before returning.
  void write(std::string_view text);
  // One line: `size` bytes of text that hold no line feed, then the line
  // end, CR LF.  The same bytes as write() of the text and "\n", without the
  // search for line feeds: the response file is made of many short lines.
  void write_line(const char* text, std::size_t size) {
    if (handle_ == os::no_handle) return;
    if (!immediate_ && size + 2 <= buffer_size - used_) {
      std::memcpy(buffer_ + used_, text, size);
      buffer_[used_ + size] = '\r';
      buffer_[used_ + size + 1] = '\n';
      used_ += size + 2;
      return;
    }
    put_block(text, size);
    put_block("\r\n", 2);
    if (immediate_) flush();
  }
  // Room for `size` bytes in the buffer, to be filled by the caller and
  // taken with commit(), or null when the stream is closed, immediate, or
  // has less room left: the caller then goes through write_line, which
  // splits the text at the buffer's end.  Lets the lines be put together
  // in place rather than put together and then copied.
  char* room(std::size_t size) {
    if (handle_ == os::no_handle || immediate_ || size > buffer_size - used_) return nullptr;
    return buffer_ + used_;
  }
  // Takes the first `size` bytes written at room() (at most those asked
  // for) as written.
  void commit(std::size_t size) { used_ += size; }
  // Hands everything buffered to the system; false if any write failed.
  bool flush();
  // Flushes and closes the handle; false if any write or the close failed.
  bool close();
  bool failed() const { return failed_; }
  bool is_open() const { return handle_ != os::no_handle; }

 private:
  void put_block(const char* data, std::size_t size);

  os::handle handle_;
  bool immediate_;
  bool failed_ = false;
  std::size_t used_ = 0;
  char buffer_[buffer_size];
};

}  // namespace ondrel
