#include "diskmenu/disk_menu.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/machine.h"

namespace diskmenu {
namespace {

using scriptrt::append_text;
using scriptrt::copy_text;
using scriptrt::text_equal;
using scriptrt::text_equal_nocase;

constexpr char kLineBreak[] = "\n\r";
constexpr char kClearScreen[] = "\x1b[2J";
constexpr char kBell[] = "\x07";
constexpr char kStartColours[] = "\\\\27[0m\\\\27[36;44;1m";
constexpr char kTitle[] = "Voskari Disk Utilities v1.0";

// A white upward triangle under a highlighted letter.
constexpr char kMarker[] = "\\\\27[37;44m\x1e\\\\27[36;44m";

constexpr ScreenItem kMenu[] = {
    {"7", "18", "\\\\27[37;44mF\\\\27[36;44mormat Data Disk", After::Nothing},
    {"7", "44", "Free Disk \\\\27[37;44mS\\\\27[36;44mpace"},
    {"8", "18", kMarker, After::Nothing},
    {"8", "54", kMarker},
    {"9", "18", "\\\\27[37;44mC\\\\27[36;44mheck Disk", After::Nothing},
    {"9", "44", "\\\\27[37;44mD\\\\27[36;44misk Copy"},
    {"10", "18", kMarker, After::Nothing},
    {"10", "44", kMarker},
    {"11", "18", "\\\\27[37;44mM\\\\27[36;44make Directory", After::Nothing},
    {"11", "44", "\\\\27[37;44mR\\\\27[36;44memove Directory"},
    {"12", "18", kMarker, After::Nothing},
    {"12", "44", kMarker},
    {"13", "18", "Rename \\\\27[37;44mV\\\\27[36;44molume", After::Nothing},
    {"13", "44", "Make S\\\\27[37;44mY\\\\27[36;44mstem Disk"},
    {"14", "25", kMarker, After::Nothing},
    {"14", "50", kMarker},
    {"17", "18",
     "Press The \\\\27[37;44mHighlighted\\\\27[36;44m Letter Of The Command"},
    {"19", "33", "\\\\27[0m\\\\27[30;46m[ESC]  To Exit\\\\27[36;44;1m"},
};

// The menu's keys as status_to_text writes them; the first match wins.
struct Dispatch {
  const char* key;
  void (DiskMenu::*command)();
};

}  // namespace

void DiskMenu::run() {
  rt_.console.set_locate_buffer_size(scriptrt::kDiskMenuLocateBuffer);
  rt_.process.start_up();
  rt_.console.use_dos_output();
  print(kStartColours);
  line_break();
  for (;;) {
    show_menu();
    Command command = wait_for_command();
    (this->*command)();
  }
}

void DiskMenu::show_menu() {
  clear_screen();
  print_heading("26", kTitle);
  print_items(kMenu);
}

DiskMenu::Command DiskMenu::wait_for_command() {
  static constexpr Dispatch kDispatch[] = {
      {"27", &DiskMenu::end_program},
      {"67", &DiskMenu::cmd_check_disk},
      {"99", &DiskMenu::cmd_check_disk},
      {"68", &DiskMenu::cmd_disk_copy},
      {"100", &DiskMenu::cmd_disk_copy},
      {"70", &DiskMenu::cmd_format},
      {"102", &DiskMenu::cmd_format},
      {"77", &DiskMenu::cmd_make_dir},
      {"109", &DiskMenu::cmd_make_dir},
      {"82", &DiskMenu::cmd_remove_dir},
      {"114", &DiskMenu::cmd_remove_dir},
      {"83", &DiskMenu::cmd_free_space},
      {"115", &DiskMenu::cmd_free_space},
      {"86", &DiskMenu::cmd_rename_volume},
      {"118", &DiskMenu::cmd_rename_volume},
      {"89", &DiskMenu::cmd_system_disk},
      {"121", &DiskMenu::cmd_system_disk},
  };
  for (;;) {
    rt_.console.locate("24", "40");
    rt_.console.read_key();
    scriptrt::status_to_text(rt_.status, key_text);
    for (const Dispatch& entry : kDispatch) {
      if (text_equal(key_text, entry.key)) return entry.command;
    }
    print(kBell);
  }
}

void DiskMenu::end_program() { rt_.process.end_program(); }

void DiskMenu::line_break() { print(kLineBreak); }

void DiskMenu::clear_screen() { print(kClearScreen); }

void DiskMenu::print_items(std::span<const ScreenItem> items) {
  for (const ScreenItem& item : items) {
    if (item.row != nullptr) rt_.console.locate(item.row, item.col);
    print(item.text);
    if (item.after == After::LineBreak) line_break();
  }
}

void DiskMenu::print_heading(const char* col, const char* title) {
  scriptrt::TextSlot rule;
  const size_t longest = scriptrt::kSlotSize - 1;
  std::memset(rule.data(), '\xC4', std::min(std::strlen(title), longest));
  rt_.console.locate("3", col);
  print(title);
  line_break();
  rt_.console.locate("4", col);
  print(rule);
  line_break();
}

void DiskMenu::command_head(const char* col, const char* title) {
  clear_screen();
  print_heading(col, title);
}

void DiskMenu::text_entry(const char* row, const char* col,
                          scriptrt::TextSlot& into) {
  rt_.console.locate(row, col);
  rt_.console.input_line(into);
}

bool DiskMenu::is_empty_entry(const scriptrt::TextSlot& entry) {
  copy_text(".", probe_text);
  append_text(entry, probe_text);
  return text_equal_nocase(probe_text, ".");
}

bool DiskMenu::contains(const scriptrt::TextSlot& entry,
                        const char* character) {
  copy_text(entry, probe_text);
  scriptrt::find_text(probe_text, character);
  return !text_equal_nocase(probe_text, "0");
}

Answer DiskMenu::yes_no_answer() {
  rt_.console.read_key();
  scriptrt::status_to_text(rt_.status, answer_text);
  if (text_equal(answer_text, "78") || text_equal(answer_text, "110")) {
    return Answer::No;
  }
  if (text_equal(answer_text, "89") || text_equal(answer_text, "121")) {
    return Answer::Yes;
  }
  return Answer::Other;
}

DriveKey DiskMenu::drive_key_choice() {
  for (;;) {
    rt_.console.locate("15", "40");
    rt_.console.read_key();
    scriptrt::status_to_text(rt_.status, entry_text);
    if (text_equal(entry_text, "27")) return DriveKey::Cancel;
    if (text_equal(entry_text, "65") || text_equal(entry_text, "97")) {
      return DriveKey::A;
    }
    if (text_equal(entry_text, "66") || text_equal(entry_text, "98")) {
      return DriveKey::B;
    }
    print(kBell);
  }
}

void DiskMenu::join(scriptrt::TextSlot& into,
                    std::initializer_list<const char*> pieces) {
  copy_text("", into);
  for (const char* piece : pieces) append_text(piece, into);
}

void DiskMenu::refuse_long_entry() {
  rt_.console.locate("18", "2");
  print("Entry Too Long - Nothing Done");
  line_break();
  line_break();
  continue_pause();
}

bool DiskMenu::typed_drive(const char* row, const char* col,
                           scriptrt::TextSlot& into, size_t longest) {
  text_entry(row, col, into);
  if (is_empty_entry(into)) return false;
  if (!contains(into, ":")) return false;
  if (std::strlen(into) > longest) {
    refuse_long_entry();
    return false;
  }
  return true;
}

void DiskMenu::continue_pause() {
  rt_.console.locate("25", "2");
  print("Enter to Continue\\\\0");

  dos::Dos& dos = rt_.machine.dos();
  const dos::Result<uint16_t> null_device = dos.create("NUL", 0);
  const dos::Result<uint16_t> standard_output =
      dos.duplicate(dos::handle::kStdout);
  // The pause message is only written where it cannot reach the screen.
  const bool redirected =
      null_device && standard_output &&
      dos.force_duplicate(null_device.value, dos::handle::kStdout);

  rt_.console.save_output_mode();
  rt_.console.use_dos_output();
  if (redirected) print("Strike a key when ready . . .");
  dos.char_in_no_echo();
  rt_.console.restore_output_mode();

  if (redirected)
    dos.force_duplicate(standard_output.value, dos::handle::kStdout);
  if (standard_output) dos.close(standard_output.value);
  if (null_device) dos.close(null_device.value);
}

}  // namespace diskmenu
