/*
 * Drives the disk utilities menu and holds the prompt steps its commands share. run() prepares the
 * console once, then loops: paint the menu, wait for a key, call the member function that the key
 * selects. A command that returns, finished or cancelled, lands back in that loop, which clears
 * the screen and paints anew. Commands and helpers hand text to each other through the object's
 * slots, so a slot's content lasts only until its next writer.
 */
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

using scriptrt::kHighlightHint;
using scriptrt::kTriangle;

constexpr char kTitle[] = "Voskari Disk Utilities v1.0";

// The letter that \\27[37;44m sets in white must be a key of kDispatch in wait_for_command;
// \\27[36;44m goes back to cyan. Two entries on one row form its left and right columns.
constexpr ScreenItem kMenu[] = {
    {"7", "18", "\\\\27[37;44mF\\\\27[36;44mormat Data Disk", After::Nothing},
    {"7", "44", "Free Disk \\\\27[37;44mS\\\\27[36;44mpace"},
    {"8", "18", kTriangle, After::Nothing},
    {"8", "54", kTriangle},
    {"9", "18", "\\\\27[37;44mC\\\\27[36;44mheck Disk", After::Nothing},
    {"9", "44", "\\\\27[37;44mD\\\\27[36;44misk Copy"},
    {"10", "18", kTriangle, After::Nothing},
    {"10", "44", kTriangle},
    {"11", "18", "\\\\27[37;44mM\\\\27[36;44make Directory", After::Nothing},
    {"11", "44", "\\\\27[37;44mR\\\\27[36;44memove Directory"},
    {"12", "18", kTriangle, After::Nothing},
    {"12", "44", kTriangle},
    {"13", "18", "Rename \\\\27[37;44mV\\\\27[36;44molume", After::Nothing},
    {"13", "44", "Make S\\\\27[37;44mY\\\\27[36;44mstem Disk"},
    {"14", "25", kTriangle, After::Nothing},
    {"14", "50", kTriangle},
    {"17", "18", kHighlightHint},
    {"19", "33", scriptrt::kEscToExit},
};

}  // namespace

void DiskMenu::run() {
  rt_.console.set_locate_buffer_size(scriptrt::kDiskMenuLocateBuffer);
  rt_.process.start_up();
  rt_.console.use_dos_output();
  print(scriptrt::kMenuColours);
  line_break();
  for (;;) {
    show_menu();
    Command command = wait_for_command();
    (this->*command)();
  }
}

void DiskMenu::show_menu() {
  clear_screen();
  // The title's 27 characters starting at column 26 end at column 52, about the middle of an
  // 80-column screen.
  print_heading("26", kTitle);
  print_items(kMenu);
}

DiskMenu::Command DiskMenu::wait_for_command() {
  // The menu's keys, each command's in either case; the first match wins.
  struct Dispatch {
    scriptrt::KeyCode key;
    Command command;
  };
  static constexpr Dispatch kDispatch[] = {
      {dos::ctl::kEscape, &DiskMenu::end_program},
      {'C', &DiskMenu::cmd_check_disk},
      {'c', &DiskMenu::cmd_check_disk},
      {'D', &DiskMenu::cmd_disk_copy},
      {'d', &DiskMenu::cmd_disk_copy},
      {'F', &DiskMenu::cmd_format},
      {'f', &DiskMenu::cmd_format},
      {'M', &DiskMenu::cmd_make_dir},
      {'m', &DiskMenu::cmd_make_dir},
      {'R', &DiskMenu::cmd_remove_dir},
      {'r', &DiskMenu::cmd_remove_dir},
      {'S', &DiskMenu::cmd_free_space},
      {'s', &DiskMenu::cmd_free_space},
      {'V', &DiskMenu::cmd_rename_volume},
      {'v', &DiskMenu::cmd_rename_volume},
      {'Y', &DiskMenu::cmd_system_disk},
      {'y', &DiskMenu::cmd_system_disk},
  };
  // choose yields the whole matching row, of which only the member pointer is passed on; run()
  // makes the call.
  return choose("24", "40", key_text, std::span<const Dispatch>(kDispatch))
      .command;
}

void DiskMenu::end_program() { rt_.process.end_program(); }

void DiskMenu::print_heading(const char* col, const char* title) {
  scriptrt::TextSlot rule;
  // The rule is as long as the title, so "Disk Copy" gets 9 bytes. memset writes no terminator:
  // the text ends at a zero the new slot already holds, and the cap keeps the last byte free for
  // it.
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

// Puts a dot before the entry and compares with a lone dot: nothing typed gives "." and true, "A:"
// gives ".A:" and false. probe_text is overwritten.
bool DiskMenu::is_empty_entry(const scriptrt::TextSlot& entry) {
  copy_text(".", probe_text);
  append_text(entry, probe_text);
  return text_equal_nocase(probe_text, ".");
}

// The key's code is compared as decimal text: N is 78, n 110, Y 89, y 121. Other leaves the next
// move to the caller: Check Disk reads another key, Format goes back to the drive choice.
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
  struct Choice {
    scriptrt::KeyCode key;
    DriveKey drive;
  };
  static constexpr Choice kChoices[] = {
      {dos::ctl::kEscape, DriveKey::Cancel},
      {'A', DriveKey::A},
      {'a', DriveKey::A},
      {'B', DriveKey::B},
      {'b', DriveKey::B},
  };
  // entry_text serves as the key slot here, so a command must not count on an earlier typed entry
  // surviving this call.
  return choose("15", "40", entry_text, std::span<const Choice>(kChoices))
      .drive;
}

void DiskMenu::join(scriptrt::TextSlot& into,
                    std::initializer_list<const char*> pieces) {
  // The target is emptied before the pieces are read, so it must not be one of them. With "A: /F"
  // in entry_text, Check Disk's tail becomes " A: /F " and a carriage return.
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
  if (!scriptrt::contains_text(into, ":")) return false;
  // Only this refusal shows a message; the two above return silently. With Check Disk's limit of
  // 121, an entry of 121 characters passes and one of 122 is refused.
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
  // The pause message is only written where it cannot reach the screen.
  const scriptrt::OutputRedirection to_null(dos, "NUL");

  // The mode is saved before the switch to DOS output, the path that the redirection acts on, and
  // put back once a key has come. If NUL could not be opened the message is skipped, but the key
  // wait still takes place.
  rt_.console.save_output_mode();
  rt_.console.use_dos_output();
  if (to_null) print("Strike a key when ready . . .");
  dos.char_in_no_echo();
  rt_.console.restore_output_mode();
}

}  // namespace diskmenu
