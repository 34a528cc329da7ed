// The 25-row model on a terminal of 24 rows: which row is left out, and
// what the painter then puts in each of the terminal's rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console/ansi.h"
#include "platform/console/painter.h"
#include "platform/console/screen_view.h"
#include "tests/support/session.h"

namespace console {
namespace {

// A frame from a picture of its rows: '.' a blank row, any other letter a
// row that holds it; the cursor in the row given.
Frame frame_of(const std::string& rows, int cursor_row) {
  auto block = std::make_unique<SharedBlock>();
  Screen screen(*block);
  screen.clear(0x1F);
  for (int row = 0; row < kRows; ++row) {
    if (rows[row] == '.') continue;
    screen.set_cursor(row, 10);
    const std::string text = std::string(1, rows[row]) + std::to_string(row);
    for (const char ch : text) screen.put(static_cast<uint8_t>(ch), 0x1F);
  }
  screen.set_cursor(cursor_row, 0);
  return Frame::of(*block);
}

// What a terminal shows after the paint: the painter's bytes (the common
// ANSI sequences, ASCII text) read by the console's own interpreter.
std::vector<std::string> terminal_rows(const std::string& bytes) {
  auto block = std::make_unique<SharedBlock>();
  Screen screen(*block);
  AnsiInterpreter(screen).feed(reinterpret_cast<const uint8_t*>(bytes.data()),
                               bytes.size());
  std::vector<std::string> rows;
  for (int row = 0; row < kRows; ++row) {
    std::string text;
    for (int col = 0; col < kCols; ++col)
      text += static_cast<char>(screen.at(row, col).ch);
    rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  return rows;
}

std::string model_row(const Frame& frame, int row) {
  std::string text;
  for (int col = 0; col < kCols; ++col)
    text += static_cast<char>(frame.cells[row * kCols + col].ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(ScreenViewTest, TwentyFourRowsLeaveOutABlankRowNeverTheCursors) {
  struct {
    const char* name;
    const char* rows;  // rows 1 to 25
    int cursor;        // zero-based row
    int left_out;      // zero-based row
  } cases[] = {
      {"menu, prompt in row 25", "..TTMMMMMMMMMMMMMMMMMMM.P", 24, 0},
      {"panel, key wait in the field", "..TT.PP.PP..............K", 2, 0},
      {"viewer page", "VVVVVVVVVVVVVVVVVVVVVVV.P", 24, 23},
      {"listing page, row 25 blank", "LLLLLLLLLLLLLLLLLLLLLLLL.", 23, 24},
      {"a blank middle row", "LLLLLLLLLL.LLLLLLLLLLLLLL", 24, 10},
      {"blank first row under the cursor", ".LLLLLLLLLLLLLLLLLLLLLLL.", 0, 24},
      {"full, cursor in row 25", "LLLLLLLLLLLLLLLLLLLLLLLLL", 24, 0},
      {"full, cursor in row 1", "LLLLLLLLLLLLLLLLLLLLLLLLL", 0, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::string(c.rows).size(), static_cast<size_t>(kRows));
    const Frame frame = frame_of(c.rows, c.cursor);
    ScreenView view;
    EXPECT_EQ(view.left_out_for(frame, 25), -1);
    EXPECT_EQ(view.left_out_for(frame, 24), c.left_out);

    // The terminal shows every other row, in order, and its 25th row (it
    // has none) is never written.
    Painter painter;
    painter.leave_out(c.left_out);
    std::string bytes;
    painter.paint(frame, bytes);
    const std::vector<std::string> shown = terminal_rows(bytes);
    for (int row = 0, at = 0; row < kRows; ++row) {
      if (row == c.left_out) continue;
      EXPECT_EQ(shown[at++], model_row(frame, row)) << "row " << row + 1;
    }
    EXPECT_EQ(shown[kRows - 1], "");
    // The terminal's cursor in the cursor's row.
    const int cursor_shown = c.cursor > c.left_out ? c.cursor - 1 : c.cursor;
    EXPECT_TRUE(
        bytes.ends_with("\x1b[" + std::to_string(cursor_shown + 1) + ";1H"))
        << testing::PrintToString(bytes.substr(bytes.size() - 12));
  }
}

TEST(ScreenViewTest, TheRowLeftOutStaysWhileItIsBlank) {
  ScreenView view;
  EXPECT_EQ(view.left_out_for(frame_of("..TTMMMM.................", 12), 24),
            0);
  // The same screen with its prompt written: still row 1.
  EXPECT_EQ(view.left_out_for(frame_of("..TTMMMM................P", 24), 24),
            0);
  // Row 1 written: the lowest blank row goes instead.
  EXPECT_EQ(view.left_out_for(frame_of("H.TTMMMM................P", 24), 24),
            23);
}

// With no blank row, a first or last row just written is seen; the one
// written before it gives way.
TEST(ScreenViewTest, FullScreenShowsTheRowJustWritten) {
  ScreenView view;
  const std::string full(kRows, 'L');
  EXPECT_EQ(view.left_out_for(frame_of(full, 5), 24), 0);
  std::string top = full;
  top[0] = 'N';
  EXPECT_EQ(view.left_out_for(frame_of(top, 5), 24), 24);
  std::string bottom = top;
  bottom[24] = 'N';
  EXPECT_EQ(view.left_out_for(frame_of(bottom, 5), 24), 0);
  // Nothing new: it stays.
  EXPECT_EQ(view.left_out_for(frame_of(bottom, 5), 24), 0);
}

TEST(ScreenViewTest, AChangeOfTheRowLeftOutRepaintsEveryCell) {
  const Frame frame = frame_of("..TTMMMM................P", 24);
  Painter painter;
  std::string bytes;
  painter.paint(frame, bytes);
  bytes.clear();
  painter.paint(frame, bytes);
  EXPECT_EQ(bytes, "");
  painter.leave_out(0);
  painter.paint(frame, bytes);
  EXPECT_EQ(terminal_rows(bytes)[23], model_row(frame, 24));
  bytes.clear();
  painter.leave_out(0);
  painter.paint(frame, bytes);
  EXPECT_EQ(bytes, "");
}

// Which rows the menus' screens use: at every key wait of a tour through
// both programs (menus, panels, prompts, messages, viewer and listing
// pages, the tools' reports) a blank row other than the cursor's is there
// to leave out, or only a row seen before, so 24 rows show all that is new.
TEST(ScreenViewTest, EveryScreenAtAKeyWaitHasABlankRowToSpare) {
  testing_support::Session session;
  std::string text;
  for (int line = 1; line <= 60; ++line)
    text += "line " + std::to_string(line) + "\r\n";
  session.drive('C').write("LONG.TXT", text);
  for (int file = 1; file <= 45; ++file)
    session.drive('C').write("F" + std::to_string(file) + ".TXT", "x");
  session.set("VOSKARI_PRINTER", session.drive('C').path() + "/printer.out");
  // Each tour one command, back at the menu after it; what it must have
  // shown on the way.
  const struct {
    const char* program;
    const char* keys;
    const char* shows;
  } tours[] = {
      {"filemenu", "v{Enter}{Enter}LONG.TXT{Enter}{Enter}xxxx{Esc}",
       "Press Any Key To View The Next Screen"},
      {"filemenu", "{F1}{Enter}{Enter}{Enter}xxxx{Esc}",
       "Press any key to continue"},
      {"filemenu", "v{Enter}{Enter}NONE.TXT{Enter}{Enter}x{Esc}", "Not Found"},
      {"filemenu",
       "c{Enter}{Enter}LONG.TXT{Enter}{Enter}{Enter}COPY.TXT{Enter}{Enter}x"
       "{Esc}",
       "1 File(s) Copied"},
      {"filemenu", "p{Enter}{Enter}F2.TXT{Enter}{Enter}{Esc}", "To Proceed"},
      {"diskmenu", "fan{Enter}n{Esc}", "Format another"},
      {"diskmenu", "sa:{Enter}x{Esc}", "Bytes Available On Drive A:"},
      {"diskmenu", "ca:{Enter}nx{Esc}", "bytes total disk space"},
      {"diskmenu", "ma:\\NEW{Enter}x{Esc}", "Make Directory"},
  };
  for (const auto& tour : tours) {
    SCOPED_TRACE(std::string(tour.program) + " " + tour.keys);
    const testing_support::RunResult r = session.run(tour.program, tour.keys);
    EXPECT_NE(r.first_with(tour.shows), nullptr) << r.output;
    const testing_support::Screen* before = nullptr;
    for (const testing_support::Screen& screen : r.screens) {
      if (screen.reason != "wait") continue;
      int spare = 0;
      for (int row = 1; row <= kRows; ++row)
        if (row != screen.row &&
            screen.text(row).find_first_not_of(' ') == std::string::npos)
          ++spare;
      // A listing that scrolls a page up has no blank row: its first row
      // is a row of the page before (its prompt), seen already.
      bool seen = false;
      for (int row = 1; before != nullptr && row <= kRows; ++row)
        seen = seen || before->text(row) == screen.text(1);
      EXPECT_TRUE(spare > 0 || (seen && screen.row == kRows))
          << screen.picture();
      before = &screen;
    }
  }
}

}  // namespace
}  // namespace console
