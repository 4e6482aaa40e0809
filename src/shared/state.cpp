#include "shared/state.h"

#include <cstdlib>

#include "platform/key_wait.h"
#include "platform/os.h"
#include "platform/streams.h"
#include "platform/token_scanner.h"
#include "shared/messages.h"

namespace ondrel {
namespace state {

transform_table transform;
transfer_table transfer;
system_parameters parameters;
run_files files;

namespace {
void flush_console_at_exit() { console().flush(); }
}  // namespace

text_output& console() {
  // Never destroyed: it must outlive every other exit-time action, and its
  // handle is the process's standard output, which is not ours to close.
  static text_output* out = [] {
    os::handle h = os::standard_output();
    auto* stream = new text_output(h, os::is_terminal(h));
    std::atexit(flush_console_at_exit);
    return stream;
  }();
  return *out;
}

token_scanner& answers() {
  // A terminal hands over one typed line per read; a file or pipe of answers
  // is read a block at a time.
  static input_stream in(os::standard_input(), 4096);
  static token_scanner scanner(in);
  return scanner;
}

}  // namespace state

void end_process(int status) {
  state::console().flush();
  std::exit(status);
}

void fail_run(std::string_view message) {
  text_output& console = state::console();
  console.write(message);
  console.write(messages::press_any_key);
  // The key's code does not matter: a failed run ends with status 1 whatever
  // key ended the wait, and also when there was no console to wait on.
  read_console_key();
  end_process(1);
}

}  // namespace ondrel
