// COMMAND.COM of drive Z:: takes /C and a command line, runs it and ends
// with the command's exit code.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/interpreter.h"
#include "tools/command/output.h"

namespace {

constexpr uint16_t kTailOffset = 0x80;
constexpr uint8_t kEndOfInput = 1;
constexpr std::string_view kBanner =
    "Voskari Command Interpreter 1.0 - COMMAND /C runs a command line";

// The command line after /C, or nothing when the tail holds no /C.
bool command_line(std::string_view tail, std::string_view& line) {
  while (!tail.empty() && (tail.front() == ' ' || tail.front() == '\t'))
    tail.remove_prefix(1);
  if (tail.size() < 2 || tail[0] != '/' || (tail[1] != 'C' && tail[1] != 'c'))
    return false;
  line = tail.substr(2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<platform::Machine> machine =
      platform::Machine::boot(argc, argv, true);
  scriptrt::Runtime rt(*machine);
  rt.process.start_up();
  dos::Dos& dos = machine->dos();
  const uint8_t* tail = dos.memory_at(dos.program_layout().psp, kTailOffset);
  const std::string_view text(reinterpret_cast<const char*>(tail + 1),
                              std::min<size_t>(tail[0], command::kMaxLine));

  command::Output out(dos);
  // At a page prompt that no key will ever come to, the listing ends.
  machine->console().set_end_of_input([&] {
    out.line();
    out.line("End of input: COMMAND stopped.");
    machine->end(kEndOfInput);
  });
  std::string_view line;
  if (!command_line(text, line)) {
    out.line(kBanner);
    machine->end(0);
  }
  command::Interpreter interpreter(rt, out);
  machine->end(static_cast<uint8_t>(interpreter.run(line)));
}
