// Rename File and Delete File: every file a source path names gets a new
// name in its own directory, or goes.
#include <string>
#include <utility>
#include <vector>

#include "filemenu/file_menu.h"
#include "platform/machine.h"

namespace filemenu {

Flow FileMenu::cmd_rename() {
  clear_screen();
  draw_source_panel();
  draw_target_panel();
  return in_turn({&FileMenu::ask_source, &FileMenu::ask_new_name,
                  &FileMenu::confirm_or_cancel, &FileMenu::join_rename_paths,
                  &FileMenu::rename_matches});
}

// The new name, typed beside the source's drive and directory; none typed
// goes back to the menu.
Flow FileMenu::ask_new_name() {
  print_at("14", "40", source_drive);
  line_break();
  print_at("17", "40", source_dir);
  line_break();
  scriptrt::copy_text(kBlankDefault, target_name_default);
  ask_target_name();
  if (scriptrt::text_equal_nocase(target_name, kBlankDefault))
    return Flow::ShowMenu;
  return Flow::Proceed;
}

// The old and new paths; a new name that exists already is refused.
Flow FileMenu::join_rename_paths() {
  clear_screen();
  if (!join_path(source_path, source_drive, source_dir, source_name))
    return report_entry_too_long();
  if (!join_path(new_path, source_drive, source_dir, target_name))
    return report_entry_too_long();
  if (rt_.files.find_first(new_path)) {
    print_at("25", "1", "File Already Exists - Any Key to Continue\\\\0");
    wait_key();
    return Flow::ShowMenu;
  }
  return Flow::Proceed;
}

Flow FileMenu::rename_matches() {
  line_break();
  print("Renaming ");
  print(source_path);
  print("  ");
  print(new_path);
  line_break();

  std::vector<std::pair<std::string, std::string>> renames;
  for (const std::string& found : list_matches(source_path))
    renames.emplace_back(found,
                         rt_.files.merge_target_name(new_path, found.c_str()));
  const std::vector<std::string> too_long = rt_.files.take_too_long();
  // A name that kept its old name is said so, never passed over.
  std::vector<std::string> kept;
  for (const auto& [old_name, new_name] : renames)
    if (!rt_.machine.dos().rename(old_name.c_str(), new_name.c_str()))
      kept.push_back(old_name);
  report_paths(kept, "- Not Renamed");
  report_too_long(too_long);

  print_at("25", "1", "Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

Flow FileMenu::cmd_delete() {
  clear_screen();
  draw_source_panel();
  return in_turn({&FileMenu::ask_source, &FileMenu::confirm_or_cancel,
                  &FileMenu::join_source_path, &FileMenu::confirm_delete_all,
                  &FileMenu::delete_matches});
}

// "*.*" is asked about a second time.
Flow FileMenu::confirm_delete_all() {
  if (!scriptrt::text_equal_nocase(source_name, "*.*")) return Flow::Proceed;
  clear_screen();
  print_at("15", "31", "Delete ALL Files ?");
  line_break();
  return confirm_or_cancel();
}

Flow FileMenu::delete_matches() {
  clear_screen();
  const std::vector<std::string> matches = list_matches(source_path);
  const std::vector<std::string> too_long = rt_.files.take_too_long();
  for (const std::string& found : matches)
    static_cast<void>(rt_.machine.dos().remove(found.c_str()));
  return report_too_long_and_wait(too_long);
}

}  // namespace filemenu
