// How one console input event decides the final key wait: which events end
// it and with what code.  Kept apart from the console calls (and free of
// <windows.h>) so the decision can be tested on every platform.
#pragma once

#include <cstdint>

namespace ondrel::console_keys {

// Virtual-key codes and flags of the Windows console, as plain numbers.
inline constexpr std::uint16_t vk_prior = 0x21;   // Page Up
inline constexpr std::uint16_t vk_next = 0x22;    // Page Down
inline constexpr std::uint16_t vk_end = 0x23;
inline constexpr std::uint16_t vk_home = 0x24;
inline constexpr std::uint16_t vk_left = 0x25;
inline constexpr std::uint16_t vk_up = 0x26;
inline constexpr std::uint16_t vk_right = 0x27;
inline constexpr std::uint16_t vk_down = 0x28;
inline constexpr std::uint16_t vk_insert = 0x2D;
inline constexpr std::uint16_t vk_delete = 0x2E;
inline constexpr std::uint16_t vk_f1 = 0x70;
inline constexpr std::uint16_t vk_f10 = 0x79;
inline constexpr std::uint16_t vk_f11 = 0x7A;
inline constexpr std::uint16_t vk_f12 = 0x7B;
// The key comes from the separate cursor block rather than the numeric
// keypad (ENHANCED_KEY of the key event's control-key state).
inline constexpr std::uint32_t enhanced_key = 0x0100;
inline constexpr std::uint32_t right_alt_pressed = 0x0001;
inline constexpr std::uint32_t left_alt_pressed = 0x0002;

// Returned by key_code when the event does not end the wait.
inline constexpr int keep_waiting = -2;

// What the wait needs to know of one input event.
struct input_event {
  bool is_key = false;            // a key event (not focus, menu, mouse, size)
  bool key_down = false;          // pressed rather than released
  unsigned char character = 0;    // character code in the input code page
  std::uint16_t virtual_key = 0;
  std::uint32_t control_keys = 0; // control-key state flags
};

// The code that ends the wait for this event, or keep_waiting.  A character
// gives its code.  A key without a character gives the first byte of its
// two-byte extended code: 0 for F1 to F10 and for the cursor keys of the
// numeric keypad (Num Lock off), 224 for F11, F12 and the keys of the
// separate cursor block, which give 0 too while Alt is held.  Every other
// key without a character (Shift, Ctrl, Alt, the lock keys, ...) and every
// release or non-key event is passed over.
constexpr int key_code(const input_event& e) {
  if (!e.is_key || !e.key_down) return keep_waiting;
  if (e.character != 0) return e.character;
  const std::uint16_t vk = e.virtual_key;
  if (vk >= vk_f1 && vk <= vk_f10) return 0;
  if (vk == vk_f11 || vk == vk_f12) return 224;
  const bool cursor_key = (vk >= vk_prior && vk <= vk_down) || vk == vk_insert || vk == vk_delete;
  if (cursor_key) {
    const bool alt = (e.control_keys & (left_alt_pressed | right_alt_pressed)) != 0;
    return (e.control_keys & enhanced_key) != 0 && !alt ? 224 : 0;
  }
  return keep_waiting;
}

// Reads events with `next(event)` one at a time until one decides the wait,
// and returns its code; -1 as soon as `next` reports a failed read.
template <typename EventSource>
int read_key(EventSource&& next) {
  for (;;) {
    input_event event;
    if (!next(event)) return -1;
    const int code = key_code(event);
    if (code != keep_waiting) return code;
  }
}

}  // namespace ondrel::console_keys
