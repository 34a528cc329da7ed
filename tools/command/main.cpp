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
constexpr std::string_view kUsage[] = {
    "Starts the command interpreter.",
    "",
    "COMMAND [/C string]",
    "",
    "  /C string  Runs the command line string, then ends with its exit code.",
    "  Without /C only the banner is shown.",
};

std::string_view after_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  return text;
}

// COMMAND /? (or --help, as from a shell) asks for the usage.
bool asks_for_help(std::string_view tail) {
  tail = after_blanks(tail);
  const std::string_view word = tail.substr(0, tail.find_first_of(" \t"));
  return word == "/?" || word == "--help";
}

// The command line after /C, or nothing when the tail holds no /C.
bool command_line(std::string_view tail, std::string_view& line) {
  tail = after_blanks(tail);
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
  if (asks_for_help(text)) {
    for (const std::string_view usage_line : kUsage) out.line(usage_line);
    machine->end(0);
  }
  std::string_view line;
  if (!command_line(text, line)) {
    out.line(kBanner);
    machine->end(0);
  }
  command::Interpreter interpreter(rt, out);
  machine->end(static_cast<uint8_t>(interpreter.run(line)));
}
