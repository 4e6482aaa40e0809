#include "tools/files/wav_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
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

class wav_source final : public history_source {
 public:
  wav_source(const std::string& name, const history_options& options) : options_(options) {
    name_ = name;
    check_not_cut(name);
    SF_INFO info{};
    file_ = sf_open(name.c_str(), SFM_READ, &info);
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
    if (options.channel == 0 && channels_ > 1) {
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
    if (frames_ < 2) {
      close();
      throw file_error(name, 0, frames_ == 0 ? "no samples" : "one sample only: a history needs two at least");
    }
    sample_rate_ = info.samplerate;
  }
  ~wav_source() override { close(); }

  std::size_t read(double* out, std::size_t max) override {
    std::size_t n = 0;
    while (n < max && read_ < frames_) {
      const sf_count_t want = std::min<sf_count_t>(
          {static_cast<sf_count_t>(max - n), frames_ - read_, static_cast<sf_count_t>(block_frames)});
      buffer_.resize(static_cast<std::size_t>(want * channels_));
      const sf_count_t got = sf_readf_double(file_, buffer_.data(), want);
      if (got <= 0) {
        const std::string why = sf_error(file_) != SF_ERR_NO_ERROR ? ": " + library_message(file_) : "";
        throw file_error(name_, 0, "cut short: its header announces " + std::to_string(frames_) +
                                       " frames, " + std::to_string(read_) + " could be read" + why);
      }
      for (sf_count_t f = 0; f < got; ++f) {
        const double value = buffer_[static_cast<std::size_t>(f * channels_ + channel_)] * options_.scale;
        if (!std::isfinite(value) || std::fabs(value) > options_.largest) {
          throw file_error(name_, 0, "frame " + std::to_string(read_ + f + 1) + ", channel " +
                                         std::to_string(channel_ + 1) + ": a value beyond the range of " +
                                         options_.largest_what + " (" + significant(value, 6) + " G)");
        }
        out[n++] = value;
      }
      read_ += got;
    }
    return n;
  }

 private:
  static constexpr sf_count_t block_frames = 8192;
  void close() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
  }

  history_options options_;
  SNDFILE* file_ = nullptr;
  int channels_ = 0;
  int channel_ = 0;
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
                                         const history_options& options) {
  if (first_bytes.size() < 12 || first_bytes.substr(8, 4) != "WAVE") {
    throw file_error(name, 0, first_bytes.size() < 12 ? "a RIFF file cut short in its header"
                                                      : "a RIFF file of " + quoted(first_bytes.substr(8, 4)) +
                                                            ", not WAVE audio");
  }
  if (options.column != 0 || !options.column_name.empty()) {
    throw file_error(name, 0, "--column is for text files; a WAV file's channel is chosen with --channel");
  }
  return std::make_unique<wav_source>(name, options);
}

}  // namespace ondrel::tools
