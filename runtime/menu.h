// What both menu scripts are made of: screens as tables of texts at their
// places, the texts every menu screen shares, the key loop that waits for
// a key of a table, and standard output sent elsewhere for a while.
#pragma once

#include <cstdint>
#include <span>

#include "platform/command_line.h"
#include "platform/dos/hdr/error.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "runtime/values.h"

namespace dos {
class Dos;
}

namespace scriptrt {

// Texts of the escape language the menus print ("\\27" is the decimal
// escape for ESC); the line break, clear and bell are the console's.

// Bright cyan on blue, the colours every menu screen starts from.
inline constexpr char kMenuColours[] = "\\\\27[0m\\\\27[36;44;1m";
// The rest of the line cleared in the current colours.
inline constexpr char kClearToEnd[] = "\\\\27[K";
// A white upward triangle under a highlighted command letter.
inline constexpr char kTriangle[] = "\\\\27[37;44m\x1e\\\\27[36;44m";
inline constexpr char kHighlightHint[] =
    "Press The \\\\27[37;44mHighlighted\\\\27[36;44m Letter Of The Command";
inline constexpr char kEscToExit[] =
    "\\\\27[0m\\\\27[30;46m[ESC]  To Exit\\\\27[36;44;1m";

// What follows a printed screen item.
enum class After : uint8_t { LineBreak, Nothing };

// One stored text of a screen at its place; a null row prints it where
// the cursor stands.
struct ScreenItem {
  const char* row = nullptr;
  const char* col = nullptr;
  const char* text = "";
  After after = After::LineBreak;
};

// A key as a key read leaves it in the status word: the character, or 256
// times the scan code for an extended key (dos::key_word).
using KeyCode = uint16_t;

// The steps the menu scripts share, on the script's one output path.
class MenuScript {
 protected:
  explicit MenuScript(Runtime& rt) : rt_(rt) {}

  void print(const char* text) { rt_.console.print_text(text); }
  void line_break() { print(kLineBreak); }
  void clear_screen() { print(kClearScreen); }
  void print_at(const char* row, const char* col, const char* text);
  void print_items(std::span<const ScreenItem> items);

  // The key loop: at the row and column, waits until a key is the key of
  // an entry and returns the first such entry, beeping at every other
  // key; key_text receives each key as text.
  template <class Entry>
  const Entry& choose(const char* row, const char* col, TextSlot& key_text,
                      std::span<const Entry> entries) {
    for (;;) {
      const KeyCode key = key_at(row, col, key_text);
      for (const Entry& entry : entries)
        if (entry.key == key) return entry;
      print(kBell);
    }
  }

  Runtime& rt_;

 private:
  KeyCode key_at(const char* row, const char* col, TextSlot& key_text);
};

// A menu program from its start: its own arguments answered (--help,
// --version, or refused), then the machine booted and the script run; the
// script leaves only by ending the program.
template <class Script>
int run_menu_program(int argc, char** argv, const platform::ProgramText& text) {
  if (const auto code = platform::answer_arguments(argc, argv, text))
    return *code;
  auto machine = platform::Machine::boot(argc, argv);
  Runtime rt(*machine);
  Script script(rt);
  script.run();
}

// Standard output sent to a file or device for as long as this lives, and
// put back when it ends, whatever happened in between.
class OutputRedirection {
 public:
  OutputRedirection(dos::Dos& dos, const char* path);
  ~OutputRedirection();
  OutputRedirection(const OutputRedirection&) = delete;
  OutputRedirection& operator=(const OutputRedirection&) = delete;

  // Whether every step worked: the file opened, standard output saved and
  // pointed at it.
  explicit operator bool() const { return redirected_; }

 private:
  dos::Dos& dos_;
  dos::Result<uint16_t> target_;
  dos::Result<uint16_t> saved_;
  bool redirected_ = false;
};

}  // namespace scriptrt
