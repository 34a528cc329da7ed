// The disk menu script: its variables, the menu and key dispatch, the
// steps its commands share, and the eight commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "runtime/menu.h"
#include "runtime/process.h"
#include "runtime/runtime.h"
#include "runtime/values.h"

namespace diskmenu {

using scriptrt::After;
using scriptrt::ScreenItem;

// The label and hint of the typed drive of Check Disk and Free Disk Space.
inline constexpr ScreenItem kDriveToCheck[] = {
    {"8", "27", "Enter Drive To Check \xCD\xCD\xCD\xCD\\\\16"},
    {"9", "28", "(Include Colon :)"},
};

// The answer to a (Y,N) question: N, Y, or a key that is neither.
enum class Answer : uint8_t { No, Yes, Other };

// A drive chosen with one key, or Esc.
enum class DriveKey : uint8_t { A, B, Cancel };

// The texts and figures that tell Make and Remove Directory apart.
struct DirectoryCommand;

class DiskMenu : scriptrt::MenuScript {
 public:
  explicit DiskMenu(scriptrt::Runtime& rt) : MenuScript(rt) {}

  // The start sequence, then the menu and its commands until Esc ends
  // the program with exit code 0.
  [[noreturn]] void run();

 private:
  using Command = void (DiskMenu::*)();

  // Menu and dispatch.
  void show_menu();
  // Waits at the menu until a key names a command; beeps at other keys.
  Command wait_for_command();
  [[noreturn]] void end_program();

  // Commands; each returns to the menu.
  void cmd_check_disk();
  void cmd_disk_copy();
  void cmd_format();
  void cmd_rename_volume();
  void cmd_system_disk();
  void cmd_make_dir();
  void cmd_remove_dir();
  void cmd_free_space();
  void run_directory_command(const DirectoryCommand& command);

  // Shared steps.
  // Title at row 3 and its rule of 0xC4 bytes at row 4, from the column.
  void print_heading(const char* col, const char* title);
  // The screen cleared and the command's title and rule.
  void command_head(const char* col, const char* title);
  void text_entry(const char* row, const char* col, scriptrt::TextSlot& into);
  // True when the user pressed Enter at once.
  bool is_empty_entry(const scriptrt::TextSlot& entry);
  // A key, kept in answer_text, read as the answer to a (Y,N) question.
  Answer yes_no_answer();
  // Keys at row 15, column 40 until A, B or Esc; others beep.
  DriveKey drive_key_choice();
  // The pieces joined into one text: a copy of the first, the others
  // appended.
  static void join(scriptrt::TextSlot& into,
                   std::initializer_list<const char*> pieces);
  // Says that an entry is too long to be handed on, then pauses.
  void refuse_long_entry();
  // A drive typed into the field: false when the entry is empty, has no
  // colon, or is longer than longest (refused with a message).
  bool typed_drive(const char* row, const char* col, scriptrt::TextSlot& into,
                   size_t longest);
  // "Enter to Continue" and one key, with the hidden pause message sent to
  // the null device.
  void continue_pause();

  scriptrt::TextSlot key_text;
  scriptrt::TextSlot entry_text;
  scriptrt::TextSlot drive_text;
  scriptrt::TextSlot dir_text;
  scriptrt::TextSlot probe_text;
  scriptrt::TextSlot answer_text;
  scriptrt::TextSlot memory_text;
  scriptrt::TextSlot expanded_text;
  // Joined message and report lines, and the path handed to DOS.
  scriptrt::TextSlot line_text;
  scriptrt::TextSlot path_text;
  scriptrt::CommandTail command_tail;
};

}  // namespace diskmenu
