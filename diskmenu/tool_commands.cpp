// The five commands that hand a drive to a DOS disk tool.
#include "diskmenu/disk_menu.h"

namespace diskmenu {
namespace {

using scriptrt::append_text;
using scriptrt::copy_text;

// The longest typed drive whose tail still fits the 128-byte slot and the
// 126 characters DOS hands a child: " " + drive + " /F" + " " + CR, and
// " /C LABEL " + drive + " " + CR.
constexpr size_t kLongestCheckDrive = 121;
constexpr size_t kLongestLabelDrive = 115;

using scriptrt::kHighlightHint;
constexpr char kEscBar[] =
    "\\\\27[0m\\\\27[30;46m[ESC] To Cancel\\\\27[36;44;1m";
constexpr ScreenItem kCheckDiskBar[] = {
    {"11", "31", "\\\\27[0m\\\\27[30;46m[Enter] To Cancel\\\\27[44;37;1m"},
};

// The triangles under the drive letters carry raw ESC bytes, as the
// stored texts have them; on the DOS output path they are the bytes a
// decimal \\27 gives.
constexpr ScreenItem kDiskCopyScreen[] = {
    {"8", "25", "Copy \\\\27[37;44mA\\\\27[36;44m: to B:", After::Nothing},
    {nullptr, nullptr, "  or  Copy \\\\27[37;44mB\\\\27[36;44m: to A:"},
    {"9", "30", "\x1b[37m\x1e", After::Nothing},
    {"9", "49", "\x1e\x1b[36m"},
    {"11", "18", kHighlightHint},
    {"13", "32", kEscBar},
};

constexpr ScreenItem kFormatChoice[] = {
    {"8", "25",
     "Format Drive \\\\27[37mA\\\\27[36m: or Drive \\\\27[37mB\\\\27[36m: ??"},
};

// Below the A: and B: choice of Format Data Disk and Make System Disk; the
// triangles' raw ESC bytes as above.
constexpr ScreenItem kDriveKeyRows[] = {
    {"9", "38", "\x1b[37m\x1e", After::Nothing},
    {"9", "50", "\x1e\x1b[36m"},
    {"11", "18", kHighlightHint},
    {"13", "32", kEscBar},
};

constexpr ScreenItem kRenameVolumeScreen[] = {
    {"8", "10", "Enter the Drive To Label \xCD\xCD\xCD\xCD\xCD\\\\16"},
    {"9", "12", "(Include the Colon :)"},
    {"11", "31", "\\\\27[0m\\\\27[30;46m[Enter] to Cancel\\\\27[36;44;1m"},
};

constexpr ScreenItem kSystemDiskChoice[] = {
    {"8", "25",
     "System disk  \\\\27[37mA\\\\27[36m: or Disk  \\\\27[37mB\\\\27[37m: ??"},
};

constexpr ScreenItem kSystemDiskWarning[] = {
    {"18", "6",
     "The Target Disk Must Be Blank and Formatted to Transfer System",
     After::Nothing},
    {nullptr, nullptr, " Files"},
    {"20", "6", "Do You Wish to Format a Disk With System Files (Y,N) ??\\\\0",
     After::Nothing},
};

constexpr ScreenItem kVolumeLabelQuestion[] = {
    {"18", "25", "Create Volume Label (Y,N) ??\\\\0", After::Nothing},
};

constexpr ScreenItem kFixDamageQuestion[] = {
    {"14", "27", "Fix Damage Found (Y,N) ??\\\\0", After::Nothing},
};

// The stored one-byte text that ends every command tail.
constexpr char kCR[] = "\r";

const char* single_drive(DriveKey key) {
  return key == DriveKey::A ? "A:" : "B:";
}

}  // namespace

void DiskMenu::cmd_check_disk() {
  command_head("35", "Check Disk");
  print_items(kDriveToCheck);
  print_items(kCheckDiskBar);
  if (!typed_drive("8", "55", entry_text, kLongestCheckDrive)) return;
  print_items(kFixDamageQuestion);
  Answer answer = yes_no_answer();
  while (answer == Answer::Other) answer = yes_no_answer();
  if (answer == Answer::Yes) append_text(" /F", entry_text);
  clear_screen();
  join(command_tail.text, {" ", entry_text, " ", kCR});
  rt_.process.run_program("CHKDSK", command_tail);
  line_break();
  continue_pause();
}

void DiskMenu::cmd_disk_copy() {
  command_head("34", "Disk Copy");
  print_items(kDiskCopyScreen);
  const DriveKey key = drive_key_choice();
  if (key == DriveKey::Cancel) return;
  copy_text(key == DriveKey::A ? "A: B:" : "B: A:", drive_text);
  clear_screen();
  join(command_tail.text, {" ", drive_text, " ", kCR});
  rt_.process.run_program("DISKCOPY", command_tail);
}

void DiskMenu::cmd_format() {
  command_head("32", "Data Disk Format");
  print_items(kFormatChoice);
  print_items(kDriveKeyRows);
  for (;;) {
    const DriveKey key = drive_key_choice();
    if (key == DriveKey::Cancel) return;
    copy_text(single_drive(key), drive_text);
    print_items(kVolumeLabelQuestion);
    const Answer answer = yes_no_answer();
    if (answer == Answer::Other) continue;
    if (answer == Answer::Yes) append_text(" /V", drive_text);
    break;
  }
  clear_screen();
  line_break();
  line_break();
  join(command_tail.text, {" ", drive_text, " ", kCR});
  rt_.process.run_program("FORMAT", command_tail);
}

void DiskMenu::cmd_rename_volume() {
  command_head("30", "Rename Volume (Label)");
  print_items(kRenameVolumeScreen);
  if (!typed_drive("8", "42", drive_text, kLongestLabelDrive)) return;
  for (int i = 0; i < 5; ++i) line_break();
  join(command_tail.text, {" /C ", "LABEL", " ", drive_text, " ", kCR});
  rt_.process.run_command(command_tail);
}

void DiskMenu::cmd_system_disk() {
  command_head("32", "Make System Disk");
  print_items(kSystemDiskChoice);
  print_items(kDriveKeyRows);
  Answer answer = Answer::Other;
  while (answer == Answer::Other) {
    const DriveKey key = drive_key_choice();
    if (key == DriveKey::Cancel) return;
    copy_text(single_drive(key), drive_text);
    print_items(kSystemDiskWarning);
    answer = yes_no_answer();
  }
  clear_screen();
  line_break();
  line_break();
  if (answer == Answer::Yes) {
    join(command_tail.text, {" ", drive_text, " ", "/S", " ", kCR});
    rt_.process.run_program("FORMAT", command_tail);
    return;
  }
  join(command_tail.text, {" ", drive_text, " ", kCR});
  rt_.process.run_program("SYS", command_tail);
  line_break();
  continue_pause();
}

}  // namespace diskmenu
