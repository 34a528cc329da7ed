// Rename File and Delete File on temporary drives.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// Host names in a folder, upper-cased as DOS shows them.
std::set<std::string> names_in(const std::string& folder) {
  // A set folds duplicates: CASE.TXT and case.txt come back as one entry, so its size counts
  // distinct DOS spellings, not host files. The folder's own entries are listed, subfolders
  // included, but not what is inside those.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
    names.insert(name);
  }
  return names;
}

// Rename's target panel takes only the new name, so a single field follows *.txt. The last keys
// are Enter at the confirmation bar, k for the key the result screen waits for, and Esc to leave
// the menu.
TEST(FileMenuRename, PatternRenamesEveryMatchingFile) {
  Session session;
  session.drive('A').write("DOCS/ONE.TXT", "1");
  session.drive('A').write("DOCS/TWO.TXT", "2");
  session.drive('A').write("DOCS/THREE.TXT", "3");
  session.drive('A').write("DOCS/KEEP.DOC", "d");
  const RunResult result = session.run(
      "filemenu",
      "ra{Enter}\\docs{Enter}*.txt{Enter}*.bak{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* done = result.first_with("Renaming ");
  ASSERT_NE(done, nullptr) << result.last().picture();
  // Both paths are shown completed: a becomes A:, \docs gets its closing backslash, and letters
  // are raised. Comparing one character past the end catches leftover text behind the line.
  const std::string line = "Renaming A:\\DOCS\\*.TXT  A:\\DOCS\\*.BAK";
  EXPECT_EQ(done->text(2, 1, static_cast<int>(line.size() + 1)), line + " ")
      << done->picture();
  EXPECT_EQ(done->text(25, 1, 19), "Any Key to Continue");
  // KEEP.DOC shows that a file outside *.TXT keeps its name. The upper-casing in names_in hides
  // the case of the new host names, so this check says nothing about it.
  EXPECT_EQ(
      names_in(session.drive('A').path() + "/DOCS"),
      (std::set<std::string>{"ONE.BAK", "TWO.BAK", "THREE.BAK", "KEEP.DOC"}));
}

// Names that differ only in case: each file gets its .BAK name with its
// own contents, and none is left behind.
TEST(FileMenuRename, CaseTwinsAllGetTheirNewNames) {
  Session session;
  // Each file holds its own name, so after the rename the contents still tell the files apart. The
  // host folder must treat names that differ only in case as separate files; otherwise the three
  // writes would land on one file.
  for (const char* name : {"CASE.TXT", "Case.txt", "case.txt"})
    session.drive('A').write(name, name);
  const RunResult result = session.run(
      "filemenu", "ra{Enter}{Enter}*.txt{Enter}*.bak{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::set<std::string> contents;
  // The folder is read directly because names_in would merge names that differ only in case. Had
  // two files been given the same new name, one content would be lost and the set would hold fewer
  // than three.
  for (const auto& entry : fs::directory_iterator(session.drive('A').path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.substr(name.size() - 4), ".bak") << name;
    contents.insert(session.drive('A').read(name));
  }
  EXPECT_EQ(contents,
            (std::set<std::string>{"CASE.TXT", "Case.txt", "case.txt"}));
}

// Letters of code page 437 are a DOS name's: typed in UTF-8, the file is
// renamed to the host name of the same glyphs, in lower case.
TEST(FileMenuRename, CodePageLettersNameTheHostFileInUtf8) {
  Session session;
  session.drive('A').write("caf\u00e9.txt", "c");
  // The source is typed in capitals while the host file is in lower case, so matching has to
  // ignore case for the accented letter as well as for the ASCII ones.
  const RunResult result = session.run("filemenu",
                                       "ra{Enter}{Enter}CAF\u00c9.TXT{Enter}"
                                       "\u00f1\u00e9.TXT{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_FALSE(fs::exists(session.drive('A').path() + "/caf\u00e9.txt"));
  EXPECT_EQ(session.drive('A').read("\u00f1\u00e9.txt"), "c");
}

// A name DOS refuses (a device's) keeps the file, and the line says so.
TEST(FileMenuRename, ARefusedRenameIsNamedAsNotRenamed) {
  Session session;
  session.drive('A').write("X.TXT", "x");
  // AUX stays a device name in DOS whatever extension follows it, so AUX.TXT is refused as well.
  // The refusal is reported on the Renaming screen and the program still ends normally.
  const RunResult result = session.run(
      "filemenu", "ra{Enter}{Enter}X.TXT{Enter}AUX.TXT{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* done = result.first_with("Renaming ");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("Rename File  A:\\X.TXT  - Not Renamed"))
      << done->picture();
  EXPECT_EQ(session.drive('A').read("X.TXT"), "x");
}

TEST(FileMenuRename, TheTargetPanelShowsTheSourceDriveAndDirectory) {
  Session session;
  // The keys stop after the source name, so the last wait is the target panel as it first appears.
  const RunResult result =
      session.run("filemenu", "ra{Enter}\\docs{Enter}x.txt{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  const Screen& field = result.last_wait();
  EXPECT_EQ(field.text(14, 40, 3), "A: ") << field.picture();
  EXPECT_EQ(field.text(17, 40, 7), "\\DOCS\\ ");
  // The cursor starts in the name field at row 20, past drive and directory, which is why the
  // other Rename tests type the new name straight after the source name.
  EXPECT_EQ(field.row, 20);
  EXPECT_EQ(field.col, 40);
}

// The first pair collides on the exact name Y.TXT. The second collides although neither X.BAK nor
// Y.BAK exists: OLD.BAK matches the new pattern, and that is enough.
TEST(FileMenuRename, AnExistingNewNameStopsTheWholeRename) {
  struct {
    const char* source;
    const char* new_name;
  } cases[] = {
      {"X.TXT", "Y.TXT"}, {"*.TXT", "*.BAK"},  // any .BAK file stops it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_name);
    Session session;
    session.drive('A').write("X.TXT", "x");
    session.drive('A').write("Y.TXT", "y");
    session.drive('A').write("OLD.BAK", "b");
    const RunResult result = session.run(
        "filemenu", std::string("ra{Enter}{Enter}") + c.source + "{Enter}" +
                        c.new_name + "{Enter}{Enter}k{Esc}");
    const Screen* stop = result.first_with("File Already Exists");
    ASSERT_NE(stop, nullptr) << result.last().picture();
    EXPECT_EQ(stop->text(25, 1, 42),
              "File Already Exists - Any Key to Continue ");
    EXPECT_FALSE(stop->contains("Renaming"));
    // The full listing shows that nothing was renamed before the stop; a half-done pattern would
    // appear here as a missing .TXT name.
    EXPECT_EQ(names_in(session.drive('A').path()),
              (std::set<std::string>{"X.TXT", "Y.TXT", "OLD.BAK"}));
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(FileMenuRename, AnEmptyNewNameReturnsBeforeTheConfirmation) {
  Session session;
  session.drive('A').write("X.TXT", "x");
  // The last Enter sends the empty new name. In a source panel an empty name means every file, but
  // as a new name it ends the command.
  const RunResult result =
      session.run("filemenu", "ra{Enter}{Enter}X.TXT{Enter}{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  // Every screen of the run is searched, since the last one alone would not reveal a bar that had
  // come and gone.
  for (const Screen& screen : result.screens)
    EXPECT_FALSE(screen.contains("[Enter] To Proceed")) << screen.picture();
  EXPECT_TRUE(result.last_wait().contains("Voskari File Utilities v1.0"));
  EXPECT_TRUE(session.drive('A').exists("X.TXT"));
}

// An empty name and *.* are the same request, so both must reach the second question. The first
// bar gets Enter, the answer goes to the second bar, and the final Esc leaves the menu. No k is
// needed, as a delete that works shows no message to dismiss.
TEST(FileMenuDelete, AllFilesAskASecondQuestion) {
  struct {
    const char* name_keys;  // the file-name field
    const char* answer;     // at the second bar
    bool deleted;
  } cases[] = {
      {"{Enter}", "{Esc}", false},
      {"{Enter}", "{Enter}", true},
      {"*.*{Enter}", "{Enter}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name_keys) + c.answer);
    Session session;
    // With twelve files, F0.DAT to F11.DAT, an incomplete delete leaves a count that is neither 0
    // nor 12.
    for (int i = 0; i < 12; ++i)
      session.drive('A').write("F" + std::to_string(i) + ".DAT", "data");
    const RunResult result =
        session.run("filemenu", std::string("da{Enter}{Enter}") + c.name_keys +
                                    "{Enter}" + c.answer + "{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const Screen* question = result.first_with("Delete ALL Files ?");
    ASSERT_NE(question, nullptr) << result.last().picture();
    EXPECT_EQ(question->text(15, 31, 18), "Delete ALL Files ?");
    // The second bar has the wording and position of the first, so the question in row 15 is what
    // tells the two screens apart.
    EXPECT_EQ(question->text(24, 21, 18), "[Enter] To Proceed");
    EXPECT_EQ(question->text(1), std::string(80, ' '));
    EXPECT_EQ(names_in(session.drive('A').path()).size(), c.deleted ? 0u : 12u);
  }
}

TEST(FileMenuDelete, OtherPatternsDeleteAtOnceWithoutAMessage) {
  Session session;
  session.drive('A').write("ONE.TXT", "1");
  session.drive('A').write("TWO.TXT", "2");
  session.drive('A').write("KEEP.DOC", "d");
  session.drive('A').write("SUB/IN1.DAT", "s");
  session.drive('A').write("SUB/IN2.DAT", "s");
  // Two deletes run with no key between them. If the first stopped at a message, the d meant for
  // the second would be used up dismissing it. The second gives a folder's name as the file name,
  // which deletes the files in that folder.
  const RunResult result = session.run(
      "filemenu",
      "da{Enter}{Enter}*.txt{Enter}{Enter}da{Enter}{Enter}sub{Enter}{Enter}");
  EXPECT_EQ(result.first_with("Delete ALL Files ?"), nullptr);
  // The folder SUB itself stays; only its files go, and without the second question that *.* gets.
  EXPECT_EQ(names_in(session.drive('A').path()),
            (std::set<std::string>{"KEEP.DOC", "SUB"}));
  EXPECT_TRUE(names_in(session.drive('A').path() + "/SUB").empty());
  // back at the menu straight away
  EXPECT_TRUE(result.last_wait().contains("Voskari File Utilities v1.0"))
      << result.last().picture();
}

TEST(FileMenuDelete, NothingMatchingShowsTheNotFoundScreen) {
  Session session;
  session.drive('A').write("KEEP.DOC", "d");
  // The last Enter answers the confirmation bar, so the search that finds nothing comes after the
  // bar. The keys end there to leave the message as the last wait.
  const RunResult result =
      session.run("filemenu", "da{Enter}{Enter}*.txt{Enter}{Enter}");
  ASSERT_FALSE(result.screens.empty()) << result.output;
  const std::string message = "File A:\\*.TXT Not Found - Any Key to Continue";
  EXPECT_EQ(result.last_wait().text(25, 1, static_cast<int>(message.size())),
            message)
      << result.last().picture();
  EXPECT_TRUE(session.drive('A').exists("KEEP.DOC"));
}

}  // namespace
