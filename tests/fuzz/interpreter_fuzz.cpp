// The interpreter's command lines, for the commands that run in-process
// (DIR with its path and switches, ECHO, REM, labels): a line from the
// input after one of those words never crashes, ends with 0 or 1, and
// leaves the cursor on the screen. Other words would start programs, so
// the input never chooses the word itself; a redirection would leave files
// behind for the next input, so each goes to NUL, its name an argument.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/command/interpreter.h"
#include "tools/command/output.h"

namespace {

constexpr const char* kWords[] = {"DIR",    "dir",   "@DIR", "ECHO",
                                  "@ echo", "ECHO.", "REM",  ":LABEL"};
constexpr char kSeparators[] = {' ', '\t', '/'};

std::string redirected_to_nul(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    out += ch;
    if (ch == '>' || ch == '<') out += "NUL ";
  }
  return out;
}

}  // namespace

// The first byte picks the word and the separator; the rest follows them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string word = kWords[data[0] % std::size(kWords)];
  const char separator = kSeparators[(data[0] >> 4) % std::size(kSeparators)];
  const std::string line =
      word + separator +
      redirected_to_nul(fuzz::text_of(fuzz::bytes_of(data + 1, size - 1)));

  fuzz::World& world = fuzz::World::get();
  world.reset_screen();
  command::Output out(world.dos());
  command::Interpreter interpreter(world.rt(), out);
  const int code = interpreter.run(line);
  fuzz::check(code == 0 || code == 1, "an internal command ends with 0 or 1");
  fuzz::check_cursor(world.screen());
  return 0;
}
