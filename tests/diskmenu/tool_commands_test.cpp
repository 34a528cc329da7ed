// The five commands that start a disk tool: their screens, their key
// choices and questions, and the command tail each tool receives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/diskmenu/screen_checks.h"
#include "tests/support/session.h"

namespace diskmenu_tests {
namespace {

// Stand-ins for the tools in C:'s root, the first place run_program looks:
// each records the command tail it was given beside itself.
void install_recorder(Session& session, const std::string& host_name) {
  // The script takes the tail from the environment and writes it to "$0.tail", so a recorder named
  // chkdsk.com leaves chkdsk.com.tail in the same folder. The tests also read that file's absence
  // as proof that the tool never ran.
  const std::string path = session.drive('C').write(
      host_name, "#!/bin/sh\nprintf '%s' \"$VOSKARI_TAIL\" > \"$0.tail\"\n");
  // The host runs a script directly only when its execute bit is set, so without this the recorder
  // could not start.
  chmod(path.c_str(), 0755);
}

// The tail a recorder received: the text its length byte counts.
std::string recorded_tail(Session& session, const std::string& host_name) {
  // The tail arrives as hex digits, two to a byte, with the length byte first.
  const std::string hex = session.drive('C').read(host_name + ".tail");
  std::string bytes;
  // Stopping at i + 1 keeps substr on whole pairs; an odd digit at the end is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  // A recorder file without bytes is told apart from a tail of length zero, which comes back as an
  // empty string.
  if (bytes.empty()) return "<no tail>";
  // The cast keeps a count above 127 from turning negative where char is signed. Bytes past the
  // count are left out: "0320413A0D" has length 3 and yields " A:", without the final 0D.
  const size_t length = static_cast<uint8_t>(bytes[0]);
  return bytes.substr(1, length);
}

// Text expected at a place on the screen, with rows and columns counted from 1.
struct Placed {
  int row;
  int col;
  std::string text;
  uint8_t attr;  // of the text's first cell
};

// Compares the whole text but the colour of its first cell only. A line in several colours
// therefore needs further, overlapping items, one at each cell where the colour changes.
void expect_placed(const Screen& s, const std::vector<Placed>& items,
                   const char* name) {
  for (const Placed& p : items) {
    EXPECT_EQ(s.text(p.row, p.col, p.text.size()), p.text)
        << name << " row " << p.row << "\n"
        << s.picture();
    EXPECT_EQ(s.attr(p.row, p.col), p.attr)
        << name << " row " << p.row << " col " << p.col;
  }
}

const std::string kDoubleRule4(4, '\xCD');

// Each case sends just the key that opens the command, so the last wait is the one in the
// command's own input field.
TEST(ToolCommandScreens, EachCommandShowsItsScreenAndWaitsInItsField) {
  // Shown from column 18, its first ten characters, "Press The ", put "Highlighted" at column 28,
  // where the cases check for the second colour.
  const std::string hint = "Press The Highlighted Letter Of The Command";
  struct {
    const char* name;
    const char* keys;
    std::vector<Placed> items;
    int cursor_row;
    int cursor_col;
  } cases[] = {
      {"Check Disk",
       "c",
       {{3, 35, "Check Disk", kCyan},
        {4, 35, std::string(10, '\xC4') + " ", kCyan},
        {8, 27, "Enter Drive To Check " + kDoubleRule4 + "\x10", kCyan},
        {9, 28, "(Include Colon :)", kCyan},
        {11, 31, "[Enter] To Cancel", kBar}},
       8,
       55},
      {"Disk Copy",
       "d",
       {{3, 34, "Disk Copy", kCyan},
        {4, 34, std::string(9, '\xC4') + " ", kCyan},
        {8, 25, "Copy A: to B:  or  Copy B: to A:", kCyan},
        {8, 30, "A", kWhite},
        {8, 31, ": to B:  or  Copy ", kCyan},
        {8, 49, "B", kWhite},
        {8, 50, ": to A:", kCyan},
        {9, 30, "\x1e", kWhite},
        {9, 49, "\x1e", kWhite},
        {11, 18, hint, kCyan},
        {11, 28, "Highlighted", kWhite},
        {13, 32, "[ESC] To Cancel", kBar}},
       15,
       40},
      {"Format Data Disk",
       "f",
       {{3, 32, "Data Disk Format", kCyan},
        {4, 32, std::string(16, '\xC4') + " ", kCyan},
        {8, 25, "Format Drive A: or Drive B: ??", kCyan},
        {8, 38, "A", kWhite},
        {8, 50, "B", kWhite},
        {8, 51, ": ??", kCyan},
        {9, 38, "\x1e", kWhite},
        {9, 50, "\x1e", kWhite},
        {11, 18, hint, kCyan},
        {13, 32, "[ESC] To Cancel", kBar}},
       15,
       40},
      {"Rename Volume",
       "v",
       {{3, 30, "Rename Volume (Label)", kCyan},
        {4, 30, std::string(21, '\xC4') + " ", kCyan},
        {8, 10, "Enter the Drive To Label " + std::string(5, '\xCD') + "\x10",
         kCyan},
        {9, 12, "(Include the Colon :)", kCyan},
        {11, 31, "[Enter] to Cancel", kBar}},
       8,
       42},
      {"Make System Disk",
       "y",
       {{3, 32, "Make System Disk", kCyan},
        {4, 32, std::string(16, '\xC4') + " ", kCyan},
        {8, 25, "System disk  A: or Disk  B: ??", kCyan},
        {8, 38, "A", kWhite},
        {8, 39, ": or Disk  ", kCyan},
        {8, 50, "B", kWhite},
        {8, 51, ": ??", kWhite},
        {8, 53, "??", kWhite},
        {9, 38, "\x1e", kWhite},
        {9, 50, "\x1e", kWhite},
        {11, 18, hint, kCyan},
        {13, 32, "[ESC] To Cancel", kBar}},
       15,
       40},
  };
  // A fresh session for each case keeps drives, files and screens of one command from reaching the
  // next.
  for (const auto& c : cases) {
    Session session;
    RunResult r = session.run("diskmenu", c.keys);
    ASSERT_FALSE(r.screens.empty()) << c.name << r.output;
    const Screen& s = r.last_wait();
    expect_placed(s, c.items, c.name);
    EXPECT_EQ(s.row, c.cursor_row) << c.name;
    EXPECT_EQ(s.col, c.cursor_col) << c.name;
  }
}

// Esc, Enter, x and F1 are typed at the question, and none may answer it, echo, move the cursor or
// beep.
TEST(CheckDisk, EntryAndQuestionInBrightWhiteAndOnlyYOrNAnswer) {
  Session session;
  RunResult r = session.run("diskmenu", "ca:{Enter}{Esc}{Enter}x{F1}");
  std::vector<const Screen*> asking;
  for (const Screen& s : r.screens) {
    if (s.reason == "wait" &&
        s.text(14, 27, 25) == "Fix Damage Found (Y,N) ??") {
      asking.push_back(&s);
    }
  }
  // One wait before each of the four keys.
  ASSERT_GE(asking.size(), 4u) << r.output;
  // Comparing each wait with the first shows that a passed-over key leaves no trace. The question
  // fills columns 27 to 51, so the cursor at 53 stands one blank after it.
  for (const Screen* s : asking) {
    EXPECT_EQ(s->rows, asking.front()->rows) << s->picture();
    EXPECT_EQ(s->attr(14, 27), kWhite);
    EXPECT_EQ(s->text(8, 55, 3), "a: ");
    EXPECT_EQ(s->attr(8, 55), kWhite);
    EXPECT_EQ(s->row, 14);
    EXPECT_EQ(s->col, 53);
    EXPECT_EQ(s->beeps, 0u);
  }
}

// The n answers the question and the x ends the pause after the tool, which makes the last wait
// the repainted menu. Only its title and rule, rows 3 and 4, are expected in white; the entry at
// row 7 is back in cyan.
TEST(CheckDisk, CompletedCheckLeavesTheMenuTitleBrightWhite) {
  Session session;
  install_recorder(session, "chkdsk.com");
  RunResult r = session.run("diskmenu", "ca:{Enter}nx");
  ASSERT_FALSE(r.screens.empty()) << r.output;
  const Screen& s = r.last_wait();
  ASSERT_EQ(s.text(3, 26, 27), "Voskari Disk Utilities v1.0") << s.picture();
  EXPECT_EQ(s.attr(3, 26), kWhite);
  EXPECT_EQ(s.attr(4, 26), kWhite);
  EXPECT_EQ(s.attr(7, 19), kCyan);
}

// The drive is typed as "a" alone. Esc then has to leave diskmenu from the menu, and the missing
// tail file and question show that the command stopped right at the entry.
TEST(CheckDisk, AnEntryWithoutAColonGoesBackToTheMenu) {
  Session session;
  install_recorder(session, "chkdsk.com");
  RunResult r = session.run("diskmenu", "ca{Enter}{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(session.drive('C').exists("chkdsk.com.tail"));
  for (const Screen& s : r.screens) EXPECT_FALSE(s.contains("Fix Damage"));
}

// Compares the counted bytes exactly, so the leading blank and the case of the drive letter
// matter. For Make System Disk the answer also picks the program: Y starts format.com with /S, N
// starts sys.com.
TEST(ToolCommandTails, EachToolReceivesItsTail) {
  struct {
    const char* keys;
    const char* tool;  // host name of the recorder
    std::string tail;
  } cases[] = {
      // Check Disk hands the drive on as typed.
      {"ca:{Enter}y", "chkdsk.com", " a: /F"},
      {"ca:{Enter}n", "chkdsk.com", " a:"},
      {"cB:{Enter}N", "chkdsk.com", " B:"},
      // Keys other than Y and N at the question are passed over.
      {"ca:{Enter}{Esc}{Enter}x{F1}y", "chkdsk.com", " a: /F"},
      // Disk Copy, Format and Make System Disk name the drive in capitals.
      {"da", "diskcopy.com", " A: B:"},
      {"db", "diskcopy.com", " B: A:"},
      {"fby", "format.com", " B: /V"},
      {"fAn", "format.com", " A:"},
      {"yay", "format.com", " A: /S"},
      {"yBN", "sys.com", " B:"},
      // Another key at the question goes back to the drive key, which sets
      // the drive afresh.
      {"faxby", "format.com", " B: /V"},
      {"yaxbn", "sys.com", " B:"},
      {"ybxay", "format.com", " A: /S"},
  };
  for (const auto& c : cases) {
    Session session;
    install_recorder(session, c.tool);
    // Two Escs serve both kinds of flow: after a tool that pauses, the first ends the pause and
    // the second leaves the menu; otherwise the first already leaves.
    RunResult r = session.run("diskmenu", std::string(c.keys) + "{Esc}{Esc}");
    EXPECT_EQ(recorded_tail(session, c.tool), c.tail) << c.keys << r.output;
    EXPECT_EQ(r.exit_code, 0) << c.keys;
  }
}

// No key follows the answer, so the last wait is wherever the flow came to rest, the pause or the
// menu. Make System Disk appears twice because its two answers start different tools.
TEST(ToolCommandTails, CheckDiskAndSysEndInThePauseTheOthersDoNot) {
  struct {
    const char* keys;
    const char* tool;
    bool pauses;
  } cases[] = {
      {"ca:{Enter}n", "chkdsk.com", true}, {"yan", "sys.com", true},
      {"da", "diskcopy.com", false},       {"fan", "format.com", false},
      {"yay", "format.com", false},
  };
  for (const auto& c : cases) {
    Session session;
    install_recorder(session, c.tool);
    RunResult r = session.run("diskmenu", c.keys);
    ASSERT_FALSE(r.screens.empty()) << c.keys << r.output;
    const Screen& s = r.last_wait();
    if (c.pauses) {
      EXPECT_EQ(s.text(25, 2, 17), "Enter to Continue") << c.keys << "\n"
                                                        << s.picture();
    } else {
      EXPECT_EQ(s.text(3, 26, 27), "Voskari Disk Utilities v1.0")
          << c.keys << "\n"
          << s.picture();
    }
  }
}

// Rename Volume goes through the command interpreter, not straight to a tool, so the recorder
// takes the interpreter's place and LABEL itself never runs. One Esc is enough to leave, as no
// pause follows.
TEST(RenameVolume, InterpreterReceivesLabelWithItsTrailingBlank) {
  Session session;
  install_recorder(session, "fakecmd.com");
  session.set("VOSKARI_COMSPEC", "C:\\FAKECMD.COM");
  RunResult r = session.run("diskmenu", "va:{Enter}{Esc}");
  EXPECT_EQ(recorded_tail(session, "fakecmd.com"), " /C LABEL a: ") << r.output;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(DriveKeyChoice, OtherKeysBeepAndWaitAgain) {
  Session session;
  RunResult r = session.run("diskmenu", "dx{F1}{Enter}");
  ASSERT_GE(r.screens.size(), 2u) << r.output;
  // Screen 0 is the menu and screen 1 the command before any wrong key. The title check guards
  // this index, since the later comparisons rest on it.
  const Screen& first = r.screens[1];
  ASSERT_EQ(first.text(3, 34, 9), "Disk Copy") << first.picture();
  EXPECT_EQ(first.beeps, 0u);
  const Screen& s = r.last_wait();
  // The beeps add up over the run: x, F1 and Enter make three. Enter is a wrong key here, although
  // it cancels in the fields where a drive is typed.
  EXPECT_EQ(s.beeps, 3u);
  EXPECT_EQ(s.rows, first.rows) << s.picture();
  EXPECT_EQ(s.attrs, first.attrs);
  EXPECT_EQ(s.row, 15);
  EXPECT_EQ(s.col, 40);
}

// The question stays on the screen while the cursor returns to the drive field at row 15, column
// 40. Unlike a wrong drive key, a wrong answer makes no beep.
TEST(DriveKeyChoice, AnotherKeyAtTheQuestionGoesBackToTheDriveKey) {
  struct {
    const char* keys;
    const char* question;
    int row;
    int col;
  } cases[] = {
      {"fax", "Create Volume Label (Y,N) ??", 18, 25},
      {"fa{Esc}", "Create Volume Label (Y,N) ??", 18, 25},
      {"yax", "Do You Wish to Format a Disk With System Files (Y,N) ??", 20, 6},
  };
  for (const auto& c : cases) {
    Session session;
    RunResult r = session.run("diskmenu", c.keys);
    ASSERT_FALSE(r.screens.empty()) << c.keys << r.output;
    const Screen& s = r.last_wait();
    const size_t len = std::string(c.question).size();
    EXPECT_EQ(s.text(c.row, c.col, len), c.question) << s.picture();
    EXPECT_EQ(s.row, 15) << c.keys;
    EXPECT_EQ(s.col, 40) << c.keys;
    EXPECT_EQ(s.beeps, 0u) << c.keys;
  }
}

// The first Esc only goes from the question to the drive key, and the second goes on to the menu.
// In the last case x takes the part of the first Esc.
TEST(DriveKeyChoice, EscTwiceFromTheQuestionReturnsToTheMenu) {
  for (const char* keys : {"fa{Esc}{Esc}", "yb{Esc}{Esc}", "fax{Esc}"}) {
    Session session;
    install_recorder(session, "format.com");
    RunResult r = session.run("diskmenu", keys);
    ASSERT_FALSE(r.screens.empty()) << keys << r.output;
    EXPECT_EQ(r.last_wait().text(3, 26, 27), "Voskari Disk Utilities v1.0")
        << keys << "\n"
        << r.last_wait().picture();
    EXPECT_FALSE(session.drive('C').exists("format.com.tail")) << keys;
  }
}

TEST(MakeSystemDisk, WarningAndQuestionFollowTheDriveKey) {
  Session session;
  RunResult r = session.run("diskmenu", "ya");
  ASSERT_FALSE(r.screens.empty()) << r.output;
  const Screen& s = r.last_wait();
  // Without a length the text runs to the end of the row: from column 6 that is 75 cells, 68 of
  // warning and 7 blanks, so leftovers behind it would show.
  EXPECT_EQ(s.text(18, 6),
            "The Target Disk Must Be Blank and Formatted to Transfer System "
            "Files" +
                std::string(7, ' '))
      << s.picture();
  // These 56 characters, the last a blank, fill columns 6 to 61, which puts the cursor at 62.
  EXPECT_EQ(s.text(20, 6, 56),
            "Do You Wish to Format a Disk With System Files (Y,N) ?? ");
  EXPECT_EQ(s.row, 20);
  EXPECT_EQ(s.col, 62);
}

// A typed drive longer than its tail can carry is refused, not cut.
TEST(ToolCommandTails, TypedDriveTooLongForTheTailIsRefused) {
  // 121 characters typed; with the leading blank and " /F" the tail comes to 125. One more
  // character is refused.
  const std::string longest_check = "a:" + std::string(119, 'x');
  // 115 characters typed; " /C LABEL " adds ten and the trailing blank one, for a tail of 126.
  // Here too one more is refused.
  const std::string longest_label = "a:" + std::string(113, 'x');
  struct {
    std::string keys;
    const char* tool;
    std::string tail;  // empty: refused
  } cases[] = {
      {"c" + longest_check + "{Enter}y", "chkdsk.com",
       " " + longest_check + " /F"},
      {"c" + longest_check + "x{Enter}y", "chkdsk.com", ""},
      {"c" + std::string(127, ':') + "{Enter}y", "chkdsk.com", ""},
      {"v" + longest_label + "{Enter}", "fakecmd.com",
       " /C LABEL " + longest_label + " "},
      {"v" + longest_label + "x{Enter}", "fakecmd.com", ""},
  };
  for (const auto& c : cases) {
    Session session;
    install_recorder(session, c.tool);
    // Only the Rename Volume cases make use of this; Check Disk finds its recorder in C:'s root.
    session.set("VOSKARI_COMSPEC", "C:\\FAKECMD.COM");
    // The added Enter ends a pause that is still waiting, and Esc leaves the menu.
    RunResult r = session.run("diskmenu", c.keys + "{Enter}{Esc}");
    EXPECT_EQ(r.exit_code, 0) << c.keys << r.output;
    // A refusal needs both signs: the tool was not started, and some screen of the run told the
    // user why. The message is gone by the last screen, so the whole run is searched.
    if (c.tail.empty()) {
      EXPECT_FALSE(session.drive('C').exists(std::string(c.tool) + ".tail"));
      bool said = false;
      for (const Screen& s : r.screens) said |= s.contains("Entry Too Long");
      EXPECT_TRUE(said) << c.keys;
    } else {
      EXPECT_EQ(recorded_tail(session, c.tool), c.tail) << c.keys;
    }
  }
}

}  // namespace
}  // namespace diskmenu_tests
