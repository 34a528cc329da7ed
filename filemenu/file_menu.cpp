/*
 * Runs the file utilities from start-up to Esc and supplies the helpers their commands are built
 * from. start_sequence records the startup drive and directory, then show_menu repeats paint, key
 * and command. read_command also fills command_title and move_flag, which the commands read later,
 * so it has to come before each of them. Commands run their steps through in_turn, where
 * Flow::ShowMenu from one step drops the rest.
 */
#include "filemenu/file_menu.h"

#include "platform/dos/hdr/dos_codes.h"
#include "platform/machine.h"

namespace filemenu {

namespace {

using scriptrt::After;
using scriptrt::kEscToExit;
using scriptrt::kHighlightHint;
using scriptrt::kTriangle;

// The 27 bytes of 0xC4 match the title's 27 characters and have to change with it. The highlighted
// letters and F1 are the keys of kDispatch in read_command.
constexpr scriptrt::ScreenItem kMenu[] = {
    {"3", "26", "Voskari File Utilities v1.0"},
    {"4", "26",
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"},
    {"8", "18", "\\\\27[37;44mC\\\\27[36;44mopy File", After::Nothing},
    {"8", "44", "\\\\27[37;44mR\\\\27[36;44mename File"},
    {"9", "18", kTriangle, After::Nothing},
    {"9", "44", kTriangle},
    {"10", "18", "\\\\27[37;44mM\\\\27[36;44move File", After::Nothing},
    {"10", "44", "\\\\27[37;44mV\\\\27[36;44miew Text File"},
    {"11", "18", kTriangle, After::Nothing},
    {"11", "44", kTriangle},
    {"12", "18", "\\\\27[37;44mD\\\\27[36;44melete File", After::Nothing},
    {"12", "44", "\\\\27[37;44mP\\\\27[36;44mrint Text File"},
    {"13", "18", kTriangle, After::Nothing},
    {"13", "44", kTriangle},
    {"15", "32", "\\\\27[0m\\\\27[46;30m[F1]  Directory\\\\27[36;44;1m"},
    {"18", "18", kHighlightHint},
    {"20", "33", kEscToExit},
};

}  // namespace

Flow FileMenu::in_turn(std::initializer_list<Step> steps) {
  // An empty list yields Proceed. In cmd_directory, ShowMenu from ask_source_pattern means
  // list_directory is never called.
  Flow flow = Flow::Proceed;
  for (const Step step : steps) {
    flow = (this->*step)();
    if (flow == Flow::ShowMenu) break;
  }
  return flow;
}

// The search runs on rt_.files, so a caller in the middle of its own find_next loop must save that
// search first, as copy_entry_keeping_search does. Matches too long for a path are not in the
// result; copy_step_sources fetches them with take_too_long right afterwards.
std::vector<std::string> FileMenu::list_matches(const char* pattern) {
  const scriptrt::WorkStep step(rt_.machine);
  std::vector<std::string> paths;
  for (bool found = rt_.files.find_first(pattern); found;
       found = rt_.files.find_next())
    paths.emplace_back(rt_.files.found_path());
  return paths;
}

void FileMenu::report_too_long(const std::vector<std::string>& paths) {
  report_paths(paths, "- Path Too Long");
}

// The line opens with command_title, so it names whichever command read_command chose last. The
// \\0 pairs print as two empty cells between path and outcome.
void FileMenu::report_paths(const std::vector<std::string>& paths,
                            const char* outcome) {
  for (const std::string& path : paths) {
    print(command_title);
    print("  ");
    print(path.c_str());
    print("\\\\0\\\\0");
    print(outcome);
    line_break();
  }
}

Flow FileMenu::report_too_long_and_wait(const std::vector<std::string>& paths) {
  // With nothing to report there is no key wait. Otherwise the wait keeps the lines readable until
  // paint_menu clears the screen.
  if (paths.empty()) return Flow::ShowMenu;
  report_too_long(paths);
  print_at("25", "1", "Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

void FileMenu::run() {
  start_sequence();
  show_menu();
}

void FileMenu::start_sequence() {
  rt_.process.start_up();
  rt_.console.use_dos_output();
  print(scriptrt::kMenuColours);
  line_break();

  dos::Dos& dos = rt_.machine.dos();
  // DOS numbers the current drive from 0 for A, so 2 gives "C:".
  const char drive[3] = {static_cast<char>('A' + dos.current_drive()), ':',
                         '\0'};
  scriptrt::copy_text(drive, startup_drive);
  scriptrt::to_upper(startup_drive);

  char dir[64] = {};
  // Drive 0 means the current drive here. DOS returns the directory without its leading backslash,
  // so one is put in front: WORK\TEXT becomes \WORK\TEXT. The root, or a failed call, leaves dir
  // empty and gives just "\".
  if (!dos.current_directory(0, dir)) dir[0] = '\0';
  dir[sizeof dir - 1] = '\0';
  scriptrt::copy_text("\\", startup_dir);
  scriptrt::append_text(dir, startup_dir);
  scriptrt::to_upper(startup_dir);
}

void FileMenu::show_menu() {
  for (;;) {
    paint_menu();
    const Command command = read_command();
    // Either Flow leads back to the menu, so the result is dropped; the cast is needed because
    // Flow is nodiscard.
    static_cast<void>((this->*command)());
  }
}

void FileMenu::paint_menu() {
  clear_screen();
  print_items(kMenu);
}

// The key loop: waits until a key names a command; Esc ends the program.
FileMenu::Command FileMenu::read_command() {
  struct Entry {
    // Letters are matched by character code; F1 has no character, so its row holds a word made
    // from the scan code.
    scriptrt::KeyCode key;
    const char* title;
    // Copy and Move share cmd_copy_move, and this flag is what tells that block to delete its
    // sources.
    const char* move;
    Command command;
  };
  // Each command's key in either case; the title and move flag are the
  // command's own.
  static constexpr Entry kDispatch[] = {
      {dos::ctl::kEscape, nullptr, nullptr, nullptr},
      {dos::key_word(dos::scan::kF1), "Directory", kMoveFlagCopy,
       &FileMenu::cmd_directory},
      {'C', "Copy File", kMoveFlagCopy, &FileMenu::cmd_copy_move},
      {'c', "Copy File", kMoveFlagCopy, &FileMenu::cmd_copy_move},
      {'D', "Delete File", kMoveFlagCopy, &FileMenu::cmd_delete},
      {'d', "Delete File", kMoveFlagCopy, &FileMenu::cmd_delete},
      {'M', "Move File", kMoveFlagMove, &FileMenu::cmd_copy_move},
      {'m', "Move File", kMoveFlagMove, &FileMenu::cmd_copy_move},
      {'P', "Print Text File", kMoveFlagCopy, &FileMenu::cmd_print},
      {'p', "Print Text File", kMoveFlagCopy, &FileMenu::cmd_print},
      {'R', "Rename File", kMoveFlagCopy, &FileMenu::cmd_rename},
      {'r', "Rename File", kMoveFlagCopy, &FileMenu::cmd_rename},
      {'V', "View Text File", kMoveFlagCopy, &FileMenu::cmd_view},
      {'v', "View Text File", kMoveFlagCopy, &FileMenu::cmd_view},
  };

  scriptrt::copy_text(kMoveFlagCopy, move_flag);
  const Entry& entry =
      choose("22", "40", key_text, std::span<const Entry>(kDispatch));
  // The Esc row has null texts, so it must be caught before the two copies below read them.
  if (entry.command == nullptr) rt_.process.end_program();
  scriptrt::copy_text(entry.title, command_title);
  scriptrt::copy_text(entry.move, move_flag);
  return entry.command;
}

}  // namespace filemenu
