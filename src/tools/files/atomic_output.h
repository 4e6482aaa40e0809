// A command's outputs, written all or none.
//
// Each output is made in full before any is put in place, then all are put
// in place together:
//  - a regular file, or a name not taken yet: written to a temporary file in
//    the same folder, put on disk and renamed over the name, keeping the
//    permission bits (and, where allowed, the owner) of the file it
//    replaces.  A failure, or an interrupted run (interrupts.h), never
//    leaves a partial file and never empties an existing one.
//  - a symbolic link to a regular file (or to a name not taken yet): its
//    target is replaced that way, and the link stays a link.
//  - a character device (/dev/null, a terminal), a FIFO or a socket: kept in
//    memory, then written through in place, every write checked (a full
//    device is an error); nothing is renamed over it.  /dev/stdout,
//    /dev/stderr and /dev/fd/N are the descriptors the program was given.
//  - "-": standard output, written once every output is made, as a device
//    is: a failure before leaves nothing on it.  From the moment "-" is
//    added, what the program prints on standard output goes to standard
//    error instead, so that only the table reaches the pipe.  A file named
//    "-" is reached as ./-.
// An existing file whose permission bits do not let the user write it is
// refused, whoever runs the program: root too is refused a file whose owner
// may not write it.  A folder and a block device are refused.
//
// A command with a table and an optional picture:
//
//   output_set outputs;
//   outputs.add(output);                    // checked here, before any work
//   plot_request plot = plot_option(line, {input, output}, outputs);
//   ... compute ...
//   outputs.stage(output, table_text);      // made, not yet in place
//   plot_srs_files({output}, plot);         // reads the staged table,
//                                           // stages the picture
//   outputs.put_in_place();
//
// An output_set that is destroyed before put_in_place() (an error thrown on
// the way) removes its temporary files and leaves every output as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tools {

class output_set {
 public:
  output_set();
  ~output_set();
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  // Takes `name` as an output: finds out what it is and checks that it may
  // be written, and for a file to be replaced makes its temporary file.
  // Throws tool_error naming the file ("is a folder", "is write-protected",
  // "cannot write: REASON") otherwise.
  void add(const std::string& name);
  // The whole content of the output `name` (added before); throws tool_error
  // when a write of the temporary file fails (a full disk).
  void stage(const std::string& name, std::string text);
  // A piece of the output `name`, after those given before: an output made
  // as it goes, in bounded memory, instead of stage().  A file is written
  // to its temporary file and put in place, all or nothing, by
  // put_in_place() as a staged one is.  A device, a FIFO, a socket and "-"
  // get each piece at once: nothing can be taken back from those, so an
  // output made this way reaches them as it is made (a failure or an
  // interruption leaves them what they had got).  Throws tool_error when a
  // write fails.
  void append(const std::string& name, std::string_view piece);
  // The text staged for `name`, or null: a picture of a table drawn before
  // the table is in place reads it from here.
  const std::string* staged_text(const std::string& name) const;
  // Puts every output in place: first the temporary files are put on disk,
  // then the outputs written through, then the renames, all together.
  // Throws tool_error naming the output at fault; the outputs not reached
  // are as they were.
  void put_in_place();

 private:
  struct output;
  std::vector<std::unique_ptr<output>> outputs_;
  output& find(const std::string& name) const;
};

// Writes `text` to the file `name`, all or nothing: an output_set of one.
void write_file_atomically(const std::string& name, std::string_view text);

// True when `a` and `b` name the same file: the same name, a link to it or
// another spelling of its path, also for a name not taken yet.  Two names
// of one character device (/dev/null twice) are not the same file here:
// nothing of either is lost.
bool same_file(const std::string& a, const std::string& b);

}  // namespace ondrel::tools
