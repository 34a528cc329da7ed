// The Directory command: DIR through the interpreter, then a key.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/session.h"

namespace {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// The prompt of filemenu itself. The interpreter's "Press any key to continue" differs in its
// capitals, so the tests can tell which of the two is waiting.
const std::string kContinue = "Any Key to Continue";

TEST(FileMenuDirectory, DefaultsListTheStartDirectoryThenWaitForAKey) {
  Session session;
  session.drive('C').write("UTIL/TOOL.COM", "tool");
  session.drive('C').write("ROOT.TXT", "root");
  // ROOT.TXT lies outside the start directory, so its absence from the listing shows that UTIL was
  // listed and not the root.
  session.start_in(session.drive('C').path() + "/UTIL");
  const RunResult result =
      session.run("filemenu", "{F1}{Enter}{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* listing = result.first_with(kContinue);
  ASSERT_NE(listing, nullptr) << result.last().picture();
  EXPECT_EQ(listing->text(25, 1, static_cast<int>(kContinue.size())), kContinue)
      << listing->picture();
  // the panel offered *.* and the listing is that of C:\UTIL
  ASSERT_NE(result.first_with("[Directory]"), nullptr);
  EXPECT_TRUE(listing->contains("TOOL")) << listing->picture();
  EXPECT_FALSE(listing->contains("ROOT"));
}

// The three {Enter} accept the fields, the two blanks release the interpreter's two stops, and k
// is left for filemenu's prompt. Another number of stops would put the keys out of step.
TEST(FileMenuDirectory, AFolderOfSixtyFilesPausesAndGoesOnOnAKey) {
  Session session;
  for (int i = 0; i < 60; ++i)
    session.drive('C').write("MANY/F" + std::to_string(100 + i) + ".TXT", "x");
  session.start_in(session.drive('C').path() + "/MANY");
  const RunResult result =
      session.run("filemenu", "{F1}{Enter}{Enter}{Enter}  k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The listing stops twice with the interpreter's prompt, then the rest
  // follows and filemenu's own prompt comes last.
  const Screen* paused = result.first_with("Press any key to continue . . .");
  ASSERT_NE(paused, nullptr) << result.last().picture();
  EXPECT_FALSE(paused->contains(kContinue)) << paused->picture();
  const Screen* done = result.first_with(kContinue);
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_EQ(done->text(25, 1, kContinue.size()), kContinue) << done->picture();
  // Numbering from 100 makes F159 the last of the sixty names. DIR pads the name to eight columns
  // before the extension, hence the five blanks.
  EXPECT_TRUE(done->contains("F159     TXT")) << done->picture();
  EXPECT_TRUE(done->contains(" File(s) ")) << done->picture();
}

TEST(FileMenuDirectory, FileNameFieldOffersEveryFile) {
  Session session;
  const RunResult result = session.run("filemenu", "{F1}a{Enter}{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  // The keys run out at the name field, so the last wait shows it as offered, with the cursor on
  // its first column.
  const Screen& field = result.last_wait();
  EXPECT_EQ(field.text(9, 40, 4), "*.* ") << field.picture();
  EXPECT_EQ(field.row, 9);
  EXPECT_EQ(field.col, 40);
}

TEST(FileMenuDirectory, DirectoryWithoutBackslashRunsNothing) {
  Session session;
  // The folder exists, so only the missing backslash can be the reason that no listing appears and
  // the main screen returns.
  session.drive('A').write("DOCS/X.TXT", "x");
  const RunResult result = session.run("filemenu", "{F1}a{Enter}docs{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  EXPECT_EQ(result.first_with(kContinue), nullptr);
  EXPECT_TRUE(result.last_wait().contains("Voskari File Utilities v1.0"))
      << result.last().picture();
}

}  // namespace
