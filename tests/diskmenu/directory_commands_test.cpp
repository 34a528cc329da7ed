// Make Directory and Remove Directory: their screens, the colon and
// backslash retests, and the folders they leave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/diskmenu/screen_checks.h"
#include "tests/support/session.h"

namespace diskmenu_tests {
namespace {

// What differs between the two commands' screens; the checks that use it are shared. Columns count
// from 1, and key is the letter that opens the command from the menu.
struct Texts {
  const char* key;
  int title_col;
  std::string title;
  int label_col;
  std::string label;
  int hint_col;
};

// The label is 30 characters long, so starting at column 10 it ends at column 39.
const Texts kMake = {
    "m", 33, "Make Directory", 10, "Enter the Directory to Add \xCD\xCD\x10",
    12};
// This label has 33 characters and starts three columns further left, at 7, to end at the same
// column 39. The hint moves left by three as well.
const Texts kRemove = {"r",
                       31,
                       "Remove Directory",
                       7,
                       "Enter the Directory to Remove \xCD\xCD\x10",
                       9};

// The keys stop after the drive entry, so the run's last wait is the directory field. Screen 0 is
// the menu and screen 1 the drive field, before anything was typed into it.
TEST(DirectoryScreens, DriveFieldThenDirectoryField) {
  const std::string drive_label =
      "Enter the Drive " + std::string(13, '\xCD') + "\x10";
  for (const Texts& t : {kMake, kRemove}) {
    Session session;
    RunResult r = session.run("diskmenu", std::string(t.key) + "C:{Enter}");
    ASSERT_GE(r.screens.size(), 2u) << r.output;
    const Screen& drive = r.screens[1];
    const Screen& dir = r.last_wait();
    const size_t len = t.title.size();
    EXPECT_EQ(drive.text(3, t.title_col, len), t.title) << drive.picture();
    // One cell more than the title is read, so a rule longer than its title fails too.
    EXPECT_EQ(drive.text(4, t.title_col, len + 1),
              std::string(len, '\xC4') + " ");
    // The label fills columns 10 to 39: 16 characters of words, 13 of line and the tip. The blank
    // at 40 separates it from the field at 41.
    EXPECT_EQ(drive.text(8, 10, 31), drive_label + " ");
    EXPECT_EQ(drive.text(9, 10, 21), "(Include the Colon :)");
    EXPECT_EQ(drive.text(11, 31, 17), "[Enter] to Cancel");
    EXPECT_EQ(drive.attr(11, 31), kBar);
    // The directory row must stay empty until the drive has been entered.
    EXPECT_EQ(drive.text(13), std::string(80, ' '));
    EXPECT_EQ(drive.row, 8);
    EXPECT_EQ(drive.col, 41);

    // Both labels end at column 39, next to the field.
    EXPECT_EQ(dir.text(13, t.label_col, 40 - t.label_col), t.label)
        << dir.picture();
    EXPECT_EQ(dir.text(14, t.hint_col, 23), "(Include Backslashes \\)");
    // The drive entry stays visible while the directory is asked for.
    EXPECT_EQ(dir.text(8, 41, 3), "C: ");
    EXPECT_EQ(dir.row, 13);
    EXPECT_EQ(dir.col, 41);
  }
}

// Follows a successful command to the end: the folder exists on the host and the message joins
// both entries exactly as typed, small letters included.
TEST(MakeDirectory, MakesThePathAndSaysSo) {
  struct {
    std::string drive;
    std::string dir;
    std::string host;  // the folder expected afterwards
    std::string shown;
  } cases[] = {
      {"C:", "\\GAMES", "games", "Making Directory C:\\GAMES"},
      {"c:", "\\games", "games", "Making Directory c:\\games"},
      // A backslash anywhere passes: relative to C:'s current directory.
      {"C:", "OLD\\NEW", "old/new", "Making Directory C:OLD\\NEW"},
  };
  for (const auto& c : cases) {
    Session session;
    // OLD\NEW needs its parent in place, since making a directory adds just the last level.
    session.drive('C').mkdir("old");
    // The x answers the pause and Esc leaves the menu, which is what allows a check of the exit
    // code.
    RunResult r = session.run(
        "diskmenu", "m" + c.drive + "{Enter}" + c.dir + "{Enter}x{Esc}");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(session.drive('C').exists(c.host)) << c.dir;
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << c.dir;
    // The extra cell must be blank, which shows that the message ends with the path.
    EXPECT_EQ(pause->text(18, 2, c.shown.size() + 1), c.shown + " ")
        << pause->picture();
  }
}

// Each entry pair lacks one mark, either the drive's colon or the directory's backslash. Whichever
// is missing, the run must end at an empty drive field with nothing made or removed.
TEST(DirectoryEntries, WithoutColonOrBackslashBothAreAskedAgain) {
  struct {
    const char* keys;
  } cases[] = {
      {"mC{Enter}\\GAMES{Enter}"},
      {"mC:{Enter}GAMES{Enter}"},
      {"rC{Enter}\\KEEP{Enter}"},
      {"rC:{Enter}KEEP{Enter}"},
  };
  for (const auto& c : cases) {
    Session session;
    session.drive('C').mkdir("keep");
    RunResult r = session.run("diskmenu", c.keys);
    ASSERT_FALSE(r.screens.empty()) << c.keys << r.output;
    const Screen& s = r.last_wait();
    EXPECT_EQ(s.text(8, 10, 15), "Enter the Drive") << s.picture();
    // The field runs from column 41 to 80; blanks here mean that the refused drive entry was
    // wiped.
    EXPECT_EQ(s.text(8, 41), std::string(40, ' ')) << c.keys;
    EXPECT_EQ(s.text(13), std::string(80, ' ')) << c.keys;
    // Commands announce their work on row 18, so an empty row means that none was started.
    EXPECT_EQ(s.text(18), std::string(80, ' ')) << c.keys;
    EXPECT_EQ(s.row, 8);
    EXPECT_EQ(s.col, 41);
    // Both folders are checked for all four cases: a Make case must not leave games, and a Remove
    // case must not take keep.
    EXPECT_FALSE(session.drive('C').exists("games")) << c.keys;
    EXPECT_TRUE(session.drive('C').exists("keep")) << c.keys;
  }
}

// Covers a bare Enter at the first and at the second field of both commands. The keys run out at
// the menu, so the last wait shows where the command went.
TEST(DirectoryEntries, EnterAloneReturnsToTheMenuDoingNothing) {
  for (const char* keys :
       {"m{Enter}", "mC:{Enter}{Enter}", "r{Enter}", "rC:{Enter}{Enter}"}) {
    Session session;
    session.drive('C').mkdir("keep");
    RunResult r = session.run("diskmenu", keys);
    ASSERT_FALSE(r.screens.empty()) << keys << r.output;
    EXPECT_TRUE(is_menu(r.last_wait())) << keys << "\n"
                                        << r.last_wait().picture();
    EXPECT_EQ(find_pause(r), nullptr) << keys;
    EXPECT_TRUE(session.drive('C').exists("keep")) << keys;
  }
}

// The announcement appears whether or not the removal succeeds, so the folder itself is what tells
// the cases apart.
TEST(RemoveDirectory, RemovesOnlyAnEmptyDirectoryThatIsNotCurrent) {
  struct {
    std::string dir;
    bool remains;
  } cases[] = {
      {"\\EMPTY", false},
      {"\\FULL", true},  // holds a file
      {"\\CUR", true},   // the current directory of C:
  };
  for (const auto& c : cases) {
    Session session;
    session.drive('C').mkdir("empty");
    session.drive('C').write("full/note.txt", "kept");
    // Starting inside cur makes it C:'s current directory. The other two cases run from there as
    // well, and their leading backslash still finds folders at the root.
    session.start_in(session.drive('C').mkdir("cur"));
    RunResult r =
        session.run("diskmenu", "rC:{Enter}" + c.dir + "{Enter}x{Esc}");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << c.dir << r.output;
    // "Removing Directory C:" has 21 characters; the 22nd cell counted is the blank after the
    // path.
    EXPECT_EQ(pause->text(18, 2, 22 + c.dir.size()),
              "Removing Directory C:" + c.dir + " ")
        << pause->picture();
    // Turns the typed path into the host's name: "\EMPTY" becomes "empty".
    std::string host = c.dir.substr(1);
    for (char& ch : host) ch = static_cast<char>(tolower(ch));
    EXPECT_EQ(session.drive('C').exists(host), c.remains) << c.dir;
    EXPECT_TRUE(session.drive('C').exists("full/note.txt"));
  }
}

// An entry with a colon that names no drive, or a path DOS cannot make,
// ends like any other call: the message, the pause, the menu.
TEST(DirectoryEntries, DrivesThatDoNotExistTouchNothing) {
  // All three contain a colon and so get past the colon test: Q: is a letter without a drive, the
  // other two are no letters at all.
  for (const char* drive : {"Q:", "1:", "::"}) {
    Session session;
    RunResult r = session.run("diskmenu",
                              std::string("m") + drive + "{Enter}\\X{Enter}x");
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << drive << r.output;
    EXPECT_EQ(pause->text(18, 2, 21),
              std::string("Making Directory ") + drive + "\\X");
    EXPECT_TRUE(is_menu(r.last_wait())) << drive;
    // Looks on every drive the session offers, in case the command fell back to another one.
    for (char d : {'A', 'B', 'C'}) {
      EXPECT_FALSE(session.drive(d).exists("x")) << drive << " on " << d;
    }
  }
}

// The message of the longest entries still fits its slot and is shown
// whole; one character more is refused rather than cut into another path.
TEST(DirectoryEntries, EntriesTooLongForTheMessageAreRefused) {
  // The limits come from the 127 characters of a slot: 17 of opening plus 110, or 19 plus 108.
  struct {
    char key;
    std::string opening;
    size_t longest;  // drive and directory together
  } cases[] = {
      {'m', "Making Directory ", 110},
      {'r', "Removing Directory ", 108},
  };
  for (const auto& c : cases) {
    // The longest, one more, and a directory of 120 characters.
    for (size_t extra : {size_t{0}, size_t{1}, 120 - (c.longest - 2)}) {
      // The 3 stands for "C:" and the backslash. For Make, extra 0 gives 107 letters, a directory
      // of 108 and a joined path of 110; the last extra, 12, gives a directory of 120.
      const std::string dir = "\\" + std::string(c.longest - 3 + extra, 'D');
      Session session;
      RunResult r = session.run(
          "diskmenu", std::string(1, c.key) + "C:{Enter}" + dir + "{Enter}x");
      const Screen* pause = find_pause(r);
      ASSERT_NE(pause, nullptr) << c.key << extra << r.output;
      // The message starts at column 2, so 79 characters fit on row 18 and the other 48 continue
      // on row 19.
      const std::string shown = pause->text(18, 2) + pause->text(19, 1);
      if (extra == 0) {
        const std::string message = c.opening + "C:" + dir;
        // Guards the table: with a wrong limit the cases would no longer sit on either side of the
        // border.
        ASSERT_EQ(message.size(), 127u);
        EXPECT_EQ(shown.substr(0, 128), message + " ") << pause->picture();
      } else {
        EXPECT_EQ(shown.substr(0, 29), "Entry Too Long - Nothing Done")
            << pause->picture();
      }
      EXPECT_TRUE(is_menu(r.last_wait())) << c.key << extra;
    }
  }
}

// Folders DOS could not use are refused, and the refusal is said: names
// of devices, and a folder that leaves no room under the path limit for a
// file inside it (counted from the root, however the path was typed).
TEST(MakeDirectory, RefusesFoldersDosCannotUse) {
  // Five levels of nine characters, 45 in all. Adding \XY or \XYZ puts the path just inside or
  // just outside the limit.
  const std::string deep = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE";
  struct {
    std::string dir;
    std::string host;
    bool made;
  } cases[] = {
      {"\\CON", "con", false},
      {"\\nul", "nul", false},
      {"\\AUX.TXT", "aux.txt", false},
      // "C:" + 47 characters + "\\NAME.EXT" is just 63.
      {deep + "\\XY", "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/xy", true},
      {deep + "\\XYZ", "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/xyz",
       false},
      // Relative to C:'s current directory, AAAAAAAA\\...\\DDDDDDDD.
      {"EEEEEEEE\\XY", "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/xy", true},
      {"EEEEEEEE\\XYZ", "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/xyz",
       false},
  };
  for (const auto& c : cases) {
    Session session;
    session.drive('C').mkdir("aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee");
    // The current directory is the fourth level, so EEEEEEEE\XY names the same folder as the full
    // path ending in \XY. A limit applied to the typed text alone would let the relative XYZ
    // through.
    session.start_in(session.drive('C').path() +
                     "/aaaaaaaa/bbbbbbbb/cccccccc/dddddddd");
    RunResult r =
        session.run("diskmenu", "mC:{Enter}" + c.dir + "{Enter}x{Esc}");
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << c.dir << r.output;
    EXPECT_EQ(session.drive('C').exists(c.host), c.made) << c.dir;
    // Message and folder must agree, so a silent refusal fails, and so does an error shown after
    // success.
    EXPECT_EQ(pause->contains("Unable to create directory"), !c.made)
        << pause->picture();
  }
}

// A host folder without write permission plays the read-only diskette. The command still announces
// itself, pauses and lets the program exit with 0.
TEST(MakeDirectory, ReadOnlyDisketteIsLeftAsItWas) {
  Session session;
  chmod(session.drive('A').path().c_str(), 0555);
  RunResult r = session.run("diskmenu", "mA:{Enter}\\NEW{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const Screen* pause = find_pause(r);
  ASSERT_NE(pause, nullptr) << r.output;
  EXPECT_EQ(pause->text(18, 2, 23), "Making Directory A:\\NEW");
  // The superuser's writes pass the host's folder rights.
  if (geteuid() != 0) {
    EXPECT_FALSE(session.drive('A').exists("new"));
  }
}

}  // namespace
}  // namespace diskmenu_tests
