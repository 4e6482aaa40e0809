#include "tools/files/wav_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "tools/files/numbers.h"
#include "tools/files/text_file.h"
#include "tools/files/tool_error.h"

namespace ondrel::tools {
namespace {

// libsndfile's message, kept to one line.
std::string library_message(SNDFILE* file) {
  std::string text = sf_strerror(file);
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

std::uint32_t little_endian(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// libsndfile reads a file cut inside its samples as a shorter one, without
// a word: the data chunk's length, as its header gives it, is compared with
// what the file holds.  (A length of 0xFFFFFFFF is what writers leave while
// still writing; RF64 keeps its lengths elsewhere: both are left to
// libsndfile.)
void check_not_cut(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  unsigned char riff[12];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0) {
    return;
  }
  std::uint64_t at = 12;
  for (int chunks = 0; chunks < 1000 && at + 8 <= size; ++chunks) {
    unsigned char header[8];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return;
    const std::uint32_t length = little_endian(header + 4);
    if (std::memcmp(header, "data", 4) == 0) {
      const std::uint64_t there = size - (at + 8);
      if (length != 0xFFFFFFFFu && length > there) {
        throw file_error(name, 0, "cut short: its data chunk announces " + std::to_string(length) +
                                      " bytes of samples, the file holds " + std::to_string(there));
      }
      return;
    }
    at += 8 + std::uint64_t{length} + (length & 1);
  }
}

// The sample encodings read, each decoded sample for sample to exactly the
// value it stands for.  Compressed ones (ADPCM, GSM 6.10, MPEG and others
// a libsndfile may decode) are refused: their samples are a codec's
// approximation of the record, and which ones a build decodes would depend
// on its libsndfile.
bool readable_encoding(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ALAW: case SF_FORMAT_ULAW:
      return true;
    default:
      return false;
  }
}

// A WAV file on a descriptor that may not seek (standard input, a pipe),
// for libsndfile's virtual I/O: the bytes already read to tell the kind
// first, then the descriptor's.  The first bytes (up to `kept`) stay in
// memory so that libsndfile may seek back within its header; past them it
// may only go forward, as it does through the samples.  The length is
// unknown: the data chunk's, as the header gives it, is what is read, and
// an end before it is the "cut short" of read().
class descriptor_stream {
 public:
  static constexpr std::size_t kept = std::size_t{1} << 20;
  descriptor_stream(int fd, std::string start) : fd_(fd), head_(std::move(start)), have_(head_.size()) {}
  ~descriptor_stream() { ::close(fd_); }

  static sf_count_t length(void*) { return std::numeric_limits<sf_count_t>::max() / 2; }
  static sf_count_t tell(void* self) { return static_cast<descriptor_stream*>(self)->at_; }
  // A seek only moves the position: the bytes up to it are read when a
  // read asks for them.  libsndfile's header reader seeks over the data
  // chunk to look for chunks after it, then back to the samples: a read
  // that far ahead, beyond the bytes kept, ends the file for it instead of
  // passing over the samples, which it reads next.
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto& d = *static_cast<descriptor_stream*>(self);
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? d.at_ + offset : -1;
    if (to < 0) return -1;
    const std::size_t t = static_cast<std::size_t>(to);
    if (t < d.have_ && t >= d.head_.size()) return -1;  // read, and no longer kept
    d.at_ = to;
    return to;
  }
  static sf_count_t read(void* out, sf_count_t count, void* self) {
    auto& d = *static_cast<descriptor_stream*>(self);
    char* p = static_cast<char*>(out);
    sf_count_t done = 0;
    if (static_cast<std::size_t>(d.at_) > d.have_) {
      if (static_cast<std::size_t>(d.at_) > kept || d.head_.size() != d.have_) return 0;
      // Ahead within the bytes kept: read up to the position.
      while (d.have_ < static_cast<std::size_t>(d.at_)) {
        char scrap[4096];
        const ssize_t r = ::read(d.fd_, scrap, std::min<std::size_t>(sizeof scrap, static_cast<std::size_t>(d.at_) - d.have_));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        d.head_.append(scrap, static_cast<std::size_t>(r));
        d.have_ += static_cast<std::size_t>(r);
      }
    }
    // From the bytes kept.
    while (done < count && static_cast<std::size_t>(d.at_) < d.head_.size()) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count - done),
                                                  d.head_.size() - static_cast<std::size_t>(d.at_));
      std::memcpy(p + done, d.head_.data() + d.at_, n);
      done += static_cast<sf_count_t>(n);
      d.at_ += static_cast<sf_count_t>(n);
    }
    while (done < count) {
      if (static_cast<std::size_t>(d.at_) != d.have_) return done;  // behind what was read and not kept
      const ssize_t r = ::read(d.fd_, p + done, static_cast<std::size_t>(count - done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      // Kept while the header may still be read again.
      if (d.head_.size() == d.have_ && d.have_ < kept) {
        d.head_.append(p + done, static_cast<std::size_t>(std::min<ssize_t>(r, static_cast<ssize_t>(kept - d.have_))));
      }
      d.have_ += static_cast<std::size_t>(r);
      done += r;
      d.at_ += r;
    }
    return done;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

 private:
  int fd_;
  std::string head_;  // the first bytes, up to `kept`
  std::size_t have_;  // bytes read from the stream so far
  sf_count_t at_ = 0;
};

class wav_source final : public history_source {
 public:
  wav_source(const std::string& name, const history_options& options, int fd, std::string start)
      : options_(options) {
    name_ = name;
    SF_INFO info{};
    if (fd < 0) {
      check_not_cut(name);
      file_ = sf_open(name.c_str(), SFM_READ, &info);
    } else {
      stream_ = std::make_unique<descriptor_stream>(fd, std::move(start));
      static SF_VIRTUAL_IO io{&descriptor_stream::length, &descriptor_stream::seek, &descriptor_stream::read,
                              &descriptor_stream::write, &descriptor_stream::tell};
      file_ = sf_open_virtual(&io, SFM_READ, &info, stream_.get());
    }
    if (file_ == nullptr) {
      throw file_error(name, 0, "a RIFF file that is not WAV audio libsndfile can read (" +
                                    library_message(nullptr) + ")");
    }
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV &&
        (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAVEX &&
        (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64) {
      close();
      throw file_error(name, 0, "a RIFF file that is not WAV audio");
    }
    if (!readable_encoding(info.format)) {
      SF_FORMAT_INFO about{};
      about.format = info.format & SF_FORMAT_SUBMASK;
      const std::string what = sf_command(nullptr, SFC_GET_FORMAT_INFO, &about, sizeof about) == 0 && about.name
                                   ? about.name
                                   : "encoding " + std::to_string(about.format);
      close();
      throw file_error(name, 0, "samples in " + quoted(what) + ", which ondrel-tools does not read: " +
                                    std::string(wav_encodings));
    }
    channels_ = info.channels;
    frames_ = info.frames;
    if (channels_ < 1 || info.samplerate < 1) {
      close();
      throw file_error(name, 0, "a WAV file without channels or sample rate");
    }
    if (options.all_channels || !options.channel_list.empty()) {
      if (options.all_channels) {
        for (int c = 0; c < channels_; ++c) chosen_.push_back(c);
      }
      for (long c : options.channel_list) {
        if (c < 1 || c > channels_) {
          close();
          throw file_error(name, 0, "--channel " + std::to_string(c) + " asked for, the file has " +
                                        std::to_string(channels_) + (channels_ == 1 ? " channel" : " channels"));
        }
        chosen_.push_back(static_cast<int>(c - 1));
      }
    } else if (options.channel == 0 && channels_ > 1) {
      close();
      throw file_error(name, 0, std::to_string(channels_) +
                                    " channels: choose one with --channel N (1 to " +
                                    std::to_string(channels_) + ")");
    }
    if (options.channel > channels_) {
      close();
      throw file_error(name, 0, "--channel " + std::to_string(options.channel) + " asked for, the file has " +
                                    std::to_string(channels_) +
                                    (channels_ == 1 ? " channel" : " channels"));
    }
    channel_ = options.channel == 0 ? 0 : static_cast<int>(options.channel - 1);
    part_ = "channel " + std::to_string(channel_ + 1) + " of " + std::to_string(channels_);
    if (chosen_.empty()) chosen_.push_back(channel_);
    if (chosen_.size() > 1) {
      part_ = "channels ";
      for (std::size_t i = 0; i < chosen_.size(); ++i) part_ += (i ? ", " : "") + std::to_string(chosen_[i] + 1);
      part_ += " of " + std::to_string(channels_);
    }
    if (frames_ < 2) {
      close();
      throw file_error(name, 0, frames_ == 0 ? "no samples" : "one sample only: a history needs two at least");
    }
    sample_rate_ = info.samplerate;
    samples_ahead_ = static_cast<std::size_t>(frames_);
  }
  ~wav_source() override { close(); }

  std::size_t channels() const override { return chosen_.size(); }
  std::string channel_name(std::size_t i) const override { return std::to_string(chosen_[i] + 1); }
  std::size_t read(double* out, std::size_t max) override { return read_frames(out, max); }

  std::size_t read_frames(double* out, std::size_t max) override {
    std::size_t n = 0;
    std::size_t frames_out = 0;
    while (frames_out < max && read_ < frames_) {
      const sf_count_t want = std::min<sf_count_t>(
          {static_cast<sf_count_t>(max - frames_out), frames_ - read_, static_cast<sf_count_t>(block_frames)});
      buffer_.resize(static_cast<std::size_t>(want * channels_));
      const sf_count_t got = sf_readf_double(file_, buffer_.data(), want);
      if (got <= 0) {
        const std::string why = sf_error(file_) != SF_ERR_NO_ERROR ? ": " + library_message(file_) : "";
        throw file_error(name_, 0, "cut short: its header announces " + std::to_string(frames_) +
                                       " frames, " + std::to_string(read_) + " could be read" + why);
      }
      for (sf_count_t f = 0; f < got; ++f) {
        for (const int channel : chosen_) {
          const double value = buffer_[static_cast<std::size_t>(f * channels_ + channel)] * options_.scale;
          if (!std::isfinite(value) || std::fabs(value) > options_.largest) {
            throw file_error(name_, 0, "frame " + std::to_string(read_ + f + 1) + ", channel " +
                                           std::to_string(channel + 1) + ": a value beyond the range of " +
                                           options_.largest_what + " (" + significant(value, 6) + " G)");
          }
          out[n++] = value;
        }
      }
      frames_out += static_cast<std::size_t>(got);
      read_ += got;
    }
    return frames_out;
  }

 private:
  static constexpr sf_count_t block_frames = 8192;
  void close() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
  }

  history_options options_;
  std::unique_ptr<descriptor_stream> stream_;
  SNDFILE* file_ = nullptr;
  int channels_ = 0;
  int channel_ = 0;
  std::vector<int> chosen_;  // the channels given, 0-based
  sf_count_t frames_ = 0;
  sf_count_t read_ = 0;
  std::vector<double> buffer_;
};

}  // namespace

bool looks_like_riff(std::string_view first_bytes) {
  return first_bytes.starts_with("RIFF") || first_bytes.starts_with("RIFX") ||
         first_bytes.starts_with("RF64");
}

std::unique_ptr<history_source> open_wav(const std::string& name, std::string_view first_bytes,
                                         const history_options& options, int fd) {
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } guard{fd};
  if (first_bytes.size() < 12 || first_bytes.substr(8, 4) != "WAVE") {
    throw file_error(name, 0, first_bytes.size() < 12 ? "a RIFF file cut short in its header"
                                                      : "a RIFF file of " + quoted(first_bytes.substr(8, 4)) +
                                                            ", not WAVE audio");
  }
  if (options.rate > 0.0 || options.time_unit_given) {
    throw file_error(name, 0, "--rate and --time-unit are for text files; a WAV file has its own sample rate");
  }
  if (options.column != 0 || !options.column_name.empty() || options.all_columns || !options.column_list.empty()) {
    throw file_error(name, 0, "--column is for text files; a WAV file's channel is chosen with --channel");
  }
  guard.fd = -1;
  return std::make_unique<wav_source>(name, options, fd, std::string(first_bytes));
}

}  // namespace ondrel::tools
