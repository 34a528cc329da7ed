// The entry panels: labels, defaults, normalisation, the confirmation bar
// and the not-found screen.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/golden.h"
#include "tests/support/session.h"

namespace {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

const std::string kNotFoundTail = " Not Found - Any Key to Continue";

TEST(FileMenuPanels, SourceAndTargetLabelsAsStored) {
  Session session;
  const RunResult result = session.run("filemenu", "c");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  const Screen& panel = result.last_wait();
  const std::string drive = "Drive " + std::string(18, '\xCD') + "\x10";
  const std::string dir = "Directory " + std::string(14, '\xCD') + "\x10";
  const std::string name = "Filename.Ext " + std::string(11, '\xCD') + "\x10";
  struct {
    int row;
    int col;
    std::string text;
  } labels[] = {
      {3, 14, drive},     {4, 16, "(Include Colon : )"},
      {6, 14, dir},       {7, 14, "(Include Backslashes \\ )"},
      {9, 14, name},      {5, 55, "[Copy File]"},
      {14, 14, drive},    {15, 16, "(Include Colon : )"},
      {17, 14, dir},      {18, 14, "(Include Backslashes \\ )"},
      {18, 58, " [To] "}, {20, 14, name},
  };
  for (const auto& label : labels) {
    SCOPED_TRACE(label.text);
    EXPECT_EQ(
        panel.text(label.row, label.col, static_cast<int>(label.text.size())),
        label.text)
        << panel.picture();
  }
  EXPECT_EQ(panel.attr(18, 58), 0x30);
  EXPECT_EQ(panel.attr(18, 63), 0x30);
  EXPECT_EQ(panel.attr(18, 64), 0x1B);
  // the default drive is offered at column 40, the cursor on it
  EXPECT_EQ(panel.text(3, 40, 3), "C: ");
  EXPECT_EQ(panel.row, 3);
  EXPECT_EQ(panel.col, 40);
}

// Copy's source and target panels at the first field, against their
// golden dump.
TEST(FileMenuPanels, CopyPanelsAsTheirGoldenDump) {
  Session session;
  const RunResult result = session.run("filemenu", "c");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  EXPECT_TRUE(testing_support::matches_golden(result.last_wait(),
                                              "filemenu_copy_panels.screen"));
}

// Delete of a path that matches nothing names the joined path.
TEST(FileMenuPanels, FieldsAreCompletedAndJoined) {
  struct {
    const char* keys;  // drive, directory and name fields
    const char* path;
  } cases[] = {
      // drive: colon added, blanks dropped, letters raised
      {"a{Enter}{Enter}nofile{Enter}", "A:\\NOFILE"},
      {"  a:  {Enter}{Enter}NOFILE{Enter}", "A:\\NOFILE"},
      {"12{Enter}{Enter}x{Enter}", "12:\\X"},
      // an empty drive is the start-up drive, with its directory
      {"{Enter}{Enter}x{Enter}", "C:\\UTIL\\X"},
      {"{Enter}\\{Enter}x{Enter}", "C:\\X"},
      // directory: a backslash closes it, a second one is kept
      {"a{Enter}\\docs{Enter}x{Enter}", "A:\\DOCS\\X"},
      {"a{Enter}\\docs\\{Enter}x{Enter}", "A:\\DOCS\\\\X"},
      // an empty name is every file
      {"b{Enter}\\none{Enter}{Enter}", "B:\\NONE\\*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Session session;
    session.drive('C').mkdir("UTIL");
    session.start_in(session.drive('C').path() + "/UTIL");
    const RunResult result =
        session.run("filemenu", std::string("d") + c.keys + "{Enter}k{Esc}");
    const std::string message = std::string("File ") + c.path + kNotFoundTail;
    const Screen* screen = result.first_with(message);
    ASSERT_NE(screen, nullptr) << result.last().picture();
    EXPECT_EQ(screen->text(25, 1, static_cast<int>(message.size())), message);
    EXPECT_EQ(result.last().reason, "exit");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(FileMenuPanels, DirectoryWithoutBackslashReturnsToTheMenu) {
  Session session;
  session.drive('A').write("DOCS/X.TXT", "x");
  const RunResult result = session.run("filemenu", "da{Enter}docs{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  const Screen& last = result.last_wait();
  EXPECT_TRUE(last.contains("Voskari File Utilities v1.0")) << last.picture();
  EXPECT_EQ(last.row, 22);
  EXPECT_EQ(last.col, 40);
  EXPECT_TRUE(session.drive('A').exists("DOCS/X.TXT"));
}

// The six Copy fields at the confirmation bar, started on C: in \UTIL.
TEST(FileMenuPanels, CopyFieldsShownAtTheConfirmation) {
  struct Field {
    int row;
    const char* value;
  };
  struct {
    const char* name;
    const char* keys;  // after c, up to the bar
    std::array<Field, 6> fields;
  } cases[] = {
      // the target takes the defaults: C:'s root, the source's name
      {"defaults",
       "{Enter}{Enter}*.txt{Enter}{Enter}{Enter}{Enter}",
       {{{3, "C:"},
         {6, "\\UTIL\\"},
         {9, "*.TXT"},
         {14, "C:"},
         {17, "\\"},
         {20, "*.TXT"}}}},
      // typed entries clear their longer defaults and show completed
      {"typed",
       "  c  {Enter}\\d{Enter}longname.txt{Enter}a{Enter}\\out{Enter}y{Enter}",
       {{{3, "C:"},
         {6, "\\D\\"},
         {9, "LONGNAME.TXT"},
         {14, "A:"},
         {17, "\\OUT\\"},
         {20, "Y"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.drive('C').write("UTIL/A.TXT", "a");
    session.start_in(session.drive('C').path() + "/UTIL");
    const RunResult result = session.run("filemenu", std::string("c") + c.keys);
    ASSERT_FALSE(result.screens.empty()) << result.output;
    const Screen& confirm = result.last_wait();
    for (const Field& field : c.fields) {
      SCOPED_TRACE(field.row);
      const std::string value = field.value;
      EXPECT_EQ(confirm.text(field.row, 40),
                value + std::string(41 - value.size(), ' '))
          << confirm.picture();
    }
    EXPECT_EQ(confirm.text(24, 21, 37),
              "[Enter] To Proceed   [Esc] to Cancel ");
    EXPECT_EQ(confirm.attr(24, 21), 0x30);
  }
}

TEST(FileMenuPanels, TargetDirectoryOnCShowsAnEmptyDefault) {
  Session session;
  const RunResult result =
      session.run("filemenu", "ca{Enter}{Enter}{Enter}c{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  const Screen& field = result.last_wait();
  EXPECT_EQ(field.text(14, 40, 3), "C: ") << field.picture();
  EXPECT_EQ(field.text(17, 40), std::string(41, ' '));
  EXPECT_EQ(field.row, 17);
  EXPECT_EQ(field.col, 40);
}

TEST(FileMenuPanels, OnlyEnterAndEscActAtTheConfirmationBar) {
  Session session;
  session.drive('A').write("KEEP.TXT", "keep");
  // letters, an F-key and Space do nothing; Esc cancels the delete
  const RunResult result =
      session.run("filemenu", "da{Enter}{Enter}KEEP.TXT{Enter}xy {F5}{Esc}");
  ASSERT_GE(result.screens.size(), 2u) << result.output;
  EXPECT_TRUE(result.last_wait().contains("Voskari File Utilities v1.0"))
      << result.last().picture();
  EXPECT_EQ(result.last_wait().beeps, 0u);
  EXPECT_EQ(session.drive('A').read("KEEP.TXT"), "keep");
}

// Entries of 127 characters in each field, and joins too long for a
// search, are refused for their length at row 25, where the not-found
// message would stand; nothing is touched.
TEST(FileMenuPanels, OverlongEntriesAreRefusedForTheirLength) {
  const std::string full(127, 'Q');
  const std::string dir60 = "\\" + std::string(59, 'D');
  const std::string cases[] = {
      full + "{Enter}{Enter}x{Enter}",
      // no room for the backslash a directory gets
      "a{Enter}\\" + std::string(126, 'D') + "{Enter}x{Enter}",
      "a{Enter}{Enter}" + full + "{Enter}",
      // 2 + 61 + 1 = 64 characters: one more than a search holds
      "a{Enter}" + dir60 + "{Enter}x{Enter}",
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys);
    Session session;
    session.drive('A').write("X", "x");
    const RunResult result =
        session.run("filemenu", "d" + keys + "{Enter}k{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const Screen* screen = result.first_with("Entry Too Long");
    ASSERT_NE(screen, nullptr) << result.last().picture();
    EXPECT_EQ(screen->text(25, 1, 52),
              "Entry Too Long - Nothing Done - Any Key to Continue ")
        << screen->picture();
    EXPECT_EQ(result.first_with(" Not Found"), nullptr);
    EXPECT_EQ(session.drive('A').read("X"), "x");
  }
}

// 63 characters is the longest path a search holds; one more is refused.
TEST(FileMenuPanels, PathsUpToTheSearchLimitWork) {
  const std::string host =
      "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/";
  const std::string dir =
      "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
  struct {
    const char* name;
    bool deleted;
  } cases[] = {
      {"XY.TXT", true},    // A: + 55 + 6 = 63
      {"XYZ.TXT", false},  // 64
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.drive('A').write(host + c.name, "x");
    const RunResult result =
        session.run("filemenu", "da{Enter}" + dir + "{Enter}" + c.name +
                                    "{Enter}{Enter}k{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(session.drive('A').exists(host + c.name), !c.deleted)
        << result.last().picture();
    EXPECT_EQ(result.first_with("Entry Too Long") == nullptr, c.deleted);
  }
}

}  // namespace
