/*
 * Pins down how the cell model moves its cursor, wraps, scrolls and fills with attributes, with no
 * terminal involved. The tests write through two routes: put and put_run store each byte as a
 * glyph, while teletype acts on bell, backspace, tab, line feed and carriage return first. They
 * then read cells and cursor back from the screen. Rows and columns are zero-based, so the last
 * cell is 24, 79.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/console/console.h"

namespace console {
namespace {

class ScreenTest : public ::testing::Test {
 protected:
  // Returns all 80 columns, trailing blanks included, so a comparison with a whole row has to be
  // padded to full width.
  std::string row_text(int row) const {
    std::string s;
    for (int c = 0; c < kCols; ++c)
      s += static_cast<char>(screen.at(row, c).ch);
    return s;
  }
  void type(const std::string& bytes, uint8_t attr = 0x07) {
    for (char ch : bytes) screen.teletype(static_cast<uint8_t>(ch), attr);
  }

  // Has to stay declared above screen, which is built from it: members are constructed in order of
  // declaration and destroyed in reverse.
  std::unique_ptr<SharedBlock> block = std::make_unique<SharedBlock>();
  Screen screen{*block};
};

// The wrap happens with the write itself; the cursor does not linger past column 79 until the next
// byte.
TEST_F(ScreenTest, PutAtColumn80MovesToTheNextRowAtOnce) {
  screen.set_cursor(3, 79);
  screen.put('x', 0x1E);
  EXPECT_EQ(screen.at(3, 79).ch, 'x');
  EXPECT_EQ(screen.at(3, 79).attr, 0x1E);
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.col(), 0);
}

TEST_F(ScreenTest, PutInTheLastCellScrollsInItsAttribute) {
  screen.set_cursor(0, 0);
  screen.put('t', 0x07);  // top row, to be scrolled away
  screen.set_cursor(24, 0);
  screen.put('b', 0x07);
  screen.set_cursor(24, 79);
  // Filling cell 24, 79 scrolls at once, so the z is found in row 23 and the new last row takes
  // the attribute 0x4F of this write.
  screen.put('z', 0x4F);
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 0);
  EXPECT_EQ(screen.at(0, 0).ch, ' ');  // the old top row is gone
  EXPECT_EQ(screen.at(23, 0).ch, 'b');
  EXPECT_EQ(screen.at(23, 79).ch, 'z');
  EXPECT_EQ(screen.at(24, 0).ch, ' ');
  EXPECT_EQ(screen.at(24, 40).attr, 0x4F);
}

// A run goes where as many puts would: across column 80 and, from the
// last row, scrolling in its attribute.
TEST_F(ScreenTest, ARunWrapsAndScrollsAsItsPutsWould) {
  // The 190 bytes start at row 23, column 70: 10 r end that row, 80 r fill row 24 and scroll, 10 r
  // and 70 s fill it again and scroll, and 20 s remain. Two scrolls lift the first piece to row 21
  // and leave the cursor at column 20.
  const std::string run = std::string(100, 'r') + std::string(90, 's');
  screen.set_cursor(0, 0);
  screen.put('t', 0x07);  // scrolled away
  screen.set_cursor(23, 70);
  screen.put_run(reinterpret_cast<const uint8_t*>(run.data()), run.size(),
                 0x1E);
  EXPECT_EQ(row_text(21).substr(70), std::string(10, 'r'));
  EXPECT_EQ(row_text(22), std::string(80, 'r'));
  EXPECT_EQ(row_text(23), std::string(10, 'r') + std::string(70, 's'));
  EXPECT_EQ(row_text(24), std::string(20, 's') + std::string(60, ' '));
  EXPECT_EQ(screen.at(0, 0).ch, ' ');
  EXPECT_EQ(screen.at(24, 50).attr, 0x1E);
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 20);
}

TEST_F(ScreenTest, TeletypeControlBytes) {
  struct {
    const char* name;
    int row, col;
    std::string bytes;
    int want_row, want_col;
  } cases[] = {
      // Bell moves nothing and shows nothing.
      {"bell", 2, 5, "\a", 2, 5},
      // Backspace goes left but not past column 1.
      {"backspace", 2, 5, "\b", 2, 4},
      {"backspace at column 1", 2, 0, "\b", 2, 0},
      // Tab to the next multiple of 8.
      {"tab from 0", 2, 0, "\t", 2, 8},
      {"tab from 8", 2, 8, "\t", 2, 16},
      {"tab from 77 wraps", 2, 77, "\t", 3, 0},
      // Line feed keeps the column; carriage return keeps the row.
      {"line feed", 2, 5, "\n", 3, 5},
      {"carriage return", 2, 5, "\r", 2, 0},
      {"line feed then return", 2, 5, std::string("\n\r"), 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a blank screen, so the check of the row below proves that the control
    // byte left no glyph of its own.
    screen.clear(0x07);
    screen.set_cursor(c.row, c.col);
    type(c.bytes);
    EXPECT_EQ(screen.row(), c.want_row);
    EXPECT_EQ(screen.col(), c.want_col);
    EXPECT_EQ(row_text(c.row), std::string(kCols, ' '));
  }
}

TEST_F(ScreenTest, BellCountsABeep) {
  type("\a\a");
  EXPECT_EQ(screen.beeps(), 2u);
}

TEST_F(ScreenTest, TabFillsWithBlanksInTheAttribute) {
  screen.clear(0x07);
  // The letters take columns 0 and 1, the tab writes blanks in columns 2 to 7, and c lands in
  // column 8. Column 5 therefore carries 0x1F, not the 0x07 of the clear.
  type("ab\tc", 0x1F);
  EXPECT_EQ(row_text(0).substr(0, 10), "ab      c ");
  EXPECT_EQ(screen.at(0, 5).attr, 0x1F);
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrolls) {
  screen.set_cursor(0, 0);
  type("top");
  screen.set_cursor(24, 3);
  // The text fills columns 3 to 5 and the line feed keeps column 6 while the screen scrolls; the
  // fresh last row takes the attribute passed with the line feed.
  type("end\n", 0x17);
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.col(), 6);
  EXPECT_EQ(row_text(23).substr(3, 3), "end");
  EXPECT_EQ(row_text(0).substr(0, 3), "   ");
  EXPECT_EQ(screen.at(24, 0).attr, 0x17);
}

TEST_F(ScreenTest, ByteZeroAndOtherControlsAreGlyphCells) {
  // The length is given because the string would otherwise end at its leading zero byte.
  type(std::string("\0\x10\x1e", 3));
  EXPECT_EQ(screen.col(), 3);
  EXPECT_EQ(screen.at(0, 0).ch, 0);
  EXPECT_EQ(screen.at(0, 1).ch, 0x10);
  EXPECT_EQ(screen.at(0, 2).ch, 0x1E);
}

TEST_F(ScreenTest, ClearFillsTheAttributeAndHomes) {
  type("hello");
  screen.set_cursor(10, 10);
  screen.clear(0x1B);
  EXPECT_EQ(screen.row(), 0);
  EXPECT_EQ(screen.col(), 0);
  for (int r : {0, 12, 24}) {
    EXPECT_EQ(row_text(r), std::string(kCols, ' '));
    EXPECT_EQ(screen.at(r, 79).attr, 0x1B);
  }
}

TEST_F(ScreenTest, ClearToEndOfLineKeepsWhatIsLeftOfTheCursor) {
  screen.set_cursor(5, 0);
  type("abcdefgh", 0x07);
  screen.set_cursor(5, 3);
  screen.clear_to_end_of_line(0x30);
  EXPECT_EQ(row_text(5).substr(0, 8), "abc     ");
  EXPECT_EQ(screen.at(5, 2).attr, 0x07);
  EXPECT_EQ(screen.at(5, 3).attr, 0x30);
  EXPECT_EQ(screen.at(5, 79).attr, 0x30);
  // The next row keeps its colour, so the erase stops at column 79; the cursor does not move
  // either.
  EXPECT_EQ(screen.at(6, 0).attr, 0x07);
  EXPECT_EQ(screen.col(), 3);
}

TEST_F(ScreenTest, SetCursorIsClamped) {
  struct {
    int row, col, want_row, want_col;
  } cases[] = {{-1, -5, 0, 0}, {30, 100, 24, 79}, {12, 40, 12, 40}};
  for (const auto& c : cases) {
    screen.set_cursor(c.row, c.col);
    EXPECT_EQ(screen.row(), c.want_row);
    EXPECT_EQ(screen.col(), c.want_col);
  }
}

}  // namespace
}  // namespace console
