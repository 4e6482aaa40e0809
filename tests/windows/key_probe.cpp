// Drives the key wait on a real console for tests/windows/key_wait_test.py:
// reads one typed line from standard input when asked (as the dialog does),
// then waits for the given number of keys and reports each code with the
// console input mode before and after the wait.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/key_wait.h"

namespace {

void say(const char* text) {
  DWORD written;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

DWORD input_mode() {
  DWORD mode = 0;
  ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
  return mode;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 1;
  bool answer_first = argc > 2 && std::strcmp(argv[2], "line") == 0;
  char text[160];
  if (answer_first) {
    say("answer?\n");
    char line[256];
    DWORD got = 0;
    ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &got, nullptr);
    std::snprintf(text, sizeof text, "line bytes=%lu\n", static_cast<unsigned long>(got));
    say(text);
  }
  int last = 0;
  for (int i = 0; i < keys; ++i) {
    DWORD before = input_mode();
    std::snprintf(text, sizeof text, "waiting %d\n", i);
    say(text);
    last = ondrel::read_console_key();
    DWORD after = input_mode();
    std::snprintf(text, sizeof text, "key %d code=%d before=%lu after=%lu\n", i, last,
                  static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    say(text);
  }
  return last < 0 ? 2 : 0;
}
