// What every disk tool shares: the machine it runs on, its command tail,
// and talking to the user through the DOS console the way the menus do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "runtime/runtime.h"

namespace tools {

// A drive argument as the tools take it: "A:" gives 0.
struct DriveArgument {
  bool valid = false;
  uint8_t drive = 0;  // 0 = A:
  char letter() const { return static_cast<char>('A' + drive); }
};

class Tool {
 public:
  // At the end of input at a prompt the tool ends with stopped_code.
  Tool(int argc, char** argv, uint8_t stopped_code = 4);

  dos::Dos& dos() { return machine_->dos(); }
  dos::FileSystem& files() { return machine_->dos().files(); }

  // The command tail split on blanks, switches included, as typed.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Whether a switch such as "/V" was given, in either case.
  bool has_switch(const char* name) const;
  // The first argument that is not a switch, read as a drive.
  DriveArgument drive_argument(size_t index = 0) const;

  // Text to the console; "\n" becomes the line end of DOS.
  void say(const std::string& text);
  // One key, without echo; extended keys come back as 0.
  uint8_t key();
  // Waits for Enter (other keys are ignored; Esc also returns, as false).
  bool wait_for_enter();
  // Asks until Y or N is typed; the answer is echoed with a line end.
  bool ask_yes_no(const std::string& question);
  // A typed line of at most max characters.
  std::string ask_line(const std::string& prompt, int max);
  // With /? (or --help, as from a shell) among the arguments: says the
  // usage and ends the tool with 0, before it does anything else.
  void answer_help(const std::string& usage);
  // Ends the tool with an exit code.
  [[noreturn]] void finish(uint8_t code);

 private:
  std::unique_ptr<platform::Machine> machine_;
  scriptrt::Runtime runtime_;
  std::vector<std::string> arguments_;
};

// Whole bytes with thousands unseparated, right-aligned as the classic
// reports show them.
std::string figure(uint64_t value, int width = 10);

}  // namespace tools
