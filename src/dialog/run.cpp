#include "dialog/run.h"

#include "dialog/dialogs.h"
#include "platform/key_wait.h"
#include "response/transfer.h"
#include "shared/messages.h"
#include "shared/state.h"
#include "tables/response_writer.h"
#include "tables/transform_reader.h"

namespace ondrel {

int wait_for_key() { return read_console_key(); }

int run_program() {
  text_output& console = state::console();
  console.write("\n ondrel   version 1.0,  July 20, 2003 \n");
  console.write("\n Base-excitation response of a single-degree-of-freedom system \n");
  console.write("\n This program multiplies the Fourier transform of a ");
  console.write("\n base input function by the transfer function of a ");
  console.write("\n single-degree-of-freedom system. \n\n");
  console.write("\n The Fourier transform must be complex and full-sided. \n");

  open_files();
  enter_parameters();
  read_transform();
  build_transfer_table();
  write_response();

  console.write(messages::press_any_key);
  wait_for_key();
  // The key's code is not the status: a completed run is a success whatever
  // key ended it, and also when there was no console to wait on.
  return 0;
}

}  // namespace ondrel
