// Make Directory and Remove Directory: one sequence, two sets of texts.
#include <cstring>

#include "diskmenu/disk_menu.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace diskmenu {

struct DirectoryCommand {
  const char* title_col = nullptr;
  const char* title = nullptr;
  const char* label_col = nullptr;
  const char* label = nullptr;
  const char* hint_col = nullptr;
  // The message's opening words, before the drive and directory.
  const char* message = nullptr;
  // Shown below the message when DOS refuses; nullptr shows nothing.
  const char* refused = nullptr;
  dos::Status (dos::Dos::*call)(const char* path) = nullptr;
};

namespace {

constexpr ScreenItem kDriveFields[] = {
    {"8", "10",
     "Enter the Drive "
     "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\\\\16"},
    {"9", "10", "(Include the Colon :)"},
    {"11", "31", "\\\\27[0m\\\\27[30;46m[Enter] to Cancel\\\\27[36;44;1m"},
};

constexpr DirectoryCommand kMakeDirectory = {
    "33",
    "Make Directory",
    "10",
    "Enter the Directory to Add \xCD\xCD\\\\16",
    "12",
    "Making Directory ",
    "Unable to create directory",
    &dos::Dos::make_directory,
};

constexpr DirectoryCommand kRemoveDirectory = {
    "31",    "Remove Directory",
    "7",     "Enter the Directory to Remove \xCD\xCD\\\\16",
    "9",     "Removing Directory ",
    nullptr, &dos::Dos::remove_directory,
};

// The message is the longest text built from the two entries.
bool fits_message(const DirectoryCommand& command, const char* drive,
                  const char* dir) {
  return std::strlen(command.message) + std::strlen(drive) + std::strlen(dir) <=
         scriptrt::kSlotSize - 1;
}

}  // namespace

void DiskMenu::cmd_make_dir() { run_directory_command(kMakeDirectory); }

void DiskMenu::cmd_remove_dir() { run_directory_command(kRemoveDirectory); }

void DiskMenu::run_directory_command(const DirectoryCommand& command) {
  const ScreenItem directory_fields[] = {
      {"13", command.label_col, command.label},
      {"14", command.hint_col, "(Include Backslashes \\)"},
  };
  for (;;) {
    command_head(command.title_col, command.title);
    print_items(kDriveFields);
    text_entry("8", "41", drive_text);
    if (is_empty_entry(drive_text)) return;
    print_items(directory_fields);
    text_entry("13", "41", dir_text);
    if (is_empty_entry(dir_text)) return;
    if (!scriptrt::contains_text(drive_text, ":")) continue;
    if (!scriptrt::contains_text(dir_text, "\\")) continue;
    break;
  }
  // Cutting either entry could name another directory: refuse instead.
  if (!fits_message(command, drive_text, dir_text)) {
    refuse_long_entry();
    return;
  }
  rt_.console.locate("18", "2");
  join(line_text, {command.message, drive_text, dir_text});
  print(line_text);
  line_break();
  join(path_text, {drive_text, dir_text});
  const dos::Status done = (rt_.machine.dos().*command.call)(path_text);
  // A refusal is said, never passed off as done.
  if (!done && command.refused != nullptr) print(command.refused);
  line_break();
  line_break();
  continue_pause();
}

}  // namespace diskmenu
