// The key wait on a Windows console.  It reads the console's input device,
// CONIN$, rather than standard input, so it works however standard input is
// redirected, and it reads input events one at a time, so the line end of
// the last typed answer (still in standard input) and the release of the
// Enter key that sent it do not end the wait, while a key typed ahead does.
#include "platform/key_wait.h"

#include "platform/win32.h"

#include "platform/console_keys.h"

namespace ondrel {
namespace {

// Reads one input event of the console into the form the decision takes.
// False when the read fails or delivers nothing.
bool read_event(HANDLE device, console_keys::input_event& event) {
  INPUT_RECORD record;
  DWORD count = 0;
  if (::ReadConsoleInputA(device, &record, 1, &count) == 0 || count != 1) return false;
  event.is_key = record.EventType == KEY_EVENT;
  if (event.is_key) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    event.key_down = key.bKeyDown != 0;
    event.character = static_cast<unsigned char>(key.uChar.AsciiChar);
    event.virtual_key = key.wVirtualKeyCode;
    event.control_keys = key.dwControlKeyState;
  }
  return true;
}

// The console's input device, opened on the first wait and kept open until
// the process exits, which closes it.  INVALID_HANDLE_VALUE when the process
// has no console.
HANDLE console_input_device() {
  static HANDLE device = INVALID_HANDLE_VALUE;
  if (device == INVALID_HANDLE_VALUE) {
    // Read and write access is what the console asks of a handle whose mode
    // is changed; OPEN_EXISTING because the device is never created.
    device = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  }
  return device;
}

}  // namespace

int read_console_key() {
  HANDLE device = console_input_device();
  if (device == INVALID_HANDLE_VALUE) return -1;
  DWORD saved_mode;
  if (::GetConsoleMode(device, &saved_mode) == 0) return -1;
  // Mode 0: no line input, no echo, and Ctrl+C delivered as the character 3
  // instead of ending the process.  Nothing queued is discarded.
  ::SetConsoleMode(device, 0);
  int key = console_keys::read_key(
      [device](console_keys::input_event& event) { return read_event(device, event); });
  ::SetConsoleMode(device, saved_mode);
  return key;
}

}  // namespace ondrel
