// What a menu program answers from a Linux shell before it takes the
// terminal: --help, --version, and a refusal of anything else.
#pragma once

#include <cstdio>
#include <optional>

namespace platform {

// A menu program's own words for its usage text.
struct ProgramText {
  const char* name;   // "filemenu"
  const char* title;  // "Voskari File Utilities"
  const char* about;  // what the program does, lines ending in \n
  const char* keys;   // the menu's keys, lines ending in \n
};

// --help (usage on `out`) and --version give 0; any other argument is
// refused on `err` with 2; no argument gives nullopt: start the program.
// Nothing here touches the terminal.
std::optional<int> answer_arguments(int argc, char** argv,
                                    const ProgramText& text,
                                    std::FILE* out = stdout,
                                    std::FILE* err = stderr);

}  // namespace platform
