// The menu screen, the key loop and the way out.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden.h"
#include "tests/support/session.h"

namespace {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// A colour byte holds the background in its high half and the foreground in its low half: 0x1B is
// background 1, blue, with foreground 11, bright cyan.
constexpr uint8_t kNormal = 0x1B;  // bright cyan on blue
constexpr uint8_t kLetter = 0x1F;  // bright white on blue
constexpr uint8_t kKeyBar = 0x30;  // black on cyan

TEST(FileMenuScreen, EveryItemAtItsPlaceInItsColours) {
  Session session;
  const RunResult result = session.run("filemenu", "{Esc}");
  // Esc alone gives at least two screens, the menu waiting for its key and the exit dump. The
  // assertion ends the test before front() could be called on an empty list.
  ASSERT_GE(result.screens.size(), 2u) << result.output;
  const Screen& menu = result.screens.front();

  // 0xC4 is the horizontal line in the PC's code page 437. The 27 matches the length of the title
  // it underlines, so a longer title needs a longer rule.
  const std::string rule(27, '\xC4');
  struct {
    int row;
    int col;
    std::string text;
    uint8_t first_attr;  // of the first cell
  } items[] = {
      {3, 26, "Voskari File Utilities v1.0", kNormal},
      {4, 26, rule, kNormal},
      {8, 18, "Copy File", kLetter},
      {8, 44, "Rename File", kLetter},
      {10, 18, "Move File", kLetter},
      {10, 44, "View Text File", kLetter},
      {12, 18, "Delete File", kLetter},
      {12, 44, "Print Text File", kLetter},
      // the triangles under the letters
      {9, 18, "\x1E", kLetter},
      {9, 44, "\x1E", kLetter},
      {11, 18, "\x1E", kLetter},
      {11, 44, "\x1E", kLetter},
      {13, 18, "\x1E", kLetter},
      {13, 44, "\x1E", kLetter},
      // key bars and the hint
      {15, 32, "[F1]  Directory", kKeyBar},
      {18, 18, "Press The Highlighted Letter Of The Command", kNormal},
      {20, 33, "[ESC]  To Exit", kKeyBar},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(menu.text(item.row, item.col, static_cast<int>(item.text.size())),
              item.text)
        << menu.picture();
    // Only the first cell is compared here, since a command name changes colour after its letter.
    EXPECT_EQ(menu.attr(item.row, item.col), item.first_attr);
  }
  // the rest of a command name is cyan; the key bars stay black on cyan
  EXPECT_EQ(menu.attr(8, 19), kNormal);
  // Last cells of their texts: "Print Text File" starts at column 44 and has 15 characters, so it
  // ends at 44 + 15 - 1 = 58. Both key bars end at column 46 in the same way.
  EXPECT_EQ(menu.attr(12, 58), kNormal);
  EXPECT_EQ(menu.attr(15, 46), kKeyBar);
  EXPECT_EQ(menu.attr(20, 46), kKeyBar);
  // "Highlighted" in white, the rest of the hint cyan
  EXPECT_EQ(menu.attr(18, 28), kLetter);
  // "Highlighted" fills columns 28 to 38, so column 39 is the first cell back in the normal
  // colour.
  EXPECT_EQ(menu.attr(18, 39), kNormal);
  // everything else is blank on blue
  EXPECT_EQ(menu.text(1), std::string(80, ' '));
  EXPECT_EQ(menu.attr(25, 80), kNormal);
  EXPECT_EQ(menu.text(22), std::string(80, ' '));
  // the cursor waits at row 22, column 40
  EXPECT_EQ(menu.row, 22);
  EXPECT_EQ(menu.col, 40);
}

// The whole menu, every cell and colour, against its golden dump.
TEST(FileMenuScreen, MenuAsItsGoldenDump) {
  Session session;
  const RunResult result = session.run("filemenu", "{Esc}");
  ASSERT_GE(result.screens.size(), 2u) << result.output;
  EXPECT_TRUE(testing_support::matches_golden(result.screens.front(),
                                              "filemenu_menu.screen"));
}

TEST(FileMenuScreen, EscLeavesAClearedWhiteOnBlueScreenAndCodeZero) {
  Session session;
  const RunResult result = session.run("filemenu", "{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen& last = result.last();
  EXPECT_EQ(last.reason, "exit");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(last.text(row), std::string(80, ' ')) << last.picture();
    // 0x17 is white, 7, on blue, 1. Colours are sampled at both edges of each row, while the text
    // is compared across all 80 columns.
    EXPECT_EQ(last.attr(row, 1), 0x17);
    EXPECT_EQ(last.attr(row, 80), 0x17);
  }
  EXPECT_EQ(last.row, 1);
  EXPECT_EQ(last.col, 1);
}

TEST(FileMenuScreen, KeysThatNameNoCommandBeepAndChangeNothing) {
  Session session;
  const RunResult result =
      session.run("filemenu", "{F2}{Up}{Enter}x5{Tab}{Esc}");
  // The menu before any key plus one screen after each of the six keys makes seven, so screens[i]
  // shows the state after key number i.
  ASSERT_GE(result.screens.size(), 7u) << result.output;
  const Screen& first = result.screens.front();
  for (size_t i = 1; i <= 6; ++i) {
    const Screen& after = result.screens[i];
    SCOPED_TRACE(i);
    // The beep count runs on through the session: after the third key it must be three above the
    // first screen's.
    EXPECT_EQ(after.beeps, first.beeps + i);
    EXPECT_EQ(after.rows, first.rows) << after.picture();
    EXPECT_EQ(after.attrs, first.attrs);
    EXPECT_EQ(after.row, 22);
    EXPECT_EQ(after.col, 40);
  }
  EXPECT_EQ(result.exit_code, 0);
}

TEST(FileMenuScreen, EachCommandKeyInEitherCaseOpensItsCommand) {
  struct {
    const char* keys;
    const char* title;
  } cases[] = {
      {"c", "[Copy File]"},       {"C", "[Copy File]"},
      {"m", "[Move File]"},       {"M", "[Move File]"},
      {"r", "[Rename File]"},     {"R", "[Rename File]"},
      {"d", "[Delete File]"},     {"D", "[Delete File]"},
      {"v", "[View Text File]"},  {"V", "[View Text File]"},
      {"p", "[Print Text File]"}, {"P", "[Print Text File]"},
      {"{F1}", "[Directory]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Session session;
    // No Esc follows the key, so the script runs out inside the opened command. That is why the
    // exit code goes unchecked and the last waiting screen is the one examined.
    const RunResult result = session.run("filemenu", c.keys);
    ASSERT_FALSE(result.screens.empty()) << result.output;
    const Screen& panel = result.last_wait();
    const std::string title = c.title;
    EXPECT_EQ(panel.text(5, 55, static_cast<int>(title.size())), title)
        << panel.picture();
    // Column 55 holds the bracket, so this is the title's first letter.
    EXPECT_EQ(panel.attr(5, 56), kKeyBar);
    EXPECT_EQ(panel.beeps, 0u);
  }
}

// A Move ends with the count; the Copy that follows must not delete.
TEST(FileMenuScreen, CopyAfterMoveDoesNotMove) {
  Session session;
  session.drive('A').write("ONE.TXT", "one");
  session.drive('A').write("TWO.TXT", "two");
  session.drive('B').mkdir("M");
  session.drive('B').mkdir("C");
  // After the command letter come six fields: drive A, an empty folder, the name, drive B, the
  // target folder and an empty target name. One more Enter accepts the confirmation bar, and x
  // dismisses the message with the count.
  const std::string move =
      "ma{Enter}{Enter}ONE.TXT{Enter}b{Enter}\\M{Enter}{Enter}{Enter}x";
  const std::string copy =
      "ca{Enter}{Enter}TWO.TXT{Enter}b{Enter}\\C{Enter}{Enter}{Enter}x";
  // Both commands must share one run, because a move setting left over in the program would be
  // lost between two runs.
  const RunResult result = session.run("filemenu", move + copy + "{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output << result.last().picture();
  EXPECT_FALSE(session.drive('A').exists("ONE.TXT"));
  // Names created on a drive are lower case on the host, hence one.txt for ONE.TXT.
  EXPECT_EQ(session.drive('B').read("M/one.txt"), "one");
  // The source still being there is the point of the test: a Copy that still moved would have
  // removed it.
  EXPECT_EQ(session.drive('A').read("TWO.TXT"), "two");
  EXPECT_EQ(session.drive('B').read("C/two.txt"), "two");
}

}  // namespace
