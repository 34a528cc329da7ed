// The edges of a program's life (start, exit, the DOS error report, the
// environment) and the running of commands and programs.
#pragma once

#include <cstdint>

#include "platform/dos/hdr/fcb.h"
#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

class Console;
class Files;

// A command tail as the scripts build it: the text, with the one byte in
// front of it that run_command and run_program fill with its length.
struct CommandTail {
  uint8_t length = 0;
  TextSlot text;
};

// A DOS file control block: drive, blank-padded 8 + 3 name, 25 zero bytes.
struct FileControlBlock {
  uint8_t bytes[dos::fcb::kSize] = {};
};

class Process {
 public:
  Process(platform::Machine& machine, StatusWord& status, Console& console,
          Files& files);

  // The first step of every program: memory handed back, environment
  // recorded, the search record made the disk transfer area.
  void start_up();
  // Reads the environment's segment from the PSP again, after the program
  // moved its environment to a larger block.
  void environment_moved();
  // Ends the program with the low 8 bits of the number in the text.
  [[noreturn]] void exit_with_code(const char* text);
  // White on blue, a line break, the screen cleared, exit code 0.
  [[noreturn]] void end_program();
  // The value of the first environment entry NAME=value, the name's
  // letters in either case; nullptr when there is none.
  const char* find_env(const char* name) const;
  // "*** ERROR ***  ", the message for a DOS error code, a line end.
  void report_dos_error(uint16_t code);

  // Runs the interpreter named by COMSPEC with the tail; status := the
  // child's return code.
  void run_command(CommandTail& tail);
  // A drive switch for "X:", else runs a program found in the current
  // directory or along PATH, falling back to the interpreter. Trailing
  // blanks of the arguments become carriage returns.
  void run_program(const char* name, CommandTail& arguments);
  // run_program without the interpreter fallback, for the interpreter
  // itself: true when the drive was switched or a candidate ran (status :=
  // its return code), false when nothing could be started.
  bool run_found_program(const char* name, CommandTail& arguments);
  // The first candidate of a file name (as it stands, then along PATH)
  // that is an existing file, in the found-path buffer; nullptr if none.
  const char* locate_on_path(const char* name);

  const FileControlBlock& fcb1() const { return fcb1_; }
  const FileControlBlock& fcb2() const { return fcb2_; }
  uint16_t environment_segment() const { return environment_segment_; }

 private:
  platform::Machine& machine_;
  StatusWord& status_;
  Console& console_;
  Files& files_;
  uint16_t environment_segment_ = 0;
  FileControlBlock fcb1_;
  FileControlBlock fcb2_;
};

}  // namespace scriptrt
