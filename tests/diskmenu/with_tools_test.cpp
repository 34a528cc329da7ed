// diskmenu driving the real disk tools of Z: on temporary diskettes: each
// command's flow through the tool's own talk, the folders afterwards, and
// the menu painted again and answering once the tool has ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/drives/file_system.h"
#include "platform/drives/host/listing.h"
#include "platform/settings.h"
#include "tests/diskmenu/screen_checks.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace diskmenu_tests {
namespace {
namespace fs = std::filesystem;

// One host entry as a copy must reproduce it.
struct Entry {
  bool folder = false;
  std::string bytes;
  fs::file_time_type time{};
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

void PrintTo(const Entry& e, std::ostream* out) {
  *out << (e.folder ? std::string("folder")
                    : std::to_string(e.bytes.size()) + " bytes")
       << " of " << e.time.time_since_epoch().count();
}

std::string read_host(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything below a drive's folder but the disk's own records, which a
// tool may write (a serial number asked for the first time).
Tree tree_of(const std::string& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).string();
    if (relative == dos::kDiskRecordsName) continue;
    Entry entry;
    if (e.is_symlink()) {
      entry.bytes = "-> " + fs::read_symlink(e.path()).string();
    } else {
      entry.folder = e.is_directory();
      entry.time = fs::last_write_time(e.path());
      if (!entry.folder) entry.bytes = read_host(e.path());
    }
    tree[relative] = entry;
  }
  return tree;
}

std::string names_of(const Tree& tree) {
  std::string names;
  for (const auto& [name, entry] : tree) names += name + " ";
  return names;
}

// What a DOS search of A:'s root finds with the attributes, name by name
// with the attribute byte it reports.
std::map<std::string, uint8_t> dos_search(const std::string& a_root,
                                          uint8_t attributes) {
  platform::Settings settings;
  settings.drives[0] = a_root;
  dos::FileSystem files(settings);
  std::map<std::string, uint8_t> found;
  uint8_t record[128] = {};
  for (dos::Status s = files.find_first("A:\\*.*", attributes, record); s;
       s = files.find_next(record)) {
    found[reinterpret_cast<const char*>(record + dos::dta::kName)] =
        record[dos::dta::kAttribute];
  }
  return found;
}

std::vector<const Screen*> waits_of(const RunResult& r) {
  std::vector<const Screen*> waits;
  for (const Screen& s : r.screens) {
    if (s.reason == "wait") waits.push_back(&s);
  }
  return waits;
}

// The first key wait whose screen shows the text, or nullptr.
const Screen* first_wait_showing(const RunResult& r, const std::string& text) {
  for (const Screen* s : waits_of(r)) {
    if (s->contains(text)) return s;
  }
  return nullptr;
}

// Keys that end every flow: once back at the menu, S opens Free Disk Space.
constexpr char kNextKey[] = "s";

// After the tool the menu stands exactly as it did at the start, and the
// next key opens its command. Its title and rule take the colour the last
// command left (Check Disk's bright white), and so do the blank cells
// that the clearing painted: they are compared by their background only.
void expect_menu_again(const RunResult& r, uint8_t title = kCyan) {
  const std::vector<const Screen*> waits = waits_of(r);
  ASSERT_GE(waits.size(), 3u) << r.output;
  const Screen& start = *waits.front();
  const Screen& menu = *waits[waits.size() - 2];
  ASSERT_TRUE(is_menu(menu)) << menu.picture();
  EXPECT_EQ(menu.rows, start.rows) << menu.picture();
  std::string wrong;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool blank = menu.text(row, col, 1) == " ";
      const uint8_t mask = blank ? 0xF0 : 0xFF;
      const uint8_t expected =
          !blank && (row == 3 || row == 4) ? title : start.attr(row, col);
      if ((menu.attr(row, col) & mask) != (expected & mask)) {
        wrong += " " + std::to_string(row) + "," + std::to_string(col);
      }
    }
  }
  EXPECT_EQ(wrong, "") << "cells in the wrong colour";
  EXPECT_EQ(menu.row, 24);
  EXPECT_EQ(menu.col, 40);
  EXPECT_EQ(waits.back()->text(3, 32, 15), "Free Disk Space")
      << waits.back()->picture();
}

// The label LABEL reports for a drive, read in a run of its own through
// Rename Volume: Enter keeps the label, N keeps it when there is one.
std::string label_shown(Session& session, const std::string& drive) {
  RunResult r = session.run("diskmenu", "v" + drive + "{Enter}{Enter}n");
  const Screen* s = first_wait_showing(r, "Volume label (11 characters");
  if (s == nullptr) return "<no LABEL prompt>";
  return s->text(14);
}

std::string padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

// A small diskette: two files of their own dates, one in a subfolder.
void fill_diskette(Session& session, char drive) {
  testing_support::TempDir& d = session.drive(drive);
  d.write("readme.txt", "read me\r\n");
  d.write("DOCS/LETTER.DOC", std::string(3000, 'L'));
  const auto old =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(d.path() + "/readme.txt", old);
  fs::last_write_time(d.path() + "/DOCS/LETTER.DOC",
                      old + std::chrono::hours(5));
  fs::last_write_time(d.path() + "/DOCS", old + std::chrono::hours(9));
}

TEST(FormatWithTools, EmptiesTheDisketteStoresItsLabelAndComesBack) {
  struct {
    const char* keys;  // after F, through FORMAT's questions
    char drive;
    char other;
    bool asks_label;
    const char* label;  // as LABEL reports it afterwards
  } cases[] = {
      {"ay{Enter}my disk{Enter}n", 'A', 'B', true,
       " Volume in drive A is MY DISK"},
      // Without /V the label the diskette had goes with the format.
      {"bn{Enter}n", 'B', 'A', false, " Volume in drive B has no label"},
  };
  for (const auto& c : cases) {
    Session session;
    fill_diskette(session, c.drive);
    fill_diskette(session, c.other);
    session.drive('C').write("HOME.TXT", "mine");
    const std::string drive(1, c.drive);
    ASSERT_EQ(session.run("label.exe", "OLD{Enter}", {drive + ":"}).exit_code,
              0);
    const Tree other = tree_of(session.drive(c.other).path());
    const Tree home = tree_of(session.drive('C').path());

    RunResult r = session.run("diskmenu", std::string("f") + c.keys + kNextKey);
    const Screen* tool = first_wait_showing(r, "Format another (Y/N)?");
    ASSERT_NE(tool, nullptr) << c.keys << r.output;
    // The output starts two rows down, with the drive of the tail.
    EXPECT_EQ(tool->text(3),
              padded("Insert new diskette for drive " + drive + ":"))
        << tool->picture();
    EXPECT_EQ(tool->contains("Volume label (11 characters"), c.asks_label)
        << c.keys;
    EXPECT_TRUE(tool->contains("   1457664 bytes available on disk"))
        << tool->picture();
    expect_menu_again(r);

    EXPECT_EQ(names_of(tree_of(session.drive(c.drive).path())), "") << c.keys;
    EXPECT_EQ(tree_of(session.drive(c.other).path()), other) << c.keys;
    EXPECT_EQ(tree_of(session.drive('C').path()), home) << c.keys;
    EXPECT_EQ(label_shown(session, drive + ":"), padded(c.label)) << c.keys;
  }
}

TEST(DiskCopyWithTools, TargetBecomesAnExactCopyInEitherDirection) {
  struct {
    char key;
    char source;
    char target;
  } cases[] = {{'a', 'A', 'B'}, {'B', 'B', 'A'}};
  for (const auto& c : cases) {
    Session session;
    fill_diskette(session, c.source);
    session.drive(c.target).write("STALE.TXT", "gone after the copy");
    const std::string from(1, c.source);
    const std::string to(1, c.target);
    ASSERT_EQ(session.run("label.exe", "SOURCE{Enter}", {from + ":"}).exit_code,
              0);
    const Tree source = tree_of(session.drive(c.source).path());

    RunResult r = session.run("diskmenu",
                              std::string("d") + c.key + "{Enter}n" + kNextKey);
    const Screen* tool = first_wait_showing(r, "Copy another diskette (Y/N)?");
    ASSERT_NE(tool, nullptr) << c.key << r.output;
    EXPECT_TRUE(tool->contains("Copying the diskette in drive " + from +
                               ": to drive " + to + ":"))
        << tool->picture();
    EXPECT_TRUE(tool->contains("Copy complete"));
    expect_menu_again(r);

    EXPECT_EQ(tree_of(session.drive(c.source).path()), source);
    const Tree copy = tree_of(session.drive(c.target).path());
    EXPECT_EQ(names_of(copy), names_of(source));
    EXPECT_EQ(copy, source) << "names, bytes and dates, folders too";
    EXPECT_EQ(label_shown(session, to + ":"),
              padded(" Volume in drive " + to + " is SOURCE"));
  }
}

TEST(RenameVolumeWithTools, SetsTheLabelAndASecondRunReadsItBack) {
  Session session;
  fill_diskette(session, 'B');
  const Tree files = tree_of(session.drive('B').path());
  RunResult r = session.run(
      "diskmenu", std::string("vb:{Enter}work disk{Enter}") + kNextKey);
  const Screen* tool = first_wait_showing(r, "Volume label (11 characters");
  ASSERT_NE(tool, nullptr) << r.output;
  // The interpreter ran LABEL with the typed drive, its talk from row 14.
  EXPECT_EQ(tool->text(8, 42, 2), "b:") << tool->picture();
  EXPECT_EQ(tool->text(14), padded(" Volume in drive B has no label"));
  EXPECT_EQ(tool->text(15, 1, 25), " Volume Serial Number is ");
  EXPECT_EQ(tool->text(17, 1, 46),
            "Volume label (11 characters, ENTER for none)? ");
  expect_menu_again(r);

  EXPECT_EQ(label_shown(session, "b:"),
            padded(" Volume in drive B is WORK DISK"));
  EXPECT_EQ(label_shown(session, "a:"),
            padded(" Volume in drive A has no label"));
  EXPECT_EQ(tree_of(session.drive('B').path()), files);
}

TEST(SystemDiskWithTools, BothBranchesLeaveHiddenSystemFiles) {
  constexpr uint8_t kHiddenSystem = dos::attr::kHidden | dos::attr::kSystem;
  struct {
    const char* keys;  // after Y, through the tool's questions
    bool formats;      // FORMAT /S, or else SYS and the pause
  } cases[] = {
      {"ay{Enter}n", true},
      {"anx", false},
  };
  for (const auto& c : cases) {
    Session session;
    fill_diskette(session, 'A');
    const std::string a = session.drive('A').path();
    RunResult r = session.run("diskmenu", std::string("y") + c.keys + kNextKey);
    if (c.formats) {
      const Screen* tool = first_wait_showing(r, "Format another (Y/N)?");
      ASSERT_NE(tool, nullptr) << r.output;
      EXPECT_TRUE(tool->contains("System transferred")) << tool->picture();
      EXPECT_TRUE(tool->contains("      1536 bytes used by system"));
      EXPECT_EQ(find_pause(r), nullptr);
    } else {
      const Screen* pause = find_pause(r);
      ASSERT_NE(pause, nullptr) << r.output;
      EXPECT_EQ(pause->text(3), padded("System transferred"))
          << pause->picture();
    }
    expect_menu_again(r);

    // A plain search finds the interpreter but not the system files.
    std::map<std::string, uint8_t> plain = dos_search(a, 0);
    std::string plain_names;
    for (const auto& [name, attributes] : plain) plain_names += name + " ";
    EXPECT_EQ(plain_names,
              c.formats ? "COMMAND.COM " : "COMMAND.COM README.TXT ")
        << c.keys;
    std::map<std::string, uint8_t> all = dos_search(a, kHiddenSystem);
    for (const char* name : {"VKBIOS.SYS", "VKDOS.SYS"}) {
      ASSERT_EQ(all.count(name), 1u) << name << " " << c.keys;
      EXPECT_EQ(all[name] & kHiddenSystem, kHiddenSystem) << name;
    }
    EXPECT_EQ(session.drive('A').exists("DOCS/LETTER.DOC"), !c.formats);
  }
}

// The report's lines as CHKDSK wrote them, from the pause screen.
int row_showing(const Screen& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.text(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

TEST(CheckDiskWithTools, ReportInBrightWhiteAndALostLinkGoesOnlyWithF) {
  struct {
    char answer;
    const char* says;
    bool link_stays;
  } cases[] = {
      {'n', "A:\\LOST is a link that leads nowhere", true},
      {'Y', "A:\\LOST was a lost link; removed", false},
  };
  for (const auto& c : cases) {
    Session session;
    session.drive('A').write("NOTE.TXT", std::string(1000, 'n'));
    const std::string lost = session.drive('A').path() + "/lost";
    fs::create_symlink("/nonexistent/target", lost);

    RunResult r = session.run(
        "diskmenu", std::string("ca:{Enter}") + c.answer + "x" + kNextKey);
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << r.output;
    struct {
      std::string line;
      bool shown;
    } lines[] = {
        {c.says, true},
        {"Errors found, F parameter not specified", c.link_stays},
        {"   1457664 bytes total disk space", true},
        {"      1024 bytes in 1 user files", true},
        {"   1456640 bytes available on disk", true},
    };
    for (const auto& l : lines) {
      const int row = row_showing(*pause, l.line);
      EXPECT_EQ(row != 0, l.shown) << l.line << "\n" << pause->picture();
      if (row != 0) {
        EXPECT_EQ(pause->attr(row, 2), kWhite) << l.line;
      }
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(lost)), c.link_stays) << c.answer;
    EXPECT_EQ(session.drive('A').read("NOTE.TXT"), std::string(1000, 'n'));
    expect_menu_again(r, kWhite);
  }
}

TEST(CheckDiskWithTools, FixedDriveIsReportedButNeverRepaired) {
  Session session;
  session.drive('C').write("NOTE.TXT", std::string(1000, 'n'));
  const std::string lost = session.drive('C').path() + "/lost";
  fs::create_symlink("/nonexistent/target", lost);
  const Tree home = tree_of(session.drive('C').path());

  RunResult r = session.run("diskmenu", std::string("cc:{Enter}yx") + kNextKey);
  const Screen* pause = find_pause(r);
  ASSERT_NE(pause, nullptr) << r.output;
  for (const char* line : {"C:\\LOST is a link that leads nowhere",
                           "Repairs are made on diskettes only.",
                           "     32768 bytes in 1 user files",
                           "     32768 bytes in each allocation unit"}) {
    EXPECT_NE(row_showing(*pause, line), 0) << line << "\n" << pause->picture();
  }
  EXPECT_TRUE(fs::exists(fs::symlink_status(lost)));
  EXPECT_EQ(tree_of(session.drive('C').path()), home);
  expect_menu_again(r, kWhite);
}

TEST(BadInputWithTools, NothingIsTouchedAndTheMenuComesBack) {
  const std::string x119(119, 'x');
  const std::string x113(113, 'x');
  const std::string x125(125, 'x');
  struct {
    std::string keys;
    const char* says;   // on a screen of the run
    const char* never;  // on no screen: the tool did not get that far
    uint8_t title;      // of the menu afterwards
  } cases[] = {
      // A typed drive of 127 characters is refused before any tool runs.
      {"ca:" + x125 + "{Enter}x", "Entry Too Long - Nothing Done",
       "Volume Serial Number", kWhite},
      {"va:" + x125 + "{Enter}x", "Entry Too Long - Nothing Done",
       "Volume Serial Number", kCyan},
      // The longest that fits reaches the tool, which names no drive in it.
      {"ca:" + x119 + "{Enter}nx", "Invalid drive specification",
       "Volume Serial Number", kWhite},
      {"va:" + x113 + "{Enter}", "Invalid drive specification",
       "Volume Serial Number", kCyan},
      // A colon, but no such drive.
      {"cQ:{Enter}yx", "Invalid drive specification", "Volume Serial Number",
       kWhite},
      {"vQ:{Enter}", "Invalid drive specification", "Volume Serial Number",
       kCyan},
      // Esc or Ctrl-C at a tool's prompt ends the tool before any work.
      {"fan{Esc}", "Insert new diskette for drive A:", "Formatting...", kCyan},
      {"fby{Ctrl-C}", "Insert new diskette for drive B:", "Formatting...",
       kCyan},
      {"da{Esc}", "Press ENTER when ready", "Copying the diskette", kCyan},
      // Format offers A and B only; C beeps and Esc leaves.
      {"fc{Esc}", "Format Drive A: or Drive B: ??", "Insert new diskette",
       kCyan},
  };
  for (const auto& c : cases) {
    Session session;
    fill_diskette(session, 'A');
    fill_diskette(session, 'B');
    fill_diskette(session, 'C');
    const Tree before[] = {tree_of(session.drive('A').path()),
                           tree_of(session.drive('B').path()),
                           tree_of(session.drive('C').path())};
    RunResult r = session.run("diskmenu", c.keys + kNextKey);
    bool said = false;
    for (const Screen& s : r.screens) {
      said = said || s.contains(c.says);
      EXPECT_FALSE(s.contains(c.never)) << c.keys << "\n" << s.picture();
    }
    EXPECT_TRUE(said) << c.keys << r.output;
    expect_menu_again(r, c.title);
    int i = 0;
    for (char d : {'A', 'B', 'C'}) {
      EXPECT_EQ(tree_of(session.drive(d).path()), before[i++])
          << c.keys << " on " << d;
    }
  }
}

// A diskette whose folder the user may not write stands for a write-
// protected one: each tool says it cannot write and A: stays as it was,
// its subfolder's files included.
TEST(ReadOnlyDisketteWithTools, ToolsSayWhyAndChangeNothing) {
  // The superuser writes through the host's folder rights.
  if (geteuid() == 0) GTEST_SKIP() << "root passes the folder's rights";
  const char* kProtected = "Drive A: is write-protected; nothing was changed.";
  struct {
    std::string keys;
    const char* says;
  } cases[] = {
      {"fan{Enter}", kProtected}, {"yay{Enter}", kProtected},
      {"yanx", kProtected},       {"db{Enter}", kProtected},
      {"va:{Enter}", kProtected}, {"ca:{Enter}yx", "could not be repaired"},
  };
  for (const auto& c : cases) {
    Session session;
    fill_diskette(session, 'A');
    fill_diskette(session, 'B');
    fs::create_symlink("/nonexistent/target",
                       session.drive('A').path() + "/lost");
    const std::string a = session.drive('A').path();
    // Asked once beforehand, so no tool needs to write it.
    ASSERT_EQ(session.run("chkdsk.exe", "", {"A:"}).exit_code, 1);
    const Tree before = tree_of(a);
    fs::permissions(a, fs::perms::owner_read | fs::perms::owner_exec);
    RunResult r = session.run("diskmenu", c.keys + kNextKey);
    bool said = false;
    for (const Screen& s : r.screens) said = said || s.contains(c.says);
    EXPECT_TRUE(said) << c.keys << "\n" << r.last().picture();
    expect_menu_again(r, c.keys[0] == 'c' ? kWhite : kCyan);
    fs::permissions(a, fs::perms::owner_all);
    EXPECT_EQ(tree_of(a), before) << c.keys;
  }
}

// A: as a 1.44M image made by mkfs.fat, holding one file; empty when the
// host has no FAT tools.
std::string image_drive(Session& session, testing_support::TempDir& folder) {
  if (!testing_support::have_fat_tools()) return "";
  const std::string image =
      testing_support::make_image(folder.path() + "/a.img", 1440);
  const std::string note = folder.write("note.txt", std::string(1000, 'n'));
  testing_support::run_tool({"mcopy", "-i", image, note, "::NOTE.TXT"});
  session.set("VOSKARI_DRIVE_A", image);
  return image;
}

TEST(FormatWithTools, AnImageGetsAFreshFileSystemAndItsLabel) {
  Session session;
  testing_support::TempDir folder;
  const std::string image = image_drive(session, folder);
  if (image.empty()) GTEST_SKIP() << "dosfstools and mtools are needed";
  RunResult r = session.run(
      "diskmenu", std::string("fay{Enter}image one{Enter}n") + kNextKey);
  const Screen* tool = first_wait_showing(r, "Format another (Y/N)?");
  ASSERT_NE(tool, nullptr) << r.output;
  EXPECT_TRUE(tool->contains("   1457664 bytes available on disk"))
      << tool->picture();
  expect_menu_again(r);
  EXPECT_EQ(testing_support::fsck_complaints(image), "");
  EXPECT_NE(testing_support::run_tool({"mlabel", "-s", "-i", image, "::"})
                .output.find("IMAGE ONE"),
            std::string::npos);
  EXPECT_EQ(label_shown(session, "a:"),
            padded(" Volume in drive A is IMAGE ONE"));
}

TEST(CheckDiskWithTools, LostClustersOnAnImageAreSavedOnlyWithF) {
  struct {
    char answer;
    const char* says;
    const char* files;  // the figure of the disk as the check left it
    bool clean_after;
  } cases[] = {
      {'n', "3 lost allocation units found in 1 chains",
       "      1024 bytes in 1 user files", false},
      {'Y', "3 lost allocation units found in 1 chains, saved as FILEnnnn.CHK",
       "      2560 bytes in 2 user files", true},
  };
  for (const auto& c : cases) {
    Session session;
    testing_support::TempDir folder;
    const std::string image = image_drive(session, folder);
    if (image.empty()) GTEST_SKIP() << "dosfstools and mtools are needed";
    // Clusters 500 to 502 in use by no file, as a crash leaves them.
    ASSERT_TRUE(testing_support::set_fat_entries(
        image, {{500, 501}, {501, 502}, {502, testing_support::kFatEnd}}));
    RunResult r = session.run(
        "diskmenu", std::string("ca:{Enter}") + c.answer + "x" + kNextKey);
    const Screen* pause = find_pause(r);
    ASSERT_NE(pause, nullptr) << r.output;
    const int row = row_showing(*pause, c.says);
    ASSERT_NE(row, 0) << pause->picture();
    EXPECT_EQ(pause->attr(row, 2), kWhite);
    EXPECT_NE(row_showing(*pause, c.files), 0) << pause->picture();
    EXPECT_EQ(testing_support::fsck_complaints(image).empty(), c.clean_after)
        << c.answer;
    EXPECT_EQ(testing_support::mtype(image, "::NOTE.TXT"),
              std::string(1000, 'n'));
    expect_menu_again(r, kWhite);
  }
}

}  // namespace
}  // namespace diskmenu_tests
