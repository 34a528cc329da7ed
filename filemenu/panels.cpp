// The source and target panels, their six entry fields, the confirmation
// bar and the not-found screen that every command shares.
#include "filemenu/file_menu.h"
#include "runtime/files.h"

namespace filemenu {

namespace {

using scriptrt::kClearToEnd;
constexpr const char* kFieldColumn = "40";

constexpr const char* kDriveLabel =
    "Drive "
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\\\\16";
constexpr const char* kDirLabel =
    "Directory "
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\\\\16";
constexpr const char* kNameLabel =
    "Filename.Ext "
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\\\\16";
constexpr const char* kColonHint = "(Include Colon : )";
constexpr const char* kBackslashHint = "(Include Backslashes \\ )";

constexpr scriptrt::ScreenItem kSourceLabels[] = {
    {"3", "14", kDriveLabel}, {"4", "16", kColonHint},
    {"6", "14", kDirLabel},   {"7", "14", kBackslashHint},
    {"9", "14", kNameLabel},
};

constexpr scriptrt::ScreenItem kTargetLabels[] = {
    {"14", "14", kDriveLabel},
    {"15", "16", kColonHint},
    {"17", "14", kDirLabel},
    {"18", "58", "\\\\27[0m\\\\27[46;30m [To] \\\\27[36;44;1m"},
    {"18", "14", kBackslashHint},
    {"20", "14", kNameLabel},
};

bool is_c_or_d(const char* drive) {
  return scriptrt::text_equal_nocase(drive, "C:") ||
         scriptrt::text_equal_nocase(drive, "D:");
}

}  // namespace

bool join_path(TextSlot& path, const char* drive, const char* dir,
               const char* name) {
  constexpr int kSearchLimit = scriptrt::kFoundPathSize - 1;
  const int length = scriptrt::text_length(drive) + scriptrt::text_length(dir) +
                     scriptrt::text_length(name);
  const int name_length = scriptrt::text_length(name);
  // A search widens a path that ends in a backslash by "*.*".
  const bool widened = name_length > 0 && name[name_length - 1] == '\\';
  if (length > kSearchLimit - (widened ? 3 : 0)) {
    scriptrt::copy_text("", path);
    return false;
  }
  scriptrt::copy_text(drive, path);
  scriptrt::append_text(dir, path);
  scriptrt::append_text(name, path);
  return true;
}

void FileMenu::draw_source_panel() {
  print_items(kSourceLabels);
  print_at("5", "55", "\\\\27[0m\\\\27[46;30m[");
  print(command_title);
  print("]\\\\27[36;44;1m");
  line_break();
}

void FileMenu::draw_target_panel() { print_items(kTargetLabels); }

// The steps every field shares; true when the entry differs from the
// default it was offered.
bool FileMenu::ask_field(const Field& field) {
  TextSlot& value = this->*field.value;
  const TextSlot& fallback = this->*field.fallback;
  print_at(field.row, kFieldColumn, fallback);
  line_break();
  rt_.console.locate(field.row, kFieldColumn);
  rt_.console.input_line(value);
  scriptrt::to_upper(value);
  scriptrt::trim_leading(value);
  scriptrt::trim_trailing(value);
  if (scriptrt::text_equal(value, "")) scriptrt::copy_text(fallback, value);
  if (scriptrt::text_equal_nocase(value, fallback)) return false;
  print_at(field.row, kFieldColumn, kClearToEnd);
  line_break();
  return true;
}

void FileMenu::ask_source_drive() {
  if (ask_field(
          {"3", &FileMenu::source_drive, &FileMenu::source_drive_default})) {
    print_at("3", kFieldColumn, source_drive);
    line_break();
  }
  if (!scriptrt::contains_text(source_drive, ":"))
    scriptrt::append_text(":", source_drive);
  print_at("3", kFieldColumn, source_drive);
  line_break();
}

// Rules (a) to (c) of both directory fields.
Flow FileMenu::apply_dir_rules(TextSlot& dir) {
  if (!scriptrt::contains_text(dir, "\\")) return Flow::ShowMenu;
  // No room left for the backslash it gets: refused, never cut.
  if (scriptrt::text_length(dir) == scriptrt::kSlotSize - 1)
    return report_entry_too_long();
  if (!scriptrt::text_equal(dir, "\\")) scriptrt::append_text("\\", dir);
  if (scriptrt::text_equal_nocase(dir, "\\\\0\\"))
    scriptrt::copy_text("\\", dir);
  return Flow::Proceed;
}

Flow FileMenu::ask_source_dir() {
  ask_field({"6", &FileMenu::source_dir, &FileMenu::source_dir_default});
  if (apply_dir_rules(source_dir) == Flow::ShowMenu) return Flow::ShowMenu;
  print_at("6", kFieldColumn, source_dir);
  line_break();
  return Flow::Proceed;
}

void FileMenu::ask_source_name() {
  ask_field({"9", &FileMenu::source_name, &FileMenu::source_name_default});
  if (scriptrt::text_equal_nocase(source_name, kBlankDefault))
    scriptrt::copy_text("*.*", source_name);
  print_at("9", kFieldColumn, source_name);
  line_break();
}

void FileMenu::ask_target_drive() {
  ask_field({"14", &FileMenu::target_drive, &FileMenu::target_drive_default});
  if (!scriptrt::contains_text(target_drive, ":"))
    scriptrt::append_text(":", target_drive);
  print_at("14", kFieldColumn, target_drive);
  line_break();
}

Flow FileMenu::ask_target_dir() {
  if (ask_field({"17", &FileMenu::target_dir, &FileMenu::target_dir_default})) {
    print_at("17", kFieldColumn, target_dir);
    print("\\");
    line_break();
  }
  // Only a blank default turned into the root is shown again.
  const bool blank = scriptrt::text_equal_nocase(target_dir, kBlankDefault);
  if (apply_dir_rules(target_dir) == Flow::ShowMenu) return Flow::ShowMenu;
  if (blank) {
    print_at("17", kFieldColumn, "\\");
    line_break();
  }
  return Flow::Proceed;
}

void FileMenu::ask_target_name() {
  ask_field({"20", &FileMenu::target_name, &FileMenu::target_name_default});
  print_at("20", kFieldColumn, target_name);
  line_break();
}

// The three source fields, each default set once the field before it has
// been answered.
Flow FileMenu::ask_source_fields(const char* name_default) {
  scriptrt::copy_text(startup_drive, source_drive_default);
  ask_source_drive();
  scriptrt::copy_text(is_c_or_d(source_drive) ? startup_dir.c_str() : "\\",
                      source_dir_default);
  if (ask_source_dir() == Flow::ShowMenu) return Flow::ShowMenu;
  scriptrt::copy_text(name_default, source_name_default);
  ask_source_name();
  return Flow::Proceed;
}

Flow FileMenu::ask_target_fields() {
  scriptrt::copy_text(startup_drive, target_drive_default);
  ask_target_drive();
  scriptrt::copy_text(is_c_or_d(target_drive) ? kBlankDefault : "\\",
                      target_dir_default);
  if (ask_target_dir() == Flow::ShowMenu) return Flow::ShowMenu;
  scriptrt::copy_text(source_name, target_name_default);
  ask_target_name();
  return Flow::Proceed;
}

Flow FileMenu::confirm_or_cancel() {
  print_at("24", "21",
           "\\\\27[0m\\\\27[46;30m[Enter] To Proceed   [Esc] to Cancel");
  print("\\\\27[36;44;1m\\\\0");
  for (;;) {
    wait_key();
    if (status_is(13)) return Flow::Proceed;
    if (status_is(27)) return Flow::ShowMenu;
  }
}

Flow FileMenu::report_not_found() {
  clear_screen();
  rt_.console.locate("25", "1");
  print("File ");
  print(source_path);
  print(" Not Found - Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

// An entry, or the path joined from entries, too long for DOS: refused
// as such, where the not-found message would stand, and nothing done.
Flow FileMenu::report_entry_too_long() {
  clear_screen();
  print_at("25", "1", "Entry Too Long - Nothing Done - Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

// source_path := drive + directory + name, and the source must match.
Flow FileMenu::join_source_path() {
  if (!join_path(source_path, source_drive, source_dir, source_name))
    return report_entry_too_long();
  // Matches too long for a path count: they are named, not passed over.
  if (!rt_.files.find_first(source_path) && !rt_.files.kept_too_long())
    return report_not_found();
  return Flow::Proceed;
}

}  // namespace filemenu
