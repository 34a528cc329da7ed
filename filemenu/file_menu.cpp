#include "filemenu/file_menu.h"

#include <array>

#include "platform/machine.h"

namespace filemenu {

namespace {

constexpr const char* kLineBreak = "\n\r";
constexpr const char* kClearScreen = "\x1b[2J";
constexpr const char* kStartColours = R"(\\27[0m\\27[44;36;1m)";
constexpr const char* kBeep = "\x07";

// A white upward triangle under a command letter.
constexpr const char* kTriangle = R"(\\27[37m)"
                                  "\x1E"
                                  R"(\\27[36m)";

struct MenuItem {
  const char* row;
  const char* col;
  const char* text;
  bool line_break;  // after the right-hand item of a row, or its only one
};

constexpr std::array<MenuItem, 17> kMenu = {{
    {"3", "26", "Voskari File Utilities v1.0", true},
    {"4", "26",
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
     "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
     true},
    {"8", "18", R"(\\27[37;44mC\\27[36;44mopy File)", false},
    {"8", "44", R"(\\27[37;44mR\\27[36;44mename File)", true},
    {"9", "18", kTriangle, false},
    {"9", "44", kTriangle, true},
    {"10", "18", R"(\\27[37;44mM\\27[36;44move File)", false},
    {"10", "44", R"(\\27[37;44mV\\27[36;44miew Text File)", true},
    {"11", "18", kTriangle, false},
    {"11", "44", kTriangle, true},
    {"12", "18", R"(\\27[37;44mD\\27[36;44melete File)", false},
    {"12", "44", R"(\\27[37;44mP\\27[36;44mrint Text File)", true},
    {"13", "18", kTriangle, false},
    {"13", "44", kTriangle, true},
    {"15", "32", R"(\\27[0m\\27[46;30m[F1]  Directory\\27[36;44;1m)", true},
    {"18", "18",
     R"(Press The \\27[37;44mHighlighted\\27[36;44m Letter Of The Command)",
     true},
    {"20", "33", R"(\\27[0m\\27[30;46m[ESC]  To Exit\\27[36;44;1m)", true},
}};

// Upper-case command letters become their lower-case codes, in this order.
struct Fold {
  const char* from;
  const char* to;
};
constexpr std::array<Fold, 6> kFolds = {{
    {"67", "99"},
    {"68", "100"},
    {"77", "109"},
    {"80", "112"},
    {"82", "114"},
    {"86", "118"},
}};

}  // namespace

void FileMenu::print(const char* text) { rt_.console.print_text(text); }

void FileMenu::line_break() { print(kLineBreak); }

void FileMenu::clear_screen() { print(kClearScreen); }

void FileMenu::print_at(const char* row, const char* col, const char* text) {
  rt_.console.locate(row, col);
  print(text);
}

std::vector<std::string> FileMenu::list_matches(const char* pattern) {
  std::vector<std::string> paths;
  for (bool found = rt_.files.find_first(pattern); found;
       found = rt_.files.find_next())
    paths.emplace_back(rt_.files.found_path());
  return paths;
}

void FileMenu::run() {
  start_sequence();
  show_menu();
}

void FileMenu::start_sequence() {
  rt_.process.start_up();
  rt_.console.use_dos_output();
  print(kStartColours);
  line_break();

  dos::Dos& dos = rt_.machine.dos();
  const char drive[3] = {static_cast<char>('A' + dos.current_drive()), ':',
                         '\0'};
  scriptrt::copy_text(drive, startup_drive);
  scriptrt::to_upper(startup_drive);

  char dir[64] = {};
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
    static_cast<void>((this->*command)());
  }
}

void FileMenu::paint_menu() {
  clear_screen();
  for (const MenuItem& item : kMenu) {
    print_at(item.row, item.col, item.text);
    if (item.line_break) line_break();
  }
}

// The key loop: waits until a key names a command; Esc ends the program.
FileMenu::Command FileMenu::read_command() {
  struct Entry {
    const char* key;
    const char* title;
    const char* move;
    Command command;
  };
  static constexpr std::array<Entry, 7> kDispatch = {{
      {"15104", "Directory", kMoveFlagCopy, &FileMenu::cmd_directory},
      {"99", "Copy File", kMoveFlagCopy, &FileMenu::cmd_copy_move},
      {"100", "Delete File", kMoveFlagCopy, &FileMenu::cmd_delete},
      {"109", "Move File", kMoveFlagMove, &FileMenu::cmd_copy_move},
      {"112", "Print Text File", kMoveFlagCopy, &FileMenu::cmd_print},
      {"114", "Rename File", kMoveFlagCopy, &FileMenu::cmd_rename},
      {"118", "View Text File", kMoveFlagCopy, &FileMenu::cmd_view},
  }};

  for (;;) {
    scriptrt::copy_text(kMoveFlagCopy, move_flag);
    rt_.console.locate("22", "40");
    wait_key();
    scriptrt::status_to_text(rt_.status, key_text);
    if (scriptrt::text_equal(key_text, "27")) rt_.process.end_program();
    for (const Fold& fold : kFolds) {
      if (scriptrt::text_equal(key_text, fold.from))
        scriptrt::copy_text(fold.to, key_text);
    }
    for (const Entry& entry : kDispatch) {
      if (scriptrt::text_equal_nocase(key_text, entry.key)) {
        scriptrt::copy_text(entry.title, command_title);
        scriptrt::copy_text(entry.move, move_flag);
        return entry.command;
      }
    }
    print(kBeep);
  }
}

}  // namespace filemenu
