// Which console input events end the final key wait, and with what code.
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ondrel::console_keys::input_event;
using ondrel::console_keys::key_code;
using ondrel::console_keys::keep_waiting;
namespace ck = ondrel::console_keys;

constexpr std::uint32_t enhanced = ck::enhanced_key;
constexpr std::uint32_t left_alt = ck::left_alt_pressed;
constexpr std::uint32_t right_alt = ck::right_alt_pressed;
constexpr std::uint32_t left_ctrl = 0x0008;
constexpr std::uint32_t shift = 0x0010;
constexpr std::uint32_t num_lock_on = 0x0020;
constexpr std::uint32_t caps_lock_on = 0x0080;

input_event press(std::uint16_t vk, unsigned char ch = 0, std::uint32_t state = 0) {
  input_event e;
  e.is_key = true;
  e.key_down = true;
  e.character = ch;
  e.virtual_key = vk;
  e.control_keys = state;
  return e;
}

struct key_case {
  std::string name;
  input_event event;
  int expected;
};

class console_key_codes : public testing::TestWithParam<key_case> {};

TEST_P(console_key_codes, decide_the_wait) {
  EXPECT_EQ(key_code(GetParam().event), GetParam().expected);
}

input_event release(std::uint16_t vk, unsigned char ch) {
  input_event e = press(vk, ch);
  e.key_down = false;
  return e;
}

input_event not_a_key() {
  input_event e;
  e.is_key = false;
  // A mouse or focus record carries no key data; stray bytes must not count.
  e.key_down = true;
  e.character = 'x';
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    events, console_key_codes,
    testing::Values(
        // Characters give their code in the input code page, whatever the key.
        key_case{"letter", press(0x41, 'a'), 'a'},
        key_case{"shifted_letter", press(0x41, 'A', shift), 'A'},
        key_case{"enter", press(0x0D, '\r'), 13},
        key_case{"escape", press(0x1B, 27), 27},
        key_case{"ctrl_c_as_character", press(0x43, 3, left_ctrl), 3},
        key_case{"code_page_character_above_127", press(0xDE, 0xE9), 0xE9},
        key_case{"character_with_alt", press(0x41, 'a', left_alt), 'a'},
        key_case{"keypad_digit_num_lock_on", press(0x64, '4', num_lock_on), '4'},
        // Function keys: F1 to F10 have the prefix 0, F11 and F12 224.
        key_case{"f1", press(0x70), 0},
        key_case{"f10", press(0x79), 0},
        key_case{"f11", press(0x7A), 224},
        key_case{"f12", press(0x7B), 224},
        key_case{"f10_with_shift", press(0x79, 0, shift), 0},
        key_case{"f12_with_alt", press(0x7B, 0, left_alt), 224},
        // The cursor block: 224; the same keys on the numeric keypad
        // (Num Lock off, no ENHANCED_KEY flag): 0; with Alt: 0.
        key_case{"up_arrow", press(0x26, 0, enhanced), 224},
        key_case{"left_arrow", press(0x25, 0, enhanced), 224},
        key_case{"page_up", press(0x21, 0, enhanced), 224},
        key_case{"page_down", press(0x22, 0, enhanced), 224},
        key_case{"home", press(0x24, 0, enhanced), 224},
        key_case{"end", press(0x23, 0, enhanced), 224},
        key_case{"insert", press(0x2D, 0, enhanced), 224},
        key_case{"delete", press(0x2E, 0, enhanced), 224},
        key_case{"ctrl_right_arrow", press(0x27, 0, enhanced | left_ctrl), 224},
        key_case{"keypad_down", press(0x28), 0},
        key_case{"keypad_home", press(0x24), 0},
        key_case{"keypad_delete", press(0x2E), 0},
        key_case{"alt_up_arrow", press(0x26, 0, enhanced | left_alt), 0},
        key_case{"alt_gr_delete", press(0x2E, 0, enhanced | right_alt), 0},
        // Keys without a character or extended code, releases and other
        // events are passed over.
        key_case{"shift_alone", press(0x10, 0, shift), keep_waiting},
        key_case{"ctrl_alone", press(0x11, 0, left_ctrl), keep_waiting},
        key_case{"alt_alone", press(0x12, 0, left_alt), keep_waiting},
        key_case{"caps_lock", press(0x14, 0, caps_lock_on), keep_waiting},
        key_case{"num_lock", press(0x90, 0, num_lock_on | enhanced), keep_waiting},
        key_case{"scroll_lock", press(0x91), keep_waiting},
        key_case{"left_windows_key", press(0x5B, 0, enhanced), keep_waiting},
        key_case{"keypad_5_num_lock_off", press(0x0C), keep_waiting},
        key_case{"f13", press(0x7C), keep_waiting},
        key_case{"enter_release", release(0x0D, '\r'), keep_waiting},
        key_case{"arrow_release", release(0x26, 0), keep_waiting},
        key_case{"mouse_or_focus_event", not_a_key(), keep_waiting}),
    [](const testing::TestParamInfo<key_case>& info) { return info.param.name; });

// What a console queues for one key stroke and the events around it.  The
// wait reads them one at a time and stops at the first that decides it.
struct event_queue {
  std::vector<input_event> events;
  std::size_t read = 0;
  bool operator()(input_event& e) {
    if (read == events.size()) return false;  // a failed read
    e = events[read++];
    return true;
  }
};

TEST(console_key_wait, stops_at_the_first_deciding_event) {
  // Enter's release (the last answer), a focus event, Shift held for a
  // capital A, then the releases.
  event_queue queue{{release(0x0D, '\r'), not_a_key(), press(0x10, 0, shift),
                     press(0x41, 'A', shift), release(0x41, 'A'), release(0x10, 0)}};
  EXPECT_EQ(ck::read_key(queue), 'A');
  EXPECT_EQ(queue.read, 4u);  // the releases stay queued
}

TEST(console_key_wait, extended_key_after_modifiers) {
  event_queue queue{{press(0x11, 0, left_ctrl), press(0x12, 0, left_ctrl | left_alt),
                     press(0x70, 0, left_ctrl | left_alt)}};
  EXPECT_EQ(ck::read_key(queue), 0);
  EXPECT_EQ(queue.read, 3u);
}

TEST(console_key_wait, failed_read_gives_minus_one) {
  event_queue empty{};
  EXPECT_EQ(ck::read_key(empty), -1);
  event_queue only_modifiers{{press(0x10, 0, shift), release(0x10, 0)}};
  EXPECT_EQ(ck::read_key(only_modifiers), -1);
}

}  // namespace
