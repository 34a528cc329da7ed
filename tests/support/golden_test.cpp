// The golden screen dumps themselves: a missing reference and a changed
// cell fail with the actual dump written beside the reference.
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session.h"

namespace testing_support {
namespace {

Screen blank_screen() {
  Screen screen;
  for (auto& row : screen.rows) row.assign(80, ' ');
  for (auto& row : screen.attrs) row.fill(0x1B);
  return screen;
}

TEST(GoldenDump, MissingReferenceFailsAndAChangedCellNamesItsLine) {
  TempDir folder;
  Screen screen = blank_screen();
  screen.rows[2].replace(25, 5, "Title");

  const ::testing::AssertionResult missing =
      matches_golden(screen, "menu.screen", folder.path());
  EXPECT_FALSE(missing);
  EXPECT_NE(std::string(missing.message()).find("no reference"),
            std::string::npos);
  ASSERT_TRUE(folder.exists("menu.screen.actual"));
  EXPECT_EQ(folder.read("menu.screen.actual"), golden_text(screen));

  // Looked at and taken as the reference, the same screen matches.
  folder.write("menu.screen", folder.read("menu.screen.actual"));
  EXPECT_TRUE(matches_golden(screen, "menu.screen", folder.path()));
  EXPECT_FALSE(folder.exists("menu.screen.actual"));

  // One glyph and one colour changed: their two lines, nothing else.
  screen.rows[2][25] = 't';
  screen.attrs[9][0] = 0x1F;
  const ::testing::AssertionResult changed =
      matches_golden(screen, "menu.screen", folder.path());
  EXPECT_FALSE(changed);
  const std::string message = changed.message();
  EXPECT_NE(message.find(" 3|                         title"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("10|F"), std::string::npos) << message;
  EXPECT_EQ(message.find("line 1\n"), std::string::npos) << message;
  EXPECT_EQ(folder.read("menu.screen.actual"), golden_text(screen));
}

}  // namespace
}  // namespace testing_support
