// The interpreter's own commands from a shell and in batch files: their
// main paths, their refusals in DOS's words and the error level each
// leaves, the questions they ask, and the same results as the menus'
// Copy and Delete on the same tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/shown.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Session;
using tools_tests::shown;

// C:\SRC with two texts and a document, and an empty C:\DST.
void fill(Session& session) {
  // The refusals and wildcard results in the tests depend on this tree: *.TXT matches two files,
  // the whole folder three, and C:\DST is empty.
  auto& c = session.drive('C');
  c.write("SRC/A.TXT", "alpha");
  c.write("SRC/B.TXT", "bravo");
  c.write("SRC/C.DOC", "charlie");
  c.mkdir("DST");
}

// Compares without regard to case. The casts matter because toupper is undefined for negative
// values, which a plain char may hold.
bool dos_equal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Runs one line as COMMAND /C would. The whole line is a single argument, and keys holds what is
// typed at any question it asks.
RunResult command(Session& session, const std::string& line,
                  const std::string& keys = "") {
  return session.run("command.com", keys, {"/C", line});
}

// Every file and folder below a host folder, names in capitals, with the
// bytes and time of each file.
std::map<std::string, std::string> tree_of(const std::string& root) {
  // A map sorts by name, so two trees compare equal whatever order the host lists their files in.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
    // Only the front of the relative path is looked at. This drops an entry at the top whose name
    // begins with a dot, together with everything below it.
    if (name.front() == '.') continue;  // a diskette's own records
    std::string what = "<DIR>";
    if (!e.is_directory()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // The time is part of the value, so a copy with the right bytes but another time counts as
      // different. The division brings nanoseconds down to whole seconds.
      what = bytes.str() + " @" +
             std::to_string(
                 fs::last_write_time(e.path()).time_since_epoch().count() /
                 1000000000);
    }
    tree[name] = what;
  }
  return tree;
}

// The host path of a relative path whose parts may be in either case, as
// DOS names them; empty when there is none.
std::string host_path(Session& session, const std::string& relative) {
  fs::path at = session.drive('C').path();
  // Walks down one part at a time: for "DST/A.TXT" it first looks for DST in any case, then for
  // A.TXT inside the folder found. A part without a match, or one below a plain file, ends the
  // search with an empty path.
  for (const fs::path& part : fs::path(relative)) {
    bool found = false;
    if (fs::is_directory(at))
      for (const auto& e : fs::directory_iterator(at)) {
        if (!dos_equal(e.path().filename().string(), part.string())) continue;
        at = e.path();
        found = true;
        break;
      }
    if (!found) return {};
  }
  return at.string();
}

bool exists_any_case(Session& session, const std::string& relative) {
  return !host_path(session, relative).empty();
}

std::string read_any_case(Session& session, const std::string& relative) {
  // A missing file gives an empty path, the open fails and the result is an empty string. A file
  // without contents reads the same way.
  std::ifstream in(host_path(session, relative), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(InterpreterCommands, MainPathsAndRefusalsWithTheirErrorLevels) {
  // Each row is one command on a fresh tree. For example, DEL C:\SRC\*.TXT /P with the keys "yn"
  // deletes A.TXT and keeps B.TXT, so A.TXT is listed under gone and B.TXT under there.
  struct {
    const char* line;
    // Some questions take a whole line and need {Enter}, others take a single key. In
    // "x{Enter}y{Enter}" the x is no valid answer, so the question must come again before y is
    // accepted.
    const char* keys;
    const char* says;  // on the screen; "" for nothing in particular
    // Refusals leave 1. Answering no to DEL's question is not an error and leaves 0.
    int level;
    std::vector<const char*> there;  // on C: afterwards
    // Refused commands use this too: COPY into C:\NODIR must not create the folder, and a bad
    // switch must stop COPY before it writes.
    std::vector<const char*> gone;
  } cases[] = {
      {"COPY C:\\SRC\\*.TXT C:\\DST",
       "",
       "        2 file(s) copied",
       0,
       {"DST/A.TXT", "DST/B.TXT", "SRC/A.TXT"},
       {"DST/C.DOC"}},
      {"copy c:\\src\\*.txt c:\\dst\\*.bak",
       "",
       "2 file(s) copied",
       0,
       {"DST/A.BAK", "DST/B.BAK"},
       {"DST/A.TXT"}},
      {"COPY C:\\SRC\\A.TXT C:\\DST\\NEW.TXT",
       "",
       "1 file(s) copied",
       0,
       {"DST/NEW.TXT"},
       {}},
      {"COPY C:\\SRC C:\\DST", "", "3 file(s) copied", 0, {"DST/C.DOC"}, {}},
      {"COPY C:\\SRC\\NONE.* C:\\DST",
       "",
       "File not found - C:\\SRC\\NONE.*",
       1,
       {},
       {}},
      {"COPY C:\\SRC\\A.TXT C:\\SRC",
       "",
       "File cannot be copied onto itself",
       1,
       {},
       {}},
      {"COPY C:\\SRC\\A.TXT C:\\NODIR\\X.TXT",
       "",
       "Invalid directory",
       1,
       {},
       {"NODIR"}},
      {"COPY", "", "Required parameter missing", 1, {}, {}},
      {"COPY /Q C:\\SRC\\A.TXT C:\\DST",
       "",
       "Invalid switch - /Q",
       1,
       {},
       {"DST/A.TXT"}},
      {"COPY A B C", "", "Too many parameters - C", 1, {}, {}},
      {"DEL C:\\SRC\\*.TXT", "", "", 0, {"SRC/C.DOC"}, {"SRC/A.TXT"}},
      {"ERASE C:\\SRC\\B.TXT", "", "", 0, {"SRC/A.TXT"}, {"SRC/B.TXT"}},
      {"DEL C:\\SRC\\NONE.TXT", "", "File not found", 1, {}, {}},
      {"DEL C:\\SRC\\*.*",
       "n{Enter}",
       "All files in directory will be deleted! Are you sure (Y/N)?",
       0,
       {"SRC/A.TXT", "SRC/C.DOC"},
       {}},
      {"DEL C:\\SRC",
       "x{Enter}y{Enter}",
       "Are you sure (Y/N)?",
       0,
       {"SRC"},
       {"SRC/A.TXT", "SRC/C.DOC"}},
      {"DEL C:\\SRC\\*.TXT /P",
       "yn",
       "C:\\SRC\\B.TXT,    Delete (Y/N)?N",
       0,
       {"SRC/B.TXT"},
       {"SRC/A.TXT"}},
      {"DEL", "", "Required parameter missing", 1, {}, {}},
      {"REN C:\\SRC\\*.TXT *.OLD",
       "",
       "",
       0,
       {"SRC/A.OLD", "SRC/B.OLD"},
       {"SRC/A.TXT"}},
      {"RENAME C:\\SRC\\A.TXT Z.TXT", "", "", 0, {"SRC/Z.TXT"}, {"SRC/A.TXT"}},
      {"REN C:\\SRC\\NONE.TXT X.TXT",
       "",
       "Duplicate file name or file not found",
       1,
       {},
       {}},
      {"REN C:\\SRC\\A.TXT B.TXT",
       "",
       "Duplicate file name or file not found",
       1,
       {"SRC/A.TXT"},
       {}},
      {"REN C:\\SRC\\A.TXT C:\\X.TXT",
       "",
       "Invalid parameter",
       1,
       {"SRC/A.TXT"},
       {}},
      {"REN C:\\SRC C:\\OTHER", "", "Invalid parameter", 1, {"SRC/A.TXT"}, {}},
      {"MD C:\\SRC\\NEW", "", "", 0, {"SRC/NEW"}, {}},
      {"MKDIR C:\\SRC", "", "Unable to create directory", 1, {}, {}},
      {"MD", "", "Required parameter missing", 1, {}, {}},
      {"RD C:\\DST", "", "", 0, {}, {"DST"}},
      {"RMDIR C:\\SRC", "", "Invalid path, not directory,", 1, {"SRC"}, {}},
      {"CD C:\\NOPE", "", "Invalid directory", 1, {}, {}},
      {"CD", "", "C:\\", 0, {}, {}},
      {"Q:", "", "Invalid drive specification", 1, {}, {}},
      {"CD Q:", "", "Invalid drive specification", 1, {}, {}},
      {"TYPE C:\\SRC\\B.TXT", "", "bravo", 0, {}, {}},
      {"TYPE C:\\SRC\\NONE.TXT",
       "",
       "File not found - C:\\SRC\\NONE.TXT",
       1,
       {},
       {}},
      {"TYPE C:\\SRC\\*.TXT",
       "",
       "Invalid filename or file not found",
       1,
       {},
       {}},
      {"VOL C:", "", " Volume in drive C has no label", 0, {}, {}},
      {"SET", "", "COMSPEC=Z:\\COMMAND.COM", 0, {}, {}},
      {"SET NOEQUALS", "", "Syntax error", 1, {}, {}},
      {"PATH", "", "PATH=Z:\\", 0, {}, {}},
      {"ECHO.", "", "", 0, {}, {}},
      {"IF EXIST", "", "Syntax error", 1, {}, {}},
      {"IF a==a", "", "Syntax error", 1, {}, {}},
      {"IF a==a COPY NONE.TXT X", "", "File not found - NONE.TXT", 1, {}, {}},
      {"IF NOT EXIST C:\\SRC\\A.TXT COPY NONE.TXT X", "", "", 0, {}, {}},
  };
  for (const auto& one : cases) {
    // A new session for each row, because many rows delete or rename the files that others need.
    Session session;
    fill(session);
    const RunResult run = command(session, one.line, one.keys);
    // Stops the test before last() is asked for a screen that does not exist. The checks below it
    // do not stop, so one bad row still lets the others run.
    ASSERT_FALSE(run.screens.empty()) << one.line << run.output;
    // Every text contains the empty string, so a row with "" passes here and is judged by its
    // level and files alone.
    EXPECT_TRUE(run.last().contains(one.says)) << one.line << "\n"
                                               << shown(run);
    EXPECT_EQ(run.exit_code, one.level) << one.line << "\n" << shown(run);
    for (const char* path : one.there)
      EXPECT_TRUE(exists_any_case(session, path)) << one.line << ": " << path;
    for (const char* path : one.gone)
      EXPECT_FALSE(exists_any_case(session, path)) << one.line << ": " << path;
  }
}

TEST(InterpreterCommands, JoinedSourcesMakeOneFile) {
  // Without /B the files are joined as text: "alpha" and "bravo" have no end-of-text mark, and one
  // mark, 1Ah, is written after the last. With /B the bytes are joined as they are.
  struct {
    const char* line;
    const char* file;
    std::string bytes;
  } cases[] = {
      // Joined text ends at each end-of-text mark and gets one of its own.
      {"COPY C:\\SRC\\A.TXT+C:\\SRC\\B.TXT C:\\DST\\AB.TXT", "DST/AB.TXT",
       "alphabravo\x1a"},
      {"COPY /B C:\\SRC\\A.TXT + C:\\SRC\\B.TXT C:\\DST\\AB.BIN", "DST/AB.BIN",
       "alphabravo"},
      // A wildcard source into one plain name joins too.
      {"COPY /B C:\\SRC\\*.TXT C:\\DST\\ALL.TXT", "DST/ALL.TXT", "alphabravo"},
      // No target: the rest is added to the first source.
      {"COPY /B C:\\SRC\\A.TXT+C:\\SRC\\C.DOC", "SRC/A.TXT", "alphacharlie"},
  };
  for (const auto& one : cases) {
    Session session;
    fill(session);
    const RunResult run = command(session, one.line);
    EXPECT_EQ(run.exit_code, 0) << one.line << "\n" << shown(run);
    // The count is of files written, so two sources joined into one give 1. The blanks in front
    // also rule out a longer number that ends in 1.
    EXPECT_TRUE(run.last().contains("        1 file(s) copied")) << shown(run);
    EXPECT_EQ(read_any_case(session, one.file), one.bytes) << one.line;
  }
}

TEST(InterpreterCommands, RedirectionSendsOutputToAFileAndTakesInputFromOne) {
  Session session;
  fill(session);
  session.drive('C').write("ANSWER.TXT", "y\r\n");
  session.drive('C').write(
      "LOG.BAT",
      "@ECHO OFF\r\nECHO first> C:\\DST\\LOG.TXT\r\n"
      "ECHO second >>C:\\DST\\LOG.TXT\r\nDIR C:\\SRC >> C:\\DST\\LOG.TXT\r\n"
      "DEL C:\\SRC\\*.* < C:\\ANSWER.TXT > NUL\r\n");
  // No keys are given, so the answer to DEL's question can only come from ANSWER.TXT.
  const RunResult run = command(session, "LOG");
  EXPECT_EQ(run.exit_code, 0) << shown(run);
  const std::string log = read_any_case(session, "DST/LOG.TXT");
  // "first" and its line end are 7 bytes. "second " is 9 with its own, because the blank before >>
  // belongs to the text. Together they are the 16 bytes compared.
  EXPECT_EQ(log.substr(0, 16), "first\r\nsecond \r\n") << log;
  EXPECT_NE(log.find(" Directory of  C:\\SRC"), std::string::npos) << log;
  // The question was answered from the file and said into NUL.
  EXPECT_FALSE(exists_any_case(session, "SRC/A.TXT"));
  EXPECT_FALSE(run.last().contains("Are you sure")) << shown(run);
  // One line cannot open its output and the other cannot open its input. Either failure has to
  // leave level 1.
  for (const char* line : {"ECHO x > C:\\NODIR\\X.TXT", "TYPE < C:\\NONE"}) {
    const RunResult refused = command(session, line);
    EXPECT_EQ(refused.exit_code, 1) << line;
  }
}

TEST(InterpreterCommands, CopyAsksBeforeReplacingUnlessToldOrInABatch) {
  // Files are taken in the order A.TXT, B.TXT, one key for each question. With "na" the first
  // keeps "old" and the second is replaced by "bravo".
  struct {
    std::string line;
    const char* keys;
    bool asked;
    const char* a_holds;
    const char* b_holds;
  } cases[] = {
      // No to the first, All for the rest.
      {"COPY C:\\SRC\\*.TXT C:\\DST", "na", true, "old", "bravo"},
      {"COPY C:\\SRC\\*.TXT C:\\DST", "yn", true, "alpha", "old"},
      {"COPY /Y C:\\SRC\\*.TXT C:\\DST", "", false, "alpha", "bravo"},
      {"COPY C:\\SRC\\*.TXT C:\\DST /Y", "", false, "alpha", "bravo"},
      {"QUIET", "", false, "alpha", "bravo"},
      {"ASKING", "a", true, "alpha", "bravo"},
  };
  for (const auto& one : cases) {
    Session session;
    fill(session);
    // Both targets exist beforehand with other contents, so what they hold afterwards tells a
    // replaced file from one left alone.
    session.drive('C').write("DST/A.TXT", "old");
    session.drive('C').write("DST/B.TXT", "old");
    session.drive('C').write("QUIET.BAT", "@COPY C:\\SRC\\*.TXT C:\\DST\r\n");
    session.drive('C').write("ASKING.BAT",
                             "@COPY /-Y C:\\SRC\\*.TXT C:\\DST\r\n");
    const RunResult run = command(session, one.line, one.keys);
    EXPECT_EQ(run.exit_code, 0) << one.line << "\n" << shown(run);
    EXPECT_EQ(run.last().contains("Overwrite C:\\DST\\A.TXT (Yes/No/All)?"),
              one.asked)
        << one.line << "\n"
        << shown(run);
    EXPECT_EQ(session.drive('C').read("DST/A.TXT"), one.a_holds) << one.line;
    EXPECT_EQ(session.drive('C').read("DST/B.TXT"), one.b_holds) << one.line;
  }
}

TEST(InterpreterCommands, BatchParametersVariablesConditionsAndJumps) {
  Session session;
  fill(session);
  auto& c = session.drive('C');
  // SHIFT moves "two" into %1, and both comparisons after it rely on that. The failed COPY sets
  // level 1, which takes the jump to a label written in the other case. The last GOTO finds no
  // label and ends the batch, so its following line must not run.
  c.write("BUILD.BAT",
          "@ECHO OFF\r\n"
          "ECHO first %1 second %2 name %0\r\n"
          "SHIFT\r\n"
          "ECHO shifted %1\r\n"
          "SET TARGET=C:\\DST\r\n"
          "ECHO into %TARGET% at 100%%\r\n"
          "IF \"%1\"==\"two\" ECHO compared equal\r\n"
          "IF NOT %1==two ECHO never shown 1\r\n"
          "IF EXIST C:\\SRC\\*.TXT ECHO texts are there\r\n"
          "IF EXIST C:\\SRC\\NUL ECHO a directory\r\n"
          "COPY C:\\SRC\\NONE.TXT %TARGET% > NUL\r\n"
          "IF ERRORLEVEL 1 GOTO failed\r\n"
          "ECHO never shown 2\r\n"
          ":FAILED\r\n"
          "ECHO level one seen\r\n"
          "CALL C:\\SUB.BAT inner\r\n"
          "ECHO back from call\r\n"
          "IF ERRORLEVEL 1 ECHO never shown 3\r\n"
          "GOTO nowhere\r\n"
          "ECHO never shown 4\r\n");
  // Uses TARGET as set by the caller, so CALL has to share the environment. Its successful COPY
  // brings the level back to 0, which the caller tests right after it returns.
  c.write("SUB.BAT", "ECHO in sub %1\r\nCOPY C:\\SRC\\A.TXT %TARGET%\r\n");
  const RunResult run = command(session, "BUILD one two");
  const std::string screen = shown(run);
  for (const char* text :
       {"first one second two name BUILD", "shifted two",
        "into C:\\DST at 100%", "compared equal", "texts are there",
        "a directory", "level one seen", "in sub inner",
        "        1 file(s) copied", "back from call", "Label not found"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  // Each line that must be skipped carries these words and a number, so one search covers all four
  // and the printed screen tells which one ran.
  EXPECT_EQ(screen.find("never shown"), std::string::npos) << screen;
  // Its messages went to NUL.
  EXPECT_EQ(screen.find("NONE.TXT"), std::string::npos) << screen;
  EXPECT_TRUE(exists_any_case(session, "DST/A.TXT"));
  // GOTO leaves the level the copy set.
  EXPECT_EQ(run.exit_code, 0) << screen;
}

TEST(InterpreterCommands, TheLevelOfTheLastCommandIsTheExitCode) {
  Session session;
  fill(session);
  session.drive('C').write("FAILS.BAT", "@COPY C:\\SRC\\NONE.TXT C:\\DST\r\n");
  // DEL fails with level 1, and neither ECHO nor a plain EXIT may change it. Only the first line
  // has an @, so the line after EXIT would show up on the screen even by being echoed.
  session.drive('C').write("EXITS.BAT",
                           "@DEL C:\\NONE.TXT\r\nECHO still 1\r\nEXIT\r\n"
                           "ECHO never shown\r\n");
  EXPECT_EQ(command(session, "FAILS").exit_code, 1);
  const RunResult exits = command(session, "EXITS");
  EXPECT_EQ(exits.exit_code, 1);
  EXPECT_FALSE(exits.last().contains("never shown")) << shown(exits);
}

TEST(InterpreterCommands, SetGrowsTheEnvironmentItsChildrenInherit) {
  Session session;
  // Twelve settings of about 30 characters each, with their end marks, add 374 bytes to the
  // environment. ECHO OFF keeps the SET lines themselves off the screen, where the searches below
  // would find them.
  std::string batch = "@ECHO OFF\r\n";
  // More than the block the interpreter was loaded with.
  for (int i = 0; i < 12; ++i)
    batch += "SET VARIABLE" + std::to_string(i) + "=" + std::string(20, 'v') +
             "\r\n";
  batch +=
      "COMMAND /C ECHO child sees %VARIABLE11%\r\nSET VARIABLE0=\r\nSET\r\n";
  session.drive('C').write("MANY.BAT", batch);
  const RunResult run = command(session, "MANY");
  EXPECT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_TRUE(run.last().contains("child sees " + std::string(20, 'v')))
      << shown(run);
  EXPECT_TRUE(run.last().contains("VARIABLE11=")) << shown(run);
  // VARIABLE10= does not contain this text, as a 1 stands before its 0, so only the removed
  // variable could match.
  EXPECT_FALSE(run.last().contains("VARIABLE0=")) << shown(run);
}

TEST(InterpreterCommands, ThePromptRunsLinesUntilExit) {
  Session session;
  fill(session);
  // COPY names A.TXT without a folder, so it succeeds only if CD has changed the current
  // directory. The changed prompt checked below shows the same.
  const RunResult run = session.run(
      "command.com", "CD SRC{Enter}COPY A.TXT C:\\DST{Enter}EXIT{Enter}");
  EXPECT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_TRUE(run.last().contains("C:\\>CD SRC")) << shown(run);
  EXPECT_TRUE(run.last().contains("C:\\SRC>COPY A.TXT C:\\DST")) << shown(run);
  EXPECT_TRUE(exists_any_case(session, "DST/A.TXT"));
  // The input ending at the prompt ends it too, with the last level.
  const RunResult ended = session.run("command.com", "TYPE NONE.TXT{Enter}");
  EXPECT_EQ(ended.exit_code, 1) << shown(ended);
  EXPECT_FALSE(ended.last().contains("End of input")) << shown(ended);
}

// The menus' Copy and Delete and the interpreter's COPY and DEL find and
// name the files the same way: the same tree comes out.
TEST(InterpreterCommands, CopyAndDeleteLeaveWhatTheMenusLeave) {
  // The menu keys and the command line of a row describe the same work. In the second row ?.*
  // takes names of one character with any extension, which is all three files.
  struct {
    const char* menu_keys;
    const char* line;
  } cases[] = {
      {"cc{Enter}\\src{Enter}*.txt{Enter}c{Enter}\\dst{Enter}*.bak{Enter}"
       "{Enter}k{Esc}",
       "COPY C:\\SRC\\*.TXT C:\\DST\\*.BAK"},
      {"cc{Enter}\\src{Enter}?.*{Enter}c{Enter}\\dst{Enter}{Enter}{Enter}"
       "k{Esc}",
       "COPY C:\\SRC\\?.* C:\\DST"},
      {"dc{Enter}\\src{Enter}*.txt{Enter}{Enter}{Esc}", "DEL C:\\SRC\\*.TXT"},
  };
  for (const auto& one : cases) {
    // Two separate sessions with the same contents, so neither way of working sees what the other
    // has done.
    Session menu;
    Session shell;
    fill(menu);
    fill(shell);
    const auto before = tree_of(shell.drive('C').path());
    const RunResult by_menu = menu.run("filemenu", one.menu_keys);
    const RunResult by_shell = command(shell, one.line);
    EXPECT_EQ(by_shell.exit_code, 0) << shown(by_shell);
    EXPECT_EQ(tree_of(menu.drive('C').path()), tree_of(shell.drive('C').path()))
        << one.line << "\n"
        << shown(by_menu);
    // Without this, two runs that both did nothing would leave equal trees and pass.
    EXPECT_NE(tree_of(shell.drive('C').path()), before) << one.line;
  }
}

}  // namespace
