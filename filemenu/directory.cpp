// Directory: the interpreter's DIR lists the entered path page by page.
#include "filemenu/file_menu.h"

namespace filemenu {

Flow FileMenu::cmd_directory() {
  clear_screen();
  draw_source_panel();
  return in_turn({&FileMenu::ask_source_pattern, &FileMenu::list_directory});
}

// The interpreter's DIR /P of the source path.
Flow FileMenu::list_directory() {
  clear_screen();
  if (!join_path(source_path, source_drive, source_dir, source_name))
    return report_entry_too_long();

  TextSlot& tail = command_line.text;
  scriptrt::copy_text(" /C ", tail);
  scriptrt::append_text("dir", tail);
  scriptrt::append_text(" ", tail);
  scriptrt::append_text(source_path, tail);
  scriptrt::append_text(" ", tail);
  scriptrt::append_text("/p", tail);
  scriptrt::append_text(" ", tail);
  scriptrt::append_text("\r", tail);
  rt_.process.run_command(command_line);

  line_break();
  print_at("25", "1", "Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

}  // namespace filemenu
