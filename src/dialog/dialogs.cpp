#include "dialog/dialogs.h"

#include <string>

#include "platform/os.h"
#include "shared/state.h"

namespace ondrel {
namespace {

std::string with_name(const char* before, const std::string& name, const char* after) {
  std::string text(before);
  text += name;
  text += after;
  return text;
}

// The response file is opened large-buffered by the writer; the console
// stream type is the same text stream, not immediate.
std::unique_ptr<text_output> open_response_file(const std::string& name) {
  os::handle h = os::open_for_writing(name);
  if (h == os::no_handle) return nullptr;
  return std::make_unique<text_output>(h, false);
}

}  // namespace

file_dialog_outcome file_dialog(text_output& console, token_scanner& answers, run_files& files) {
  console.write("\n The Fourier transform must have 2^N points, where N is an integer. \n");
  console.write("\n The transform must contain three columns: \n");
  console.write(" frequency(Hz)  real accel(G)  imaginary accel(G)    \n");
  console.write(" \n An error message will occur if the file does not exist.\n");
  console.write(" Input the Fourier transform filename \n");
  answers.read_word(files.input_name);

  os::handle input = os::open_for_reading(files.input_name);
  if (input == os::no_handle) {
    console.write(with_name("\n Failed to open file: ", files.input_name, " \n"));
    return file_dialog_outcome::input_failed;
  }
  // The file is read in large blocks and scanned in memory.
  files.input = std::make_unique<input_stream>(input, 1 << 16);
  console.write(with_name("\n File: ", files.input_name, " opened. \n"));

  console.write("\n Enter the output filename: \n");
  answers.read_word(files.output_name);
  // Opening the output empties it, so a name for the input file itself (or a
  // link to it) must be refused before the open.
  if (os::is_same_file(input, files.output_name)) {
    console.write(with_name("\n The output file must not be the input file: ",
                            files.output_name, " \n"));
    return file_dialog_outcome::same_file;
  }
  files.output = open_response_file(files.output_name);
  if (!files.output) {
    console.write(with_name("\n Failed to open file: ", files.output_name, " \n"));
    return file_dialog_outcome::output_failed;
  }
  return file_dialog_outcome::opened;
}

void parameter_dialog(text_output& console, token_scanner& answers,
                      system_parameters& parameters) {
  double natural_frequency = 0.0;
  std::int32_t format = 0;
  double damping = 0.0;

  console.write("\n\n Enter natural frequency (Hz) \n");
  answers.read_double(natural_frequency);
  console.write("\n Enter damping format. \n 1= damping ratio   2= Q \n");
  answers.read_long(format);
  if (format == 1) {
    console.write("\n Enter damping ratio (typically 0.05) ");
    answers.read_double(damping);
  } else {
    console.write("\n Enter amplification factor Q (typically 10) ");
    double q = 0.0;
    answers.read_double(q);
    // Q = 0 gives an infinite ratio: no check, as the computation expects.
    damping = 1.0 / (2.0 * q);
  }
  parameters.natural_frequency = natural_frequency;
  parameters.damping_ratio = damping;
}

void open_files() {
  if (file_dialog(state::console(), state::answers(), state::files) !=
      file_dialog_outcome::opened) {
    // The dialog has named the file that failed; only the ending is left.
    fail_run({});
  }
}

void enter_parameters() {
  parameter_dialog(state::console(), state::answers(), state::parameters);
}

}  // namespace ondrel
