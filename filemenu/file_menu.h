// The file utilities script: its variables, its routines and its command
// blocks, one member function each, in the order the script runs them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/menu.h"
#include "runtime/runtime.h"
#include "runtime/values.h"

namespace dos {
struct JobFailure;
}

namespace filemenu {

using scriptrt::TextSlot;

// Where a routine leaves the script: on with the next step, or back to the
// menu, which every command reaches in the end.
enum class [[nodiscard]] Flow : uint8_t{Proceed, ShowMenu};

// move_flag: which of the two the Copy and Move block is doing.
inline constexpr const char* kMoveFlagCopy = "0";
inline constexpr const char* kMoveFlagMove = "11";

// The default that stands for no value: two backslashes and 0, which
// print as one NUL byte, an empty cell.
inline constexpr const char* kBlankDefault = "\\\\0";

// Joins drive, directory and name into the path slot when the result fits
// a search (the found-path buffer); returns false and leaves the slot empty
// otherwise, so that a long entry is refused and never cut into another path.
bool join_path(TextSlot& path, const char* drive, const char* dir,
               const char* name);

class FileMenu : scriptrt::MenuScript {
 public:
  explicit FileMenu(scriptrt::Runtime& rt) : MenuScript(rt) {}

  // Runs the start sequence and the menu; leaves only through Esc.
  [[noreturn]] void run();

 private:
  using Command = Flow (FileMenu::*)();
  using Step = Flow (FileMenu::*)();

  // What the copies of one Copy or Move step leave: the sources that may
  // go under Move, whether any source stays, whether none matched, and the
  // matches too long for a path.
  struct StepCopies {
    std::vector<std::string> movable;
    bool kept = false;
    bool none = false;
    std::vector<std::string> too_long;
  };

  // One entry field of the panels: its row and its two variables.
  struct Field {
    const char* row;
    TextSlot FileMenu::*value;
    TextSlot FileMenu::*fallback;
  };

  void wait_key() { rt_.console.read_key(); }
  bool status_is(uint16_t value) const { return rt_.status.value == value; }
  // The steps in turn while each proceeds; the first that goes back to the
  // menu ends the run, and the last step's flow is the run's.
  Flow in_turn(std::initializer_list<Step> steps);
  // Every path a search of the pattern finds, gathered before any of them
  // is changed, so that renaming or deleting cannot shift the listing.
  std::vector<std::string> list_matches(const char* pattern);
  // A line for each match too long for a path, which nothing was done to;
  // with the key wait, only when there are such lines.
  void report_too_long(const std::vector<std::string>& paths);
  // One line per path: the command's title, the path and the outcome.
  void report_paths(const std::vector<std::string>& paths, const char* outcome);
  Flow report_too_long_and_wait(const std::vector<std::string>& paths);

  // Menu and dispatch.
  void start_sequence();
  [[noreturn]] void show_menu();
  void paint_menu();
  Command read_command();

  // Panels and fields.
  void draw_source_panel();
  void draw_target_panel();
  bool ask_field(const Field& field);
  void ask_source_drive();
  Flow ask_source_dir();
  void ask_source_name();
  void ask_target_drive();
  Flow ask_target_dir();
  void ask_target_name();
  Flow ask_source_fields(const char* name_default);
  // The source fields with no name default, and with "*.*".
  Flow ask_source() { return ask_source_fields(kBlankDefault); }
  Flow ask_source_pattern() { return ask_source_fields("*.*"); }
  Flow ask_target_fields();
  Flow apply_dir_rules(TextSlot& dir);
  Flow confirm_or_cancel();
  Flow report_not_found();
  Flow report_entry_too_long();
  Flow join_source_path();

  // Copy and Move.
  Flow cmd_copy_move();
  Flow join_copy_paths();
  Flow copy_all_entries();
  Flow copy_entry_keeping_search(const char* path);
  Flow copy_one_entry(const char* path);
  void print_copy_heading();
  StepCopies copy_step_sources(bool moving);
  void note_moved(StepCopies& step, const std::string& source,
                  const char* target, bool kept_target);
  bool same_size(const char* source, const char* target);
  Flow check_floppy_space();
  bool holds_moved_source(const char* target) const;
  Flow ask_overwrite();

  // Rename and Delete.
  Flow cmd_rename();
  Flow ask_new_name();
  Flow join_rename_paths();
  Flow rename_matches();
  Flow cmd_delete();
  Flow confirm_delete_all();
  Flow delete_matches();

  // View and Print.
  Flow cmd_view();
  Flow clear_for_view();
  Flow view_file();
  void view_page_prompt();
  Flow cmd_print();
  Flow print_file();
  bool print_matches_to_printer(std::vector<std::string>& too_long);
  Flow report_printer_not_ready();
  Flow report_print_failure(const dos::JobFailure& failure);

  // Directory.
  Flow cmd_directory();
  Flow list_directory();

  // The script's variables, alive for the whole run.
  TextSlot startup_drive;
  TextSlot startup_dir;
  TextSlot key_text;
  TextSlot move_flag;
  TextSlot command_title;
  TextSlot call_argument;
  TextSlot source_drive;
  TextSlot source_dir;
  TextSlot source_name;
  TextSlot target_drive;
  TextSlot target_dir;
  TextSlot target_name;
  TextSlot source_drive_default;
  TextSlot source_dir_default;
  TextSlot source_name_default;
  TextSlot target_drive_default;
  TextSlot target_dir_default;
  TextSlot target_name_default;
  TextSlot source_path;
  TextSlot target_path;
  TextSlot new_path;
  TextSlot found_file;
  TextSlot current_file;
  TextSlot file_size;
  TextSlot target_free;
  TextSlot copied_count;
  TextSlot view_row;
  TextSlot view_line;
  TextSlot overwrite_answer;
  scriptrt::CommandTail command_line;
  // The targets this Move has filled so far, each holding one source.
  std::vector<std::string> moved_targets_;
};

}  // namespace filemenu
