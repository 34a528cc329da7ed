// Copy File and Move File: one block, told apart by move_flag.
#include <string>
#include <vector>

#include "filemenu/file_menu.h"
#include "platform/machine.h"

namespace filemenu {

namespace {

bool is_floppy(const char* drive) {
  return scriptrt::text_equal_nocase(drive, "A:") ||
         scriptrt::text_equal_nocase(drive, "B:");
}

// A source that stays where it is under its own name: nothing to move.
bool stays_in_place(scriptrt::CopyOutcome outcome, const char* source,
                    const char* target) {
  return outcome == scriptrt::CopyOutcome::SameFile ||
         scriptrt::text_equal_nocase(source, target);
}

bool copy_failed(scriptrt::CopyOutcome outcome) {
  return outcome == scriptrt::CopyOutcome::NotStarted ||
         outcome == scriptrt::CopyOutcome::Failed;
}

}  // namespace

Flow FileMenu::cmd_copy_move() {
  clear_screen();
  draw_source_panel();
  draw_target_panel();
  return in_turn({&FileMenu::ask_source, &FileMenu::ask_target_fields,
                  &FileMenu::confirm_or_cancel, &FileMenu::join_copy_paths,
                  &FileMenu::copy_all_entries});
}

// The source and target paths, and the question when the target exists.
Flow FileMenu::join_copy_paths() {
  clear_screen();
  if (join_source_path() == Flow::ShowMenu) return Flow::ShowMenu;
  if (!join_path(target_path, target_drive, target_dir, target_name))
    return report_entry_too_long();
  if (rt_.files.find_first(target_path)) return ask_overwrite();
  return Flow::Proceed;
}

Flow FileMenu::copy_all_entries() {
  clear_screen();
  scriptrt::to_upper(source_path);
  scriptrt::to_upper(target_path);
  scriptrt::copy_text("0", copied_count);
  moved_targets_.clear();
  scriptrt::Files& files = rt_.files;
  // The whole command is one step for the drives: what it looked at once
  // it takes as it stands, its own changes keeping it current.
  const scriptrt::WorkStep step(rt_.machine);
  if (scriptrt::Files::has_wildcards(source_path)) {
    // The matches passed over for their length come in their turn.
    for (bool found = files.find_first(source_path);;
         found = files.find_next()) {
      report_too_long(files.take_too_long());
      if (!found) break;
      if (copy_entry_keeping_search(files.found_path()) == Flow::ShowMenu)
        return Flow::ShowMenu;
    }
  } else if (copy_entry_keeping_search(source_path) == Flow::ShowMenu) {
    return Flow::ShowMenu;
  }

  line_break();
  print(copied_count);
  print(" File(s) Copied");
  line_break();
  line_break();
  print_at("25", "1", "Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

// One step with the outer search kept across it.
Flow FileMenu::copy_entry_keeping_search(const char* path) {
  scriptrt::copy_text(path, found_file);
  rt_.files.save_search();
  scriptrt::copy_text(found_file, call_argument);
  if (copy_one_entry(call_argument) == Flow::ShowMenu) return Flow::ShowMenu;
  rt_.files.restore_search();
  return Flow::Proceed;
}

// One step: every file matching the path is copied to its merged target
// name and, under Move, deleted once its copy is in place.
Flow FileMenu::copy_one_entry(const char* path) {
  scriptrt::copy_text(path, current_file);
  scriptrt::to_upper(current_file);
  if (is_floppy(target_drive) && check_floppy_space() == Flow::ShowMenu)
    return Flow::ShowMenu;
  print_copy_heading();

  const bool moving = scriptrt::text_equal(move_flag, kMoveFlagMove);
  const StepCopies step = copy_step_sources(moving);
  for (const std::string& source : step.movable)
    static_cast<void>(rt_.machine.dos().remove(source.c_str()));
  // A step that could not be completed is said so and not counted.
  const bool done = !step.kept && !step.none;
  if (done)
    print("- Done");
  else
    print(moving ? "- Not Moved" : "- Not Copied");
  line_break();
  report_too_long(step.too_long);
  if (done) scriptrt::add_number(copied_count, "1");
  return Flow::Proceed;
}

void FileMenu::print_copy_heading() {
  print(command_title);
  print("  ");
  print(current_file);
  print("\\\\0\\\\0");
  print("- To -  ");
  print(target_path);
  print("\\\\0\\\\0");
}

// The copy loop of one step. Under Move a source may go once a file at its
// target holds it: made now, or an existing target as new or newer that is
// another file. A device holds nothing, and a target that already holds an
// earlier source of this Move would lose that one, so those sources stay.
FileMenu::StepCopies FileMenu::copy_step_sources(bool moving) {
  StepCopies step;
  const std::vector<std::string> sources = list_matches(current_file);
  step.too_long = rt_.files.take_too_long();
  step.none = sources.empty();
  for (const std::string& found : sources) {
    const TextSlot source(found.c_str());
    const TextSlot target(rt_.files.merge_target_name(target_path, source));
    if (moving && holds_moved_source(target)) {
      step.kept = true;
      continue;
    }
    const scriptrt::CopyOutcome outcome =
        rt_.files.copy_file(scriptrt::kCopyNewerOnly, source, target);
    if (copy_failed(outcome) ||
        (moving && stays_in_place(outcome, source, target))) {
      step.kept = true;
    } else if (moving) {
      note_moved(step, found, target,
                 outcome == scriptrt::CopyOutcome::Skipped);
    }
  }
  return step;
}

// The move bookkeeping of a copied source: it may go when a file at its
// target now holds it, and that target is taken for the rest of the Move.
// A target kept as new or newer must be as long as the source: a shorter
// or longer one, such as the fragment of a copy that was killed, does not
// hold it.
void FileMenu::note_moved(StepCopies& step, const std::string& source,
                          const char* target, bool kept_target) {
  if (rt_.files.find_first(target) &&
      (!kept_target || same_size(source.c_str(), target))) {
    step.movable.push_back(source);
    moved_targets_.emplace_back(target);
  } else {
    step.kept = true;
  }
}

bool FileMenu::same_size(const char* source, const char* target) {
  TextSlot source_size(source);
  TextSlot target_size(target);
  rt_.files.total_size(source_size);
  rt_.files.total_size(target_size);
  return scriptrt::text_equal(source_size, target_size);
}

bool FileMenu::holds_moved_source(const char* target) const {
  for (const std::string& moved : moved_targets_) {
    if (scriptrt::text_equal_nocase(moved.c_str(), target)) return true;
  }
  return false;
}

// The step's files must fit strictly below the free bytes of a diskette.
Flow FileMenu::check_floppy_space() {
  scriptrt::copy_text(current_file, file_size);
  scriptrt::copy_text(target_drive, target_free);
  rt_.files.total_size(file_size);
  rt_.queries.disk_free(target_free);
  scriptrt::compare_less(rt_.status, file_size, target_free);
  if (status_is(1)) return Flow::Proceed;
  line_break();
  print("Insufficient Space For Copy/Move - Any Key to Continue\\\\0");
  wait_key();
  return Flow::ShowMenu;
}

Flow FileMenu::ask_overwrite() {
  clear_screen();
  rt_.console.locate("5", "1");
  print("File(s)  ");
  print(target_path);
  print("  Already Exists");
  line_break();
  print_at("15", "1",
           "WARNING!  If Wildcards are used  ALL MATCHING  files will be "
           "deleted");
  line_break();
  print_at("18", "1", "Overwrite Existing File(s) (Y,N) ??\\\\0");
  rt_.console.input_line(overwrite_answer);
  scriptrt::trim_leading(overwrite_answer);
  scriptrt::trim_trailing(overwrite_answer);
  scriptrt::to_upper(overwrite_answer);
  if (scriptrt::text_equal(overwrite_answer, "Y")) return Flow::Proceed;
  return Flow::ShowMenu;
}

}  // namespace filemenu
