// View Text File and Print Text File.
#include <string>
#include <vector>

#include "filemenu/file_menu.h"
#include "platform/dos/printer.h"
#include "platform/machine.h"

namespace filemenu {

namespace {

constexpr uint8_t kFormFeed = 12;
constexpr size_t kLineWidth = 79;  // a full 80th column would move the cursor

// A host text as plain ASCII for a screen line: what could act as a
// control, an escape or a glyph of another character set shows as "?".
std::string shown(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool plain = c >= ' ' && c <= '~' && c != '\\';
    line.push_back(plain ? c : '?');
  }
  return line;
}

// A text cut to a width; a long one keeps its end (a file's name) when
// keep_end, else its start.
std::string fitted(const std::string& text, size_t width = kLineWidth,
                   bool keep_end = false) {
  if (text.size() <= width) return text;
  const size_t room = width - 3;
  if (keep_end) return "..." + text.substr(text.size() - room);
  return text.substr(0, room) + "...";
}

}  // namespace

Flow FileMenu::cmd_view() {
  clear_screen();
  draw_source_panel();
  return in_turn({&FileMenu::ask_source, &FileMenu::confirm_or_cancel,
                  &FileMenu::clear_for_view, &FileMenu::join_source_path,
                  &FileMenu::view_file});
}

Flow FileMenu::clear_for_view() {
  clear_screen();
  scriptrt::copy_text("1", view_row);
  return Flow::Proceed;
}

Flow FileMenu::view_file() {
  static_cast<void>(list_matches(source_path));
  const std::vector<std::string> too_long = rt_.files.take_too_long();
  rt_.files.read_line(source_path, view_line);
  for (;;) {
    rt_.console.locate(view_row, "1");
    // Raw ESC bytes here and below, as the stored texts have them; on the
    // DOS output path they are the bytes a decimal \\27 gives.
    print("\x1b[37m");
    print(view_line);
    line_break();
    rt_.files.read_line("", view_line);
    scriptrt::add_number(view_row, "1");
    if (scriptrt::text_equal(view_row, "24")) {
      view_page_prompt();
      continue;
    }
    rt_.files.status_from_eof();
    // The last piece of a file comes with the end; it is shown too.
    if (status_is(0) || !scriptrt::text_equal(view_line, "")) continue;
    break;
  }

  line_break();
  report_too_long(too_long);
  print_at("25", "1",
           "\x1b[36mAny Key to Continue"
           "\\\\0");
  wait_key();
  return Flow::ShowMenu;
}

// The prompt after a full page; the viewer's loop then goes on showing
// the line it holds at the top of a cleared screen.
void FileMenu::view_page_prompt() {
  line_break();
  print("Press Any Key To View The Next Screen\\\\0");
  print("\x1b[36m");
  wait_key();
  clear_screen();
  scriptrt::copy_text("1", view_row);
}

Flow FileMenu::cmd_print() {
  clear_screen();
  draw_source_panel();
  return in_turn({&FileMenu::ask_source, &FileMenu::confirm_or_cancel,
                  &FileMenu::join_source_path, &FileMenu::print_file});
}

Flow FileMenu::print_file() {
  clear_screen();
  rt_.console.locate("25", "1");
  print("Printing ");
  print(source_path);
  print(" - \\\\27[37;5mPlease Wait\\\\0\\\\27[0m\\\\27[44;36;1m");

  dos::Dos& dos = rt_.machine.dos();
  std::vector<std::string> too_long;
  if (!print_matches_to_printer(too_long)) return report_printer_not_ready();
  dos.printer_out(kFormFeed);
  const auto failure = dos.printer().end_job();
  if (failure) return report_print_failure(*failure);
  if (!too_long.empty()) clear_screen();
  return report_too_long_and_wait(too_long);
}

// Standard output goes to the printer for the copies, and only when every
// step of the redirection worked; false when it did not. The matches too
// long for a path go into too_long.
bool FileMenu::print_matches_to_printer(std::vector<std::string>& too_long) {
  const scriptrt::OutputRedirection to_printer(rt_.machine.dos(), "prn");
  if (!to_printer) return false;
  rt_.console.save_output_mode();
  rt_.console.use_dos_output();
  for (bool found = rt_.files.find_first(source_path); found;
       found = rt_.files.find_next())
    static_cast<void>(rt_.files.copy_file(scriptrt::kCopyAlways,
                                          rt_.files.found_path(), "CON"));
  too_long = rt_.files.take_too_long();
  rt_.console.restore_output_mode();
  return true;
}

// Above the printer message, bottom line up: where the job is kept, what
// the printer command said, what went wrong.
Flow FileMenu::report_print_failure(const dos::JobFailure& failure) {
  const std::string kept = "Print job kept in ";
  std::vector<std::string> lines = {kept + fitted(shown(failure.job),
                                                  kLineWidth - kept.size(),
                                                  /*keep_end=*/true)};
  if (!failure.messages.empty())
    lines.push_back(fitted(shown(failure.messages)));
  lines.push_back(fitted(shown(failure.reason)));
  int row = 24;
  for (const std::string& line : lines) {
    print_at(std::to_string(row--).c_str(), "1", line.c_str());
  }
  return report_printer_not_ready();
}

Flow FileMenu::report_printer_not_ready() {
  print_at("25", "1", scriptrt::kClearToEnd);
  print("Printer Not Ready - Any Key to Continue");
  wait_key();
  return Flow::ShowMenu;
}

}  // namespace filemenu
