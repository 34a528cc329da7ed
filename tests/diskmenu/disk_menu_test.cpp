// The disk menu: its screen, the key dispatch, Esc and the pause that ends
// most commands.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/diskmenu/screen_checks.h"
#include "tests/support/golden.h"
#include "tests/support/session.h"

namespace diskmenu_tests {
namespace {

// A text and the cell it starts in, with row and column counted from 1 as on the screen; array
// indexes are one less.
struct Placed {
  int row;
  int col;
  std::string text;
};

// Every text of the menu as it shows, the triangles included.
const Placed kMenuTexts[] = {
    {3, 26, "Voskari Disk Utilities v1.0"},
    {4, 26, std::string(27, '\xC4')},
    {7, 18, "Format Data Disk"},
    {7, 44, "Free Disk Space"},
    {9, 18, "Check Disk"},
    {9, 44, "Disk Copy"},
    {11, 18, "Make Directory"},
    {11, 44, "Remove Directory"},
    {13, 18, "Rename Volume"},
    {13, 44, "Make SYstem Disk"},
    {17, 18, "Press The Highlighted Letter Of The Command"},
    {19, 33, "[ESC]  To Exit"},
    {8, 18, "\x1e"},
    {8, 54, "\x1e"},
    {10, 18, "\x1e"},
    {10, 44, "\x1e"},
    {12, 18, "\x1e"},
    {12, 44, "\x1e"},
    {14, 25, "\x1e"},
    {14, 50, "\x1e"},
};

// The cells shown in white: the command letters, their markers and the
// word Highlighted.
const Placed kWhiteCells[] = {
    {7, 18, "F"},  {7, 54, "S"},  {9, 18, "C"},  {9, 44, "D"},
    {11, 18, "M"}, {11, 44, "R"}, {13, 25, "V"}, {13, 50, "Y"},
    {8, 18, ""},   {8, 54, ""},   {10, 18, ""},  {10, 44, ""},
    {12, 18, ""},  {12, 44, ""},  {14, 25, ""},  {14, 50, ""},
};

std::array<std::string, 25> expected_menu_rows() {
  std::array<std::string, 25> rows;
  rows.fill(std::string(80, ' '));
  // Each text replaces as many blanks as it has characters, so a row stays 80 wide. The title at
  // row 3, column 26 goes to rows[2] from index 25.
  for (const Placed& p : kMenuTexts)
    rows[p.row - 1].replace(p.col - 1, p.text.size(), p.text);
  return rows;
}

// The menu's colours: bright cyan on blue, white letters and markers, the
// black-on-cyan key bar.
std::array<std::array<uint8_t, 80>, 25> expected_menu_attrs() {
  std::array<std::array<uint8_t, 80>, 25> attrs;
  // The base colour goes first because the later assignments overwrite single cells of it.
  for (auto& row : attrs) row.fill(kCyan);
  // Takes just the position and colours one cell; the letters in the table are not read here.
  for (const Placed& p : kWhiteCells) attrs[p.row - 1][p.col - 1] = kWhite;
  // Highlighted has 11 letters and follows the 10 characters of "Press The " that start at column
  // 18, hence column 28 on row 17.
  for (int col = 28; col < 28 + 11; ++col) attrs[16][col - 1] = kWhite;
  // The bar covers the 14 characters of the exit text on row 19 and nothing beyond them.
  for (int col = 33; col < 33 + 14; ++col) attrs[18][col - 1] = kBar;
  return attrs;
}

// Compares all 25 by 80 cells, so stray text or colour outside the listed items fails as well.
TEST(DiskMenuScreen, EveryItemAtItsPlaceInItsColours) {
  Session session;
  RunResult r = session.run("diskmenu", "{Esc}");
  ASSERT_FALSE(r.screens.empty()) << r.output;
  const Screen& menu = r.screens.front();
  const auto rows = expected_menu_rows();
  const auto attrs = expected_menu_attrs();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(menu.rows[row - 1], rows[row - 1]) << "row " << row << "\n"
                                                 << menu.picture();
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(menu.attr(row, col), attrs[row - 1][col - 1])
          << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(menu.row, 24);
  EXPECT_EQ(menu.col, 40);
  EXPECT_EQ(menu.beeps, 0u);
}

// The whole menu, every cell and colour, against its golden dump.
TEST(DiskMenuScreen, MenuAsItsGoldenDump) {
  Session session;
  const RunResult r = session.run("diskmenu", "{Esc}");
  ASSERT_FALSE(r.screens.empty()) << r.output;
  EXPECT_TRUE(testing_support::matches_golden(r.screens.front(),
                                              "diskmenu_menu.screen"));
}

// Sends seven keys in one run and checks the screen after each, so an effect that a later key
// would hide is still seen.
TEST(DiskMenuScreen, KeysThatNameNoCommandBeepAndChangeNothing) {
  Session session;
  const char* keys[] = {"{F1}", "{Up}", "{Right}", "{Enter}",
                        "5",    "x",    "{Tab}"};
  std::string script;
  for (const char* k : keys) script += k;
  RunResult r = session.run("diskmenu", script + "{Esc}");
  // One screen for the untouched menu and one per key, eight at least; the loop indexes up to 7.
  ASSERT_GE(r.screens.size(), std::size(keys) + 1) << r.output;
  const Screen& first = r.screens.front();
  ASSERT_TRUE(is_menu(first)) << first.picture();
  for (size_t i = 1; i <= std::size(keys); ++i) {
    const Screen& s = r.screens[i];
    // The count adds up over the run: the third key must bring it to 3, so a missing or a double
    // beep shows at the key that caused it.
    EXPECT_EQ(s.beeps, i) << "after " << keys[i - 1];
    EXPECT_EQ(s.rows, first.rows) << "after " << keys[i - 1] << "\n"
                                  << s.picture();
    EXPECT_EQ(s.attrs, first.attrs) << "after " << keys[i - 1];
    EXPECT_EQ(s.row, 24);
    EXPECT_EQ(s.col, 40);
  }
  EXPECT_EQ(r.exit_code, 0);
}

// Each run sends a single letter, so the last wait is the command's first screen.
TEST(DiskMenuScreen, EitherCaseOfALetterOpensItsCommand) {
  struct {
    const char* key;
    int col;
    std::string title;
  } cases[] = {
      {"C", 35, "Check Disk"},
      {"c", 35, "Check Disk"},
      {"D", 34, "Disk Copy"},
      {"d", 34, "Disk Copy"},
      {"F", 32, "Data Disk Format"},
      {"f", 32, "Data Disk Format"},
      {"M", 33, "Make Directory"},
      {"m", 33, "Make Directory"},
      {"R", 31, "Remove Directory"},
      {"r", 31, "Remove Directory"},
      {"S", 32, "Free Disk Space"},
      {"s", 32, "Free Disk Space"},
      {"V", 30, "Rename Volume (Label)"},
      {"v", 30, "Rename Volume (Label)"},
      {"Y", 32, "Make System Disk"},
      {"y", 32, "Make System Disk"},
  };
  for (const auto& c : cases) {
    Session session;
    RunResult r = session.run("diskmenu", c.key);
    ASSERT_FALSE(r.screens.empty()) << c.key << r.output;
    const Screen& s = r.last_wait();
    const size_t len = c.title.size();
    // The menu's own title starts at column 26, left of all these titles; blanks here prove that
    // it was cleared and not just partly covered.
    EXPECT_EQ(s.text(3, 1, c.col - 1), std::string(c.col - 1, ' ')) << c.key;
    EXPECT_EQ(s.text(3, c.col, len + 1), c.title + " ") << c.key;
    EXPECT_EQ(s.text(4, c.col, len + 1), std::string(len, '\xC4') + " ")
        << c.key << "\n"
        << s.picture();
    EXPECT_EQ(s.beeps, 0u) << c.key;
  }
}

TEST(DiskMenuScreen, EscLeavesAClearedWhiteOnBlueScreen) {
  Session session;
  RunResult r = session.run("diskmenu", "{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  ASSERT_FALSE(r.screens.empty());
  // The screen at exit is wanted here, not the last one that waited for a key.
  const Screen& s = r.last();
  EXPECT_EQ(s.reason, "exit");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(s.text(row), std::string(80, ' ')) << s.picture();
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(s.attr(row, col), 0x17) << row << "," << col;
    }
  }
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.col, 1);
}

// Check Disk's entry bar leaves bright white selected, so the repainted
// title and rule take it; every other command leaves bright cyan.
TEST(DiskMenuScreen, TitleColourAfterACommand) {
  // Each key sequence leaves its command without a report, so the run ends at a repainted menu.
  struct {
    const char* keys;
    uint8_t title;
  } cases[] = {
      {"c{Enter}", kWhite},   // Check Disk cancelled at its entry
      {"ca{Enter}", kWhite},  // an entry without a colon
      {"s{Enter}", kCyan},   {"d{Esc}", kCyan},
      {"m{Enter}", kCyan},   {"v{Enter}", kCyan},
  };
  for (const auto& c : cases) {
    Session session;
    RunResult r = session.run("diskmenu", c.keys);
    ASSERT_FALSE(r.screens.empty()) << c.keys << r.output;
    const Screen& s = r.last_wait();
    ASSERT_TRUE(is_menu(s)) << c.keys << "\n" << s.picture();
    EXPECT_EQ(s.attr(3, 26), c.title) << c.keys;
    // The rule is 27 characters long from column 26, so column 52 is its last cell.
    EXPECT_EQ(s.attr(4, 52), c.title) << c.keys;
    // The F and the o of Format keep their usual colours; just the title and its rule depend on
    // the command before.
    EXPECT_EQ(s.attr(7, 18), kWhite) << c.keys;
    EXPECT_EQ(s.attr(7, 19), kCyan) << c.keys;
  }
}

// Free Disk Space on C: serves as the way to a pause, and x is the key that ends it.
TEST(ContinuePause, ShowsOnlyItsPromptAndTakesOneKey) {
  Session session;
  RunResult r = session.run("diskmenu", "sc:{Enter}x");
  const Screen* pause = find_pause(r);
  ASSERT_NE(pause, nullptr) << r.output;
  // The prompt's words end at column 18, and the cursor waits at column 20 after a blank.
  EXPECT_EQ(pause->text(25, 1, 20), " Enter to Continue  ") << pause->picture();
  EXPECT_EQ(pause->row, 25);
  EXPECT_EQ(pause->col, 20);
  // These are pieces of the prompt that DOS's own PAUSE prints. All screens are searched, since it
  // could flash up before the wait.
  for (const Screen& s : r.screens) {
    EXPECT_FALSE(s.contains("Strike")) << s.picture();
    EXPECT_FALSE(s.contains(". . .")) << s.picture();
  }
  EXPECT_EQ(r.output.find("Strike"), std::string::npos) << r.output;
  // The x ended the pause: the menu is back, drawn on the screen, and
  // nothing beeped.
  ASSERT_TRUE(is_menu(r.last_wait())) << r.last_wait().picture();
  // x names no command and would beep at the menu, so a count of 0 shows that the pause consumed
  // it.
  EXPECT_EQ(r.last_wait().beeps, 0u);
}

// An extended key arrives as two bytes, a zero and then its scan code. The pause takes the zero
// and the menu reads the scan code as a letter: Right is 0x4D, which is M, and F10 is 0x44, which
// is D.
TEST(ContinuePause, ScanCodeOfAnExtendedKeyIsTheMenusNextKey) {
  struct {
    const char* key;
    int col;
    std::string title;  // empty: the menu beeps
  } cases[] = {
      {"{Right}", 33, "Make Directory"}, {"{Ins}", 31, "Remove Directory"},
      {"{Del}", 32, "Free Disk Space"},  {"{F9}", 35, "Check Disk"},
      {"{F10}", 34, "Disk Copy"},        {"{F1}", 0, ""},
  };
  for (const auto& c : cases) {
    Session session;
    RunResult r = session.run("diskmenu", std::string("sc:{Enter}") + c.key);
    ASSERT_FALSE(r.screens.empty()) << c.key << r.output;
    const Screen& s = r.last_wait();
    if (c.title.empty()) {
      EXPECT_TRUE(is_menu(s)) << c.key << "\n" << s.picture();
      // F1's scan code is 0x3B, a semicolon, which names no command, so the menu stays and beeps
      // once.
      EXPECT_EQ(s.beeps, 1u) << c.key;
    } else {
      EXPECT_EQ(s.text(3, c.col, c.title.size()), c.title) << c.key << "\n"
                                                           << s.picture();
    }
  }
}

}  // namespace
}  // namespace diskmenu_tests
