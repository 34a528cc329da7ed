// The command interpreter run headless on temporary drives: DIR and its
// switches, batch files, programs along PATH, and the screen and keys it
// shares with its parent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tools/command/interpreter.h"

namespace {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// Sets a host file's modification time in local time.
void stamp(const std::string& path, int year, int month, int day, int hour,
           int minute) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_isdst = -1;
  const utimbuf times{std::mktime(&when), std::mktime(&when)};
  utime(path.c_str(), &times);
}

// The 1-based row whose text starts with the prefix, or 0.
int row_starting(const Screen& screen, const std::string& prefix) {
  for (int row = 1; row <= 25; ++row)
    if (screen.text(row).rfind(prefix, 0) == 0) return row;
  return 0;
}

// The screens dumped at key waits, in order.
std::vector<const Screen*> key_waits(const RunResult& result) {
  std::vector<const Screen*> waits;
  for (const Screen& s : result.screens)
    if (s.reason == "wait") waits.push_back(&s);
  return waits;
}

class Interpreter : public ::testing::Test {
 protected:
  RunResult command(const std::vector<std::string>& line,
                    const std::string& keys = "") {
    std::vector<std::string> args{"/C"};
    args.insert(args.end(), line.begin(), line.end());
    RunResult result = session.run("command.com", keys, args);
    EXPECT_FALSE(result.screens.empty()) << result.output;
    return result;
  }
  // A host program on C: made of a shell script body.
  void program(const std::string& file, const std::string& body) {
    const std::string path =
        session.drive('C').write(file, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }

  Session session;
};

TEST_F(Interpreter, DirListsAFolderInTheClassicLayout) {
  auto& c = session.drive('C');
  stamp(c.write("util/readme.txt", "hello"), 2024, 1, 15, 14, 5);
  stamp(c.write("util/big.dat", std::string(12345, 'x')), 1999, 12, 31, 0, 30);
  stamp(c.mkdir("util/sub"), 2023, 7, 4, 12, 0);

  const RunResult result = command({"DIR", "C:\\UTIL"});
  ASSERT_FALSE(result.screens.empty());
  const Screen& s = result.last();
  EXPECT_EQ(result.exit_code, 0) << s.picture();
  EXPECT_EQ(s.text(1),
            " Volume in drive C has no label" + std::string(49, ' '));
  EXPECT_EQ(s.text(2, 1, 22), " Directory of  C:\\UTIL");
  EXPECT_EQ(s.text(3), std::string(80, ' '));
  struct {
    const char* line;
  } entries[] = {
      {"README   TXT         5  01-15-24   2:05p"},
      {"BIG      DAT     12345  12-31-99  12:30a"},
      {"SUB          <DIR>      07-04-23  12:00p"},
  };
  for (const auto& entry : entries)
    EXPECT_NE(row_starting(s, entry.line), 0) << entry.line << "\n"
                                              << s.picture();
  // The count covers every entry shown, "." and ".." included if listed.
  int count_row = 0;
  for (int row = 25; row >= 1 && count_row == 0; --row)
    if (s.text(row).find("File(s)") != std::string::npos) count_row = row;
  ASSERT_GT(count_row, 3) << s.picture();
  const int shown = count_row - 4;
  // The count with the bytes of the files shown, then the bytes free, the
  // two figures right-aligned in one column.
  EXPECT_EQ(s.text(count_row, 1, 34),
            "        " + std::to_string(shown) + " File(s)      12350 bytes")
      << s.picture();
  EXPECT_EQ(s.text(count_row + 1, 1, 8), std::string(8, ' ')) << s.picture();
  EXPECT_TRUE(
      std::isdigit(static_cast<unsigned char>(s.text(count_row + 1, 28, 1)[0])))
      << s.picture();
  EXPECT_EQ(s.text(count_row + 1, 29, 11), " bytes free") << s.picture();
}

TEST_F(Interpreter, DirPathForms) {
  auto& c = session.drive('C');
  c.write("docs/a.txt", "a");
  c.write("docs/b.doc", "b");
  c.write("docs/readme", "r");
  c.write("docs/.hidden", "h");
  struct {
    std::vector<std::string> line;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  } cases[] = {
      {{"DIR", "C:\\DOCS\\*.TXT"}, {"A        TXT"}, {"B        DOC"}},
      {{"dir", "c:\\docs\\"}, {"A        TXT", "B        DOC"}, {"HIDDEN"}},
      // A name without an extension stands for all of its extensions.
      {{"DIR", "\\DOCS\\B"}, {"B        DOC"}, {"A        TXT"}},
      {{"DIR", "DOCS\\..\\DOCS\\README"}, {"README      "}, {"A        TXT"}},
  };
  for (const auto& one : cases) {
    const RunResult result = command(one.line);
    ASSERT_FALSE(result.screens.empty());
    const Screen& s = result.last();
    for (const char* text : one.shown)
      EXPECT_NE(row_starting(s, text), 0) << text << "\n" << s.picture();
    for (const char* text : one.hidden)
      EXPECT_FALSE(s.contains(text)) << text << "\n" << s.picture();
    EXPECT_TRUE(s.contains("Directory of  C:\\DOCS")) << s.picture();
  }
}

// Rows of a screen that hold the text.
int rows_with(const Screen& screen, const std::string& text) {
  int count = 0;
  for (int row = 1; row <= 25; ++row)
    if (screen.text(row).find(text) != std::string::npos) ++count;
  return count;
}

TEST_F(Interpreter, DirPausesAfterEachScreenful) {
  for (int i = 0; i < 60; ++i)
    session.drive('C').write("f" + std::to_string(100 + i) + ".txt", "x");
  const RunResult result = command({"DIR", "/P"}, "  ");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::vector<const Screen*> waits = key_waits(result);
  // 3 heading lines, 60 entries and the count line: two pauses.
  ASSERT_EQ(waits.size(), 2u);
  for (const Screen* s : waits) {
    EXPECT_EQ(s->text(s->row, 1, 31), "Press any key to continue . . .")
        << s->picture();
  }
  // The first page: the heading and 20 entries, the prompt below them.
  EXPECT_EQ(waits[0]->row, 24);
  EXPECT_EQ(rows_with(*waits[0], "     TXT"), 20) << waits[0]->picture();
  EXPECT_TRUE(result.last().contains("       60 File(s)"))
      << result.last().picture();
}

TEST_F(Interpreter, DirPausesOnlyWhenMoreFollows) {
  // 3 heading lines, 18 entries and the two count lines fill one page
  // exactly: nothing is left to wait for.
  for (int i = 0; i < 18; ++i)
    session.drive('C').write("f" + std::to_string(100 + i) + ".txt", "x");
  const RunResult result = command({"DIR", "/P"});
  EXPECT_EQ(result.exit_code, 0) << result.last().picture();
  EXPECT_TRUE(key_waits(result).empty()) << result.last().picture();
  EXPECT_TRUE(result.last().contains(" bytes free")) << result.last().picture();
}

TEST_F(Interpreter, DirWideShowsFiveNamesToALine) {
  for (int i = 1; i <= 6; ++i)
    session.drive('C').write("a" + std::to_string(i) + ".txt", "x");
  const RunResult result = command({"DIR/W"});
  ASSERT_FALSE(result.screens.empty());
  const Screen& s = result.last();
  EXPECT_EQ(rows_with(s, "TXT"), 2) << s.picture();
  const int first = row_starting(s, "A");
  ASSERT_NE(first, 0);
  EXPECT_EQ(s.text(first, 1, 15).substr(2), "       TXT   ") << s.picture();
  EXPECT_EQ(s.text(first).find('-'), std::string::npos) << s.picture();
  EXPECT_TRUE(s.contains("        6 File(s)"));
}

TEST_F(Interpreter, WhatCannotBeRunIsSaid) {
  session.drive('C').write("docs/a.txt", "a");
  struct {
    std::vector<std::string> line;
    const char* message;
  } cases[] = {
      {{"DIR", "C:\\DOCS\\*.XYZ"}, "File not found"},
      {{"DIR", "C:\\NOWHERE\\"}, "File not found"},
      {{"DIR", "Q:"}, "Invalid drive specification"},
      {{"DIR", "/X"}, "Invalid switch - /X"},
      {{"NOSUCH"}, "Bad command or file name"},
      {{"A.TXT"}, "Bad command or file name"},
  };
  for (const auto& one : cases) {
    const RunResult result = command(one.line);
    ASSERT_FALSE(result.screens.empty());
    EXPECT_TRUE(result.last().contains(one.message)) << one.message << "\n"
                                                     << result.last().picture();
    EXPECT_EQ(result.exit_code, 1) << one.message;
  }
}

TEST_F(Interpreter, ShellCharactersAreOnlyPartsOfANameNotFound) {
  const std::string marker = session.drive('C').path() + "/pwned";
  const std::vector<std::vector<std::string>> lines = {
      {"x;touch", marker},
      {"x|touch", marker},
      {"x&&touch", marker},
      {"$(touch", marker + ")"},
      {"`touch", marker + "`"},
      {"'x'"},
      {"\"x\""},
  };
  for (const auto& line : lines) {
    const RunResult result = command(line);
    ASSERT_FALSE(result.screens.empty());
    EXPECT_TRUE(result.last().contains("Bad command or file name")) << line[0];
    EXPECT_FALSE(session.drive('C').exists("pwned")) << line[0];
  }
}

TEST_F(Interpreter, ProgramsAlongPathGiveTheirExitCode) {
  program("bin/tool.com", "echo \"$VOSKARI_TAIL\" > " +
                              session.drive('C').path() +
                              "/tail.log\nexit 3\n");
  session.set("VOSKARI_PATH", "C:\\BIN");
  const RunResult result = command({"TOOL", "A:", "/F"});
  EXPECT_EQ(result.exit_code, 3);
  const std::string hex = session.drive('C').read("tail.log");
  // Length 6: " A: /F", the text after the name, then the CR.
  EXPECT_EQ(hex.substr(0, 16), "0620413A202F460D") << hex;
}

TEST_F(Interpreter, BatchFileRunsItsLines) {
  auto& c = session.drive('C');
  c.write("test.bat",
          "@ECHO OFF\r\nREM not shown\r\nECHO Hello from batch\r\n"
          "PAUSE\r\nECHO after pause\r\n");
  c.write("loud.bat", "ECHO shown twice\r\n");
  RunResult result = command({"TEST"}, "x");
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_EQ(result.screens.size(), 2u) << result.output;
  const Screen& paused = result.screens[0];
  EXPECT_EQ(paused.reason, "wait");
  EXPECT_EQ(paused.text(1, 1, 16), "Hello from batch") << paused.picture();
  EXPECT_EQ(paused.text(2, 1, 31), "Press any key to continue . . .");
  EXPECT_FALSE(paused.contains("REM"));
  EXPECT_FALSE(paused.contains("ECHO"));
  EXPECT_EQ(result.last().text(3, 1, 11), "after pause");

  // With echo on, each line is shown after the prompt before it runs.
  result = command({"LOUD.BAT"});
  EXPECT_EQ(result.last().text(1, 1, 20), "C:\\>ECHO shown twice")
      << result.last().picture();
  EXPECT_EQ(result.last().text(2, 1, 11), "shown twice");
}

TEST_F(Interpreter, ChildDrawsOnTheParentsScreenAndSharesTheKeys) {
  auto& c = session.drive('C');
  c.write("outer.bat",
          "@ECHO OFF\r\nECHO outer first\r\nCOMMAND /C INNER\r\n"
          "ECHO outer again\r\nPAUSE\r\n");
  c.write("inner.bat", "@ECHO OFF\r\nECHO inner\r\nPAUSE\r\n");

  const RunResult both = command({"OUTER"}, "ab");
  EXPECT_EQ(both.exit_code, 0) << both.output;
  const std::vector<const Screen*> waits = key_waits(both);
  ASSERT_EQ(waits.size(), 2u) << both.output;
  // The child's output starts where the parent's cursor stood ...
  EXPECT_EQ(waits[0]->text(1, 1, 11), "outer first") << waits[0]->picture();
  EXPECT_EQ(waits[0]->text(2, 1, 5), "inner");
  // ... and the parent finds it when it resumes.
  EXPECT_EQ(waits[1]->text(2, 1, 5), "inner") << waits[1]->picture();
  EXPECT_EQ(waits[1]->text(4, 1, 11), "outer again");

  // The child took the one key; the parent has none left and is ended
  // as by Ctrl-C at its own pause.
  const RunResult one = command({"OUTER"}, "a");
  EXPECT_NE(one.exit_code, 0);
  EXPECT_TRUE(one.last().contains("outer again")) << one.last().picture();
}

// A batch file that starts itself before anything else would do so for
// ever: it is ended with a word instead.
TEST_F(Interpreter, BatchFileThatOnlyStartsItselfIsEnded) {
  session.drive('C').write("loop.bat", "@LOOP\r\n");
  const RunResult result = command({"LOOP"});
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_EQ(result.last().text(1, 1, command::kOnlyRestarts.size()),
            command::kOnlyRestarts)
      << result.last().picture();
}

// Ctrl-C is looked for before every batch line, even in a job that prints
// nothing, and the user chooses whether the job ends.
TEST_F(Interpreter, CtrlCBetweenBatchLinesAsksToTerminate) {
  auto& c = session.drive('C');
  c.write("spin.bat", "@ECHO OFF\r\nSPIN\r\n");  // silent, for ever
  c.write("two.bat", "@ECHO OFF\r\nECHO one\r\nECHO two\r\n");
  const RunResult ended = command({"SPIN"}, "{Ctrl-C}y");
  EXPECT_EQ(ended.exit_code, 0) << ended.output;
  EXPECT_EQ(ended.last().text(1, 1, 2), "^C") << ended.last().picture();
  EXPECT_EQ(ended.last().text(2, 1, 28), "Terminate batch job (Y/N)? Y");

  const RunResult kept = command({"TWO"}, "{Ctrl-C}n");
  EXPECT_EQ(kept.exit_code, 0) << kept.output;
  EXPECT_EQ(kept.last().text(2, 1, 28), "Terminate batch job (Y/N)? N")
      << kept.last().picture();
  EXPECT_EQ(kept.last().text(3, 1, 3), "one");
  EXPECT_EQ(kept.last().text(4, 1, 3), "two");
}

// Without /C the prompt comes after the banner; input that ends there
// ends the interpreter as EXIT would.
TEST_F(Interpreter, WithoutSlashCTheBannerAndThePromptAreShown) {
  const RunResult result = session.run("command.com", "", {});
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_FALSE(result.screens.empty());
  EXPECT_TRUE(result.last().contains("Command Interpreter"))
      << result.last().picture();
  EXPECT_TRUE(result.last().contains("C:\\>")) << result.last().picture();
}

}  // namespace
