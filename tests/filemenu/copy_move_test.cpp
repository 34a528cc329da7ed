// Copy File and Move File on temporary drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

// Looks at one level only: a subfolder adds nothing to the count, and neither do the files inside
// it. A folder that does not exist makes the iterator throw, which fails the test.
int count_files(const std::string& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.is_regular_file() ? 1 : 0;
  return count;
}

// Sets the modification time back from now. Files a test has just written are as good as equal in
// age, so 48 hours puts the order of source and target beyond doubt.
void set_age(const std::string& path, std::chrono::hours age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// The six fields and the confirmation, from the menu.
std::string copy_keys(const std::string& command, const std::string& source,
                      const std::string& target) {
  // Source and target must each bring the {Enter} of their three fields: drive, directory and
  // name. "a{Enter}{Enter}X.TXT{Enter}" with "b{Enter}{Enter}{Enter}" makes six, and the one added
  // here answers the confirmation. Whatever follows, such as the overwrite answer, is for the
  // caller to append.
  return command + source + target + "{Enter}";
}

// Moves A:\X.TXT, which holds "source", to the target drive and
// directory typed: the source stays, and its line says it was not moved.
void expect_x_not_moved(Session& session, const std::string& target) {
  // The target comes without its last {Enter}: of the two added here the first ends the directory
  // and the second takes the name offered. The run then says y to overwriting, presses k at the
  // final prompt and leaves with {Esc}.
  const RunResult result = session.run(
      "filemenu",
      copy_keys("m", "a{Enter}{Enter}X.TXT{Enter}", target + "{Enter}{Enter}") +
          "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  // A failed ASSERT returns from this helper only, so the calling test still runs its own checks
  // afterwards.
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("- Not Moved")) << done->picture();
  EXPECT_FALSE(done->contains("- Done"));
  // The screen alone is not enough: the file must still be on A: with its text whole, which also
  // catches a source emptied by being opened as its own target.
  EXPECT_EQ(session.drive('A').read("X.TXT"), "source");
}

TEST(FileMenuCopy, EveryDefaultAtTheRootCopiesTheFilesOntoThemselves) {
  Session session;
  session.drive('C').write("ONE.TXT", "one");
  session.drive('C').write("TWO.DAT", "two");
  const RunResult result = session.run(
      "filemenu",
      "c{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}y{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* question = result.first_with("Already Exists");
  ASSERT_NE(question, nullptr) << result.last().picture();
  // The arguments of text() are row, column and width, counted from 1. The width of 32 takes in
  // the blank after "Exists", so the spacing is checked along with the words.
  EXPECT_EQ(question->text(5, 1, 32), "File(s)  C:\\*.*  Already Exists ");
  EXPECT_EQ(question->text(15, 1, 68),
            "WARNING!  If Wildcards are used  ALL MATCHING  files will be "
            "deleted");
  EXPECT_EQ(question->text(18, 1, 36), "Overwrite Existing File(s) (Y,N) ?? ");

  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("2 File(s) Copied")) << done->picture();
  EXPECT_EQ(done->text(25, 1, 19), "Any Key to Continue");
  // Opening a file for writing as its own target would cut it to nothing before it was read, so
  // the contents are compared and not just the count.
  EXPECT_EQ(session.drive('C').read("ONE.TXT"), "one");
  EXPECT_EQ(session.drive('C').read("TWO.DAT"), "two");
}

TEST(FileMenuCopy, EveryDefaultInASubdirectoryCopiesIntoTheRoot) {
  Session session;
  session.drive('C').write("UTIL/A.COM", "a");
  session.drive('C').write("UTIL/B.COM", "bb");
  // The start directory becomes the source directory offered, while the target offered stays the
  // root. The root holds no file that matches, so no question comes up and the keys carry no y.
  session.start_in(session.drive('C').path() + "/UTIL");
  const RunResult result = session.run(
      "filemenu", "c{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.first_with("Already Exists"), nullptr);
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  // one progress line a file from row 1, then the count
  EXPECT_EQ(done->text(1, 1, 19), "Copy File  C:\\UTIL\\");
  EXPECT_TRUE(done->contains("- To -  C:\\*.*")) << done->picture();
  EXPECT_TRUE(done->contains("2 File(s) Copied"));
  // Targets that the program creates are looked up in lower case here and in the tests below;
  // files a test wrote itself are looked up as it spelled them.
  EXPECT_EQ(session.drive('C').read("a.com"), "a");
  EXPECT_EQ(session.drive('C').read("b.com"), "bb");
}

// The names are typed in lower case and must show in capitals. OTHER.TXT is on B: so that the
// target *.* matches something and the overwrite question appears, which the y then answers.
TEST(FileMenuCopy, ProgressLineLayout) {
  Session session;
  session.drive('A').write("DOCS/X.TXT", "x");
  session.drive('B').write("OTHER.TXT", "other");
  const RunResult result = session.run(
      "filemenu", copy_keys("c", "a{Enter}\\docs{Enter}x.txt{Enter}",
                            "b{Enter}{Enter}*.*{Enter}") +
                      "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  const std::string line =
      std::string("Copy File  A:\\DOCS\\X.TXT  - To -  B:\\*.*  - Done");
  EXPECT_EQ(done->text(1, 1, static_cast<int>(line.size())), line)
      << done->picture();
  // With one file the progress line is on row 1 and the count on row 3, two rows further down.
  EXPECT_EQ(done->text(3, 1, 16), "1 File(s) Copied");
  EXPECT_EQ(session.drive('B').read("x.txt"), "x");
  // The question warns that matching files will be deleted, yet a target file with no source of
  // its name must survive the y.
  EXPECT_EQ(session.drive('B').read("OTHER.TXT"), "other");
}

// The ages are crossed: OLD.TXT is 48 hours older on A: than on B:, and NEW.TXT is 48 hours older
// on B: than on A:. One wildcard run therefore meets both cases, and y to the question does not
// override the comparison of times.
TEST(FileMenuCopy, NewerReplacesOlderAndOlderLeavesNewer) {
  Session session;
  const std::string old_source = session.drive('A').write("OLD.TXT", "old src");
  session.drive('A').write("NEW.TXT", "new src");
  session.drive('B').write("NEW.TXT", "new dst");
  session.drive('B').write("OLD.TXT", "old dst");
  set_age(old_source, std::chrono::hours(48));
  set_age(session.drive('B').path() + "/NEW.TXT", std::chrono::hours(48));
  const RunResult result = session.run(
      "filemenu",
      copy_keys("c", "a{Enter}{Enter}*.txt{Enter}", "b{Enter}{Enter}{Enter}") +
          "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  // The count is of files handled, not of files written: OLD.TXT is included although its newer
  // target was left alone.
  EXPECT_TRUE(done->contains("2 File(s) Copied")) << done->picture();
  EXPECT_EQ(session.drive('B').read("NEW.TXT"), "new src");
  EXPECT_EQ(session.drive('B').read("OLD.TXT"), "old dst");
}

TEST(FileMenuCopy, OnlyYesToTheQuestionGoesOn) {
  // Blanks around the letter and its case do not matter, but the answer must be that one letter:
  // "yes" is a refusal, and so is a bare {Enter}.
  struct {
    const char* answer;
    bool copied;
  } cases[] = {
      {"y", true},    {"  y  ", true}, {"Y", true}, {"n", false},
      {"yes", false}, {"1", false},    {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new session for each answer gives it fresh drives, so an x.txt copied by an earlier case
    // cannot make a later one look copied.
    Session session;
    session.drive('A').write("X.TXT", "new");
    session.drive('B').write("OTHER.TXT", "other");
    const RunResult result =
        session.run("filemenu", copy_keys("c", "a{Enter}{Enter}X.TXT{Enter}",
                                          "b{Enter}{Enter}*.*{Enter}") +
                                    c.answer + "{Enter}k{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(session.drive('B').exists("x.txt"), c.copied)
        << result.last().picture();
    // A refusal ends the command before the report, so the count screen must be absent and not
    // merely show 0.
    EXPECT_EQ(result.first_with("File(s) Copied") != nullptr, c.copied);
  }
}

// 600,000 bytes take 1172 clusters: two fit an empty diskette, a third not.
TEST(FileMenuCopy, WildcardCopyToADisketteStopsWhenItIsFull) {
  // 600,000 / 512 is 1171.9, rounded up to 1172 clusters. The 1,457,664 bytes free on an empty
  // diskette are 2847 clusters; two files use 2344, and the 503 left are too few for a third.
  for (const char* command : {"c", "m"}) {
    SCOPED_TRACE(command);
    Session session;
    const std::string big(600000, 'z');
    for (const char* name : {"BIG1.DAT", "BIG2.DAT", "BIG3.DAT"})
      session.drive('C').write(std::string("DATA/") + name, big);
    const RunResult result = session.run(
        "filemenu", copy_keys(command, "c{Enter}\\data{Enter}*.dat{Enter}",
                              "b{Enter}{Enter}{Enter}") +
                        "k{Esc}");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const Screen* full = result.first_with(
        "Insufficient Space For Copy/Move - Any Key to Continue");
    ASSERT_NE(full, nullptr) << result.last().picture();
    // Running out of space ends the command at its own message, without the usual count.
    EXPECT_FALSE(full->contains("File(s) Copied"));
    // Only the number of files is checked, not which two arrived, because the test does not depend
    // on the order in which the folder is read.
    EXPECT_EQ(count_files(session.drive('B').path()), 2);
    // under Move the two copied files left C:, the third stayed
    const int left = count_files(session.drive('C').path() + "/DATA");
    EXPECT_EQ(left, std::string(command) == "m" ? 1 : 3);
    // Full size for each file on B: shows that the third left no cut-off fragment behind.
    for (const auto& entry : fs::directory_iterator(session.drive('B').path()))
      EXPECT_EQ(fs::file_size(entry.path()), big.size());
  }
}

// The file is exactly as long as the space free on an empty B:, which pins the edge of the test
// for space: a file has to be smaller than the free space, and equal is refused.
TEST(FileMenuCopy, AFileAsLargeAsTheFreeSpaceDoesNotFit) {
  Session session;
  session.drive('C').write("FULL.DAT", std::string(1457664, 'f'));
  const RunResult result =
      session.run("filemenu", copy_keys("c", "c{Enter}{Enter}FULL.DAT{Enter}",
                                        "b{Enter}{Enter}{Enter}") +
                                  "k{Esc}");
  EXPECT_NE(result.first_with("Insufficient Space For Copy/Move"), nullptr)
      << result.last().picture();
  EXPECT_FALSE(session.drive('B').exists("full.dat"));
}

// Here each target is its own source. A Move that copied and then deleted would lose both files,
// so both must still be there with their text.
TEST(FileMenuMove, WithinOneFolderUnderTheSameNamesDeletesNothing) {
  Session session;
  session.drive('A').write("ONE.TXT", "one");
  session.drive('A').write("TWO.TXT", "two");
  const RunResult result = session.run(
      "filemenu",
      copy_keys("m", "a{Enter}{Enter}*.txt{Enter}", "a{Enter}{Enter}{Enter}") +
          "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_EQ(session.drive('A').read("ONE.TXT"), "one");
  EXPECT_EQ(session.drive('A').read("TWO.TXT"), "two");
}

// A Move whose target is the source file itself, under its own name or
// through a link, keeps the source and says it was not moved.
TEST(FileMenuMove, OntoTheSourceItselfIsNotMoved) {
  // Comparing the typed paths would find only the first case. A symbolic link shows itself once it
  // is resolved, but a hard link has a real path of its own and shares only the inode with the
  // source.
  struct {
    const char* name;
    const char* target_dir;
    // Null means that no link is made. symlink and link take the same arguments, existing path
    // first, so either fits here.
    int (*make)(const char*, const char*);  // the target from the source
  } cases[] = {
      {"the same name", "\\", nullptr},
      {"a link", "\\sub", symlink},
      {"a hard link", "\\sub", link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    const std::string source = session.drive('A').write("X.TXT", "source");
    session.drive('A').mkdir("sub");
    if (c.make != nullptr) {
      // The link has the lower-case name that the program gives its targets, so the Move arrives
      // at this very entry.
      const std::string target = session.drive('A').path() + "/sub/x.txt";
      ASSERT_EQ(c.make(source.c_str(), target.c_str()), 0);
    }
    expect_x_not_moved(session, std::string("a{Enter}") + c.target_dir);
  }
}

// A target as new as the source is kept, and the source goes only when
// that target is as long: a shorter one, such as the fragment of a copy
// that was killed, does not hold it.
TEST(FileMenuMove, ANewerTargetOfAnotherSizeKeepsTheSource) {
  // The source is 6 bytes long and 48 hours older than either target. "sou" has 3 bytes, so the
  // source must stay; "source" has 6, so the source may go although nothing is copied over the
  // target.
  struct {
    const char* target;
    bool moved;
  } cases[] = {{"sou", false}, {"source", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Session session;
    const std::string source = session.drive('A').write("X.TXT", "source");
    set_age(source, std::chrono::hours(48));
    session.drive('B').write("X.TXT", c.target);
    if (!c.moved) {
      expect_x_not_moved(session, "b{Enter}\\");
    } else {
      const RunResult result =
          session.run("filemenu", copy_keys("m", "a{Enter}{Enter}X.TXT{Enter}",
                                            "b{Enter}\\{Enter}{Enter}") +
                                      "y{Enter}k{Esc}");
      EXPECT_NE(result.first_with("- Done"), nullptr)
          << result.last().picture();
      EXPECT_FALSE(session.drive('A').exists("X.TXT"));
    }
    // In both cases the newer target keeps the text it had, whether or not the source went.
    EXPECT_EQ(session.drive('B').read("X.TXT"), c.target);
  }
}

// A target directory that ends in ".." names the folder above: Copy
// writes there, and leaves the file of the same name in the folder below.
TEST(FileMenuCopy, DotDotInTheTargetNamesTheFolderAbove) {
  // The root of C: has no FILE.TXT but DEST has one. The keys hold no y, so the search behind the
  // overwrite question must look in the root too, not just the copy itself.
  Session session;
  session.drive('A').write("FILE.TXT", "new");
  session.drive('C').write("DEST/FILE.TXT", "old");
  const RunResult result =
      session.run("filemenu", copy_keys("c", "a{Enter}{Enter}FILE.TXT{Enter}",
                                        "c{Enter}\\dest\\..{Enter}{Enter}") +
                                  "k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_EQ(session.drive('C').read("file.txt"), "new") << done->picture();
  EXPECT_EQ(session.drive('C').read("DEST/FILE.TXT"), "old");
}

// Move to "\MDEST\.." is a Move onto the source itself: the source stays,
// even when MDEST holds a newer file of its name.
TEST(FileMenuMove, DotDotBackToTheSourceFolderKeepsTheSource) {
  // The target works out to C:\MEMO.TXT, the source itself. It exists, so the question comes up
  // and y is sent; even that consent must not cost the file.
  Session session;
  const std::string memo = session.drive('C').write("MEMO.TXT", "only copy");
  set_age(memo, std::chrono::hours(48));
  session.drive('C').write("MDEST/MEMO.TXT", "newer");
  const RunResult result =
      session.run("filemenu", copy_keys("m", "c{Enter}{Enter}MEMO.TXT{Enter}",
                                        "c{Enter}\\mdest\\..{Enter}{Enter}") +
                                  "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("- Not Moved")) << done->picture();
  EXPECT_EQ(session.drive('C').read("MEMO.TXT"), "only copy");
  EXPECT_EQ(session.drive('C').read("MDEST/MEMO.TXT"), "newer");
}

TEST(FileMenuMove, EveryMatchingFileMovesOnItsOwnLine) {
  Session session;
  // Each file holds its own name, so a text that landed under the wrong name would show. KEEP.DOC
  // does not match *.txt and has to stay on A:.
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"})
    session.drive('A').write(name, name);
  session.drive('A').write("KEEP.DOC", "doc");
  session.drive('C').mkdir("TMP");
  const RunResult result =
      session.run("filemenu", copy_keys("m", "a{Enter}{Enter}*.txt{Enter}",
                                        "c{Enter}\\tmp{Enter}{Enter}") +
                                  "k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("5 File(s) Copied")) << done->picture();
  // Rows 1 to 5 hold one line for each file. Only the start of the line and "- Done" are compared,
  // which leaves the order of the files open.
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(done->text(row, 1, 13), "Move File  A:") << done->picture();
    EXPECT_NE(done->text(row).find("- Done"), std::string::npos);
  }
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}) {
    EXPECT_FALSE(session.drive('A').exists(name)) << name;
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(session.drive('C').read("TMP/" + lower), name);
  }
  EXPECT_TRUE(session.drive('A').exists("KEEP.DOC"));
}

// A source whose copy cannot be made stays, and its line says so.
TEST(FileMenuMove, SourceStaysWhenItsCopyFails) {
  // The copy fails in two ways: the folder to write in is missing, or the target cannot be opened
  // for writing. In both the source must outlive the failure.
  struct {
    const char* name;
    const char* target_dir;
    bool read_only_target;
  } cases[] = {
      {"missing folder", "\\nodir", false},
      {"read-only target", "\\", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.drive('A').write("X.TXT", "source");
    if (c.read_only_target) {
      const std::string target = session.drive('B').write("X.TXT", "target");
      // Without this the target would be newer than the source and would be kept for that reason,
      // and the write to a read-only file would not be tried.
      set_age(target, std::chrono::hours(48));
      chmod(target.c_str(), 0444);
    }
    expect_x_not_moved(session, std::string("b{Enter}") + c.target_dir);
    if (c.read_only_target) {
      EXPECT_EQ(session.drive('B').read("X.TXT"), "target");
    }
  }
}

// A source stays when no file would hold it after the Move: a device as
// the target, or one target name for many sources, which would keep only
// one of them.
TEST(FileMenuMove, SourceStaysWhenNoFileWouldHoldIt) {
  // NUL takes the bytes and keeps none, so no source may go. With ALL.TXT the first source may go,
  // but a second copy would overwrite the only copy of the first, so two stay.
  struct {
    const char* name;
    const char* target_name;
    int moved;  // sources gone from A:
  } cases[] = {
      {"device", "NUL", 0},
      {"one name for three files", "ALL.TXT", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
      session.drive('A').write(name, name);
    const RunResult result = session.run(
        "filemenu",
        copy_keys("m", "a{Enter}{Enter}*.txt{Enter}",
                  std::string("b{Enter}{Enter}") + c.target_name + "{Enter}") +
            "k{Esc}");
    const Screen* done = result.first_with("File(s) Copied");
    ASSERT_NE(done, nullptr) << result.last().picture();
    EXPECT_EQ(count_files(session.drive('A').path()), 3 - c.moved)
        << done->picture();
    int kept_lines = 0;
    for (int row = 1; row <= 3; ++row)
      kept_lines += done->text(row).find("- Not Moved") != std::string::npos;
    EXPECT_EQ(kept_lines, 3 - c.moved) << done->picture();
    // every source is still somewhere
    std::string held;
    // Each text is 5 bytes, so three make 15. With ALL.TXT two are read from A: and one from B:,
    // whichever file it was that moved.
    for (const auto& entry : fs::directory_iterator(session.drive('A').path()))
      held += session.drive('A').read(entry.path().filename().string());
    if (c.moved == 1) held += session.drive('B').read("all.txt");
    EXPECT_EQ(held.size(), 15u) << held;
  }
}

// A target that is a link to a file outside its drive is not written
// through: the outside file stays as it was, and the line says so.
TEST(FileMenuCopy, ALinkOutOfTheTargetDriveIsNotWrittenThrough) {
  Session session;
  testing_support::TempDir outside;
  const std::string theirs = outside.write("theirs.txt", "outside");
  // The source is newer than the file behind the link, so age gives no reason to leave it alone:
  // only the link leading off the drive does.
  set_age(theirs, std::chrono::hours(48));
  fs::create_symlink(theirs, session.drive('B').path() + "/secret.txt");
  session.drive('A').write("SECRET.TXT", "newer");
  const RunResult result =
      session.run("filemenu", copy_keys("c", "a{Enter}{Enter}SECRET.TXT{Enter}",
                                        "b{Enter}{Enter}{Enter}") +
                                  "y{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("- Not Copied")) << done->picture();
  EXPECT_EQ(outside.read("theirs.txt"), "outside");
}

// Unlike a target kept for being newer, a copy that failed is not counted, so the total is 0. The
// missing folder must not be created either.
TEST(FileMenuCopy, AFailedCopyIsNotReportedDone) {
  Session session;
  session.drive('A').write("X.TXT", "source");
  const RunResult result =
      session.run("filemenu", copy_keys("c", "a{Enter}{Enter}X.TXT{Enter}",
                                        "b{Enter}\\nodir{Enter}{Enter}") +
                                  "k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("- Not Copied")) << done->picture();
  EXPECT_TRUE(done->contains("0 File(s) Copied")) << done->picture();
  EXPECT_FALSE(session.drive('B').exists("nodir"));
}

// The command is a Move, so a source that cannot be read must neither be deleted nor leave an
// empty file on B:.
TEST(FileMenuCopy, AnUnreadableSourceLeavesNoTarget) {
  Session session;
  const std::string source = session.drive('A').write("SECRET.TXT", "s");
  chmod(source.c_str(), 0000);
  // Mode 0000 does not stop root from reading, and then there would be no failure to test.
  if (access(source.c_str(), R_OK) == 0) GTEST_SKIP() << "running as root";
  const RunResult result =
      session.run("filemenu", copy_keys("m", "a{Enter}{Enter}SECRET.TXT{Enter}",
                                        "b{Enter}{Enter}{Enter}") +
                                  "k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(session.drive('A').exists("SECRET.TXT"));
  EXPECT_FALSE(session.drive('B').exists("secret.txt"));
  chmod(source.c_str(), 0644);
}

TEST(FileMenuCopy, TargetTooLongForASearchIsRefused) {
  Session session;
  session.drive('A').write("X.TXT", "x");
  // The directory alone is 71 characters, before the drive and the file name are added.
  const std::string dir = "\\" + std::string(70, 'T');
  const RunResult result =
      session.run("filemenu", copy_keys("c", "a{Enter}{Enter}X.TXT{Enter}",
                                        "b{Enter}" + dir + "{Enter}{Enter}") +
                                  "k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* refused = result.first_with("Entry Too Long");
  ASSERT_NE(refused, nullptr) << result.last().picture();
  EXPECT_EQ(refused->text(25, 1, 29), "Entry Too Long - Nothing Done");
  // The entry is refused for its length, before a search for it could report that nothing was
  // found.
  EXPECT_EQ(result.first_with("Not Found"), nullptr);
  EXPECT_EQ(count_files(session.drive('B').path()), 0);
}

}  // namespace
