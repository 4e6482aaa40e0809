// The text output: line feeds become CR LF whichever way a line is written,
// and the bytes reach the file in blocks of 4,096 (or at once on a console).
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os.h"

namespace ondrel {
namespace {

namespace fs = std::filesystem;

class text_output_file : public ::testing::Test {
 protected:
  fs::path path(const char* name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path p = fs::temp_directory_path() /
                 (std::string("ondrel_text_output_") + info->name() + "_" + name);
    made_.push_back(p);
    return p;
  }
  void TearDown() override {
    for (const fs::path& p : made_) fs::remove(p);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::vector<fs::path> made_;
};

// Lines of every length from 0 to 99 characters, so that the ends of lines
// fall on every offset of the 4,096-byte buffer, the CR and LF of one line
// end split across two blocks included.
std::string line_text(int i) {
  std::string text;
  for (int j = 0; j < i % 100; ++j) text.push_back(static_cast<char>('a' + (i + j) % 26));
  return text;
}

TEST_F(text_output_file, write_line_gives_the_bytes_of_write_with_a_line_feed) {
  const fs::path by_line = path("by_line"), by_write = path("by_write");
  text_output a(os::open_for_writing(by_line.string()), false);
  text_output b(os::open_for_writing(by_write.string()), false);
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    const std::string text = line_text(i);
    a.write_line(text.data(), text.size());
    b.write(text + "\n");
    expected += text + "\r\n";
  }
  ASSERT_TRUE(a.close());
  ASSERT_TRUE(b.close());
  ASSERT_GT(expected.size(), 3 * text_output::buffer_size);
  EXPECT_EQ(contents(by_line), expected);
  EXPECT_EQ(contents(by_write), expected);
}

TEST_F(text_output_file, mixed_writes_keep_their_order) {
  const fs::path p = path("mixed");
  text_output out(os::open_for_writing(p.string()), false);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string text = line_text(i * 7);
    if (i % 3 == 0) {
      out.write(text + "\n\n");
      expected += text + "\r\n\r\n";
    } else {
      out.write_line(text.data(), text.size());
      expected += text + "\r\n";
    }
  }
  ASSERT_TRUE(out.close());
  EXPECT_EQ(contents(p), expected);
}

TEST_F(text_output_file, file_receives_whole_blocks_of_4096_bytes) {
  const fs::path p = path("blocks");
  text_output out(os::open_for_writing(p.string()), false);
  // Response lines: 41 characters and CR LF, 43 bytes.
  const std::string text(41, 'x');
  for (int i = 0; i < 95; ++i) out.write_line(text.data(), text.size());  // 4,085 bytes
  EXPECT_EQ(fs::file_size(p), 0u);
  out.write_line(text.data(), text.size());  // 4,128: one full block goes out
  EXPECT_EQ(fs::file_size(p), 4096u);
  for (int i = 0; i < 95; ++i) out.write_line(text.data(), text.size());  // 8,213
  EXPECT_EQ(fs::file_size(p), 8192u);
  ASSERT_TRUE(out.close());
  EXPECT_EQ(fs::file_size(p), 191u * 43u);
}

// Lines built in place: room() hands out the buffer only while the bytes
// asked for fit, and what is committed goes out in order with the lines
// written otherwise, still in blocks of 4,096.
TEST_F(text_output_file, lines_built_in_place_keep_their_order_and_blocks) {
  const fs::path p = path("room");
  text_output out(os::open_for_writing(p.string()), false);
  std::string expected;
  int in_place = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string text = line_text(i) + "\r\n";
    // Eight bytes more than the line, as a caller that stores whole words.
    if (char* at = out.room(text.size() + 8)) {
      std::memcpy(at, text.data(), text.size());
      std::memset(at + text.size(), '#', 8);  // scratch, overwritten next
      out.commit(text.size());
      ++in_place;
    } else {
      out.write_line(text.data(), text.size() - 2);
    }
    expected += text;
    EXPECT_EQ(fs::file_size(p), expected.size() / 4096 * 4096) << i;
  }
  EXPECT_GT(in_place, 250);
  EXPECT_LT(in_place, 300) << "the lines at the buffer's end must not be in place";
  ASSERT_TRUE(out.close());
  EXPECT_EQ(contents(p), expected);
  EXPECT_EQ(out.room(1), nullptr) << "room after the close";
}

TEST_F(text_output_file, no_room_in_place_on_an_immediate_stream) {
  const fs::path p = path("room_immediate");
  text_output out(os::open_for_writing(p.string()), true);
  EXPECT_EQ(out.room(1), nullptr);
  ASSERT_TRUE(out.close());
}

TEST_F(text_output_file, immediate_stream_writes_each_line_at_once) {
  const fs::path p = path("immediate");
  text_output out(os::open_for_writing(p.string()), true);
  out.write_line("abc", 3);
  EXPECT_EQ(contents(p), "abc\r\n");
  out.write_line("", 0);
  EXPECT_EQ(contents(p), "abc\r\n\r\n");
  ASSERT_TRUE(out.close());
}

TEST_F(text_output_file, nothing_is_written_after_the_close) {
  const fs::path p = path("closed");
  text_output out(os::open_for_writing(p.string()), false);
  out.write_line("one", 3);
  ASSERT_TRUE(out.close());
  out.write_line("two", 3);
  out.write("three\n");
  EXPECT_TRUE(out.close());
  EXPECT_EQ(contents(p), "one\r\n");
}

}  // namespace
}  // namespace ondrel
