// The disk tools run headless on temporary diskette folders: what they
// say, and what the folders hold afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/session.h"
#include "tests/tools/shown.h"

namespace {
namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Session;
using tools_tests::shown;

class DiskTools : public ::testing::Test {
 protected:
  Session session;
  testing_support::TempDir outside;

  std::string a(const std::string& name) {
    return (fs::path(session.drive('A').path()) / name).string();
  }
  std::string b(const std::string& name) {
    return (fs::path(session.drive('B').path()) / name).string();
  }
};

TEST_F(DiskTools, FormatEmptiesTheDisketteOnlyAndSetsLabelAndSystem) {
  session.drive('A').write("OLD.TXT", "old");
  session.drive('A').write("SUB/DEEP.TXT", "deep");
  std::string precious = outside.write("precious.txt", "keep me");
  fs::create_symlink(precious, a("link.txt"));

  RunResult run =
      session.run("format.com", "{Enter}my disk{Enter}n", {"A:", "/V", "/S"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  std::string screen = shown(run);
  EXPECT_NE(screen.find("Format complete"), std::string::npos) << screen;
  EXPECT_NE(screen.find("System transferred"), std::string::npos);
  EXPECT_NE(screen.find("1457664 bytes total disk space"), std::string::npos);
  EXPECT_NE(screen.find("Format another (Y/N)?"), std::string::npos);

  EXPECT_FALSE(session.drive('A').exists("OLD.TXT"));
  EXPECT_FALSE(session.drive('A').exists("SUB"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(a("link.txt"))));
  EXPECT_EQ(outside.read("precious.txt"), "keep me");
  EXPECT_TRUE(fs::exists(a("command.com")));

  // A fresh program sees the label and the two hidden system files.
  RunResult check = session.run("chkdsk.exe", "", {"A:"});
  std::string report = shown(check);
  EXPECT_NE(report.find(" Volume MY DISK"), std::string::npos) << report;
  EXPECT_NE(report.find("in 2 hidden files"), std::string::npos) << report;
}

TEST_F(DiskTools, FormatAnotherRepeatsUntilNo) {
  session.drive('A').write("ONE.TXT", "1");
  RunResult run = session.run("format.com", "{Enter}y{Enter}n", {"A:"});
  ASSERT_EQ(run.exit_code, 0);
  // The second round asks for its diskette below the first answer.
  bool asked_again = false;
  for (const auto& screen : run.screens)
    asked_again = asked_again || (screen.contains("Format another (Y/N)?Y") &&
                                  screen.contains("Insert new diskette"));
  EXPECT_TRUE(asked_again);
  EXPECT_TRUE(run.last().contains("Format another (Y/N)?N")) << shown(run);
}

TEST_F(DiskTools, FixedDrivesAreRefusedAndUntouched) {
  session.drive('C').write("HOME.TXT", "mine");
  struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"format.com", {"C:"}},
      {"sys.com", {"C:"}},
      {"diskcopy.com", {"C:", "A:"}},
      {"diskcopy.com", {"A:", "C:"}},
  };
  for (const auto& c : cases) {
    RunResult run = session.run(c.tool, "{Enter}{Enter}", c.args);
    EXPECT_EQ(run.exit_code, 4) << c.tool;
    EXPECT_NE(shown(run).find("fixed disk"), std::string::npos) << shown(run);
    EXPECT_EQ(session.drive('C').read("HOME.TXT"), "mine") << c.tool;
  }
}

// A diskette folder that holds another drive's folder would empty that
// drive too: a format or a copy onto it is refused before any prompt.
TEST_F(DiskTools, DisketteHoldingAnotherDriveIsNotEmptied) {
  session.drive('A').write("WORK/PLAN.TXT", "plan");
  session.drive('B').write("SOURCE.TXT", "s");
  session.set("VOSKARI_DRIVE_D", a("WORK"));
  struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"format.com", {"A:"}},
      {"format.com", {"A:", "/S"}},
      {"diskcopy.com", {"B:", "A:"}},
  };
  for (const auto& c : cases) {
    RunResult run = session.run(c.tool, "{Enter}n", c.args);
    EXPECT_EQ(run.exit_code, 4) << c.tool << shown(run);
    EXPECT_NE(shown(run).find("Drive A: holds the folder of drive D:"),
              std::string::npos)
        << shown(run);
    EXPECT_EQ(shown(run).find("Insert"), std::string::npos) << shown(run);
    EXPECT_EQ(session.drive('A').read("WORK/PLAN.TXT"), "plan") << c.tool;
  }
  // Copying from it empties nothing of it.
  RunResult copy = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(copy.exit_code, 0) << shown(copy);
  EXPECT_EQ(session.drive('B').read("WORK/PLAN.TXT"), "plan");
}

TEST_F(DiskTools, DiskcopyMakesAnExactCopy) {
  session.drive('A').write("README.TXT", "read me");
  session.drive('A').write("DOCS/LETTER.DOC", "dear");
  session.drive('B').write("STALE.TXT", "gone after the copy");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(a("README.TXT"), old);
  ASSERT_EQ(session.run("label.exe", "SOURCE{Enter}", {"A:"}).exit_code, 0);

  RunResult run = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_NE(shown(run).find("Copy another diskette (Y/N)?"), std::string::npos);
  EXPECT_EQ(session.drive('B').read("README.TXT"), "read me");
  EXPECT_EQ(session.drive('B').read("DOCS/LETTER.DOC"), "dear");
  EXPECT_FALSE(session.drive('B').exists("STALE.TXT"));
  EXPECT_EQ(fs::last_write_time(b("README.TXT")), old);

  RunResult label = session.run("label.exe", "{Enter}n", {"B:"});
  EXPECT_NE(shown(label).find(" Volume in drive B is SOURCE"),
            std::string::npos)
      << shown(label);

  // Stopped at the prompt: the exit code of a copy the user ended, and
  // the target as it was.
  session.drive('B').write("LATER.TXT", "later");
  RunResult stopped = session.run("diskcopy.com", "{Esc}", {"A:", "B:"});
  EXPECT_EQ(stopped.exit_code, 2) << shown(stopped);
  EXPECT_EQ(session.drive('B').read("LATER.TXT"), "later");
}

TEST_F(DiskTools, DiskcopyRefusesOneDiskForBoth) {
  session.drive('A').write("KEEP.TXT", "k");
  session.drive('A').write("INNER/MINE.TXT", "m");
  RunResult run = session.run("diskcopy.com", "{Enter}", {"A:", "A:"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(session.drive('A').read("KEEP.TXT"), "k");

  // B: mapped onto A:'s folder, into a folder of it, or onto a link to it,
  // is the same disk: emptying the target would empty the source.
  const std::string link = outside.path() + "/to-a";
  fs::create_symlink(a(""), link);
  for (const std::string& folder : {a(""), a("INNER"), link}) {
    session.set("VOSKARI_DRIVE_B", folder);
    for (const auto& args : {std::vector<std::string>{"A:", "B:"},
                             std::vector<std::string>{"B:", "A:"}}) {
      run = session.run("diskcopy.com", "{Enter}n", args);
      EXPECT_EQ(run.exit_code, 4) << folder << shown(run);
      EXPECT_NE(shown(run).find("two different diskette"), std::string::npos)
          << shown(run);
      EXPECT_EQ(session.drive('A').read("KEEP.TXT"), "k") << folder;
      EXPECT_EQ(session.drive('A').read("INNER/MINE.TXT"), "m") << folder;
    }
  }
}

TEST_F(DiskTools, LabelRefusesForbiddenCharactersAndStoresCapitals) {
  // A character the drive cannot hold is refused at the prompt, which asks
  // again, rather than failing the store after it.
  RunResult run = session.run(
      "label.exe", "bad*name{Enter}a|b{Enter}caf\u00e9 1{Enter}", {"B:"});
  ASSERT_EQ(run.exit_code, 0);
  std::string screen = shown(run);
  EXPECT_NE(screen.find(" Volume in drive B has no label"), std::string::npos)
      << screen;
  const size_t first = screen.find("Invalid characters in volume label");
  ASSERT_NE(first, std::string::npos) << screen;
  EXPECT_NE(screen.find("Invalid characters in volume label", first + 1),
            std::string::npos)
      << screen;
  RunResult again = session.run("label.exe", "{Enter}n", {"B:"});
  // A code page 437 letter is a DOS name's, in its capital.
  EXPECT_NE(shown(again).find(" Volume in drive B is CAF\x90 1"),
            std::string::npos)
      << shown(again);
}

// System files whose names are links to files outside the diskette: SYS
// puts its own files there and the outside files stay as they were.
TEST_F(DiskTools, SysReplacesLinksAndNeverWritesThroughThem) {
  const std::string theirs = outside.write("theirs.txt", "keep me");
  chmod(theirs.c_str(), 0644);
  for (const char* name : {"command.com", "vkbios.sys"})
    fs::create_symlink(theirs, a(name));
  RunResult run = session.run("sys.com", "", {"A:"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_EQ(outside.read("theirs.txt"), "keep me");
  struct stat st {};
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  for (const char* name : {"command.com", "vkbios.sys"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(a(name)))) << name;
  }
}

TEST_F(DiskTools, SysTransfersTheSystemFiles) {
  session.drive('A').write("DATA.TXT", "data");
  RunResult run = session.run("sys.com", "", {"A:"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_NE(shown(run).find("System transferred"), std::string::npos);
  EXPECT_EQ(session.drive('A').read("DATA.TXT"), "data");
  EXPECT_TRUE(fs::exists(a("command.com")));
  EXPECT_TRUE(fs::exists(a("vkbios.sys")));

  // With no interpreter on Z: there is nothing to transfer: a failure that
  // says so, not one of room, nor a stop by the user.
  testing_support::TempDir empty_z;
  session.set("VOSKARI_DRIVE_Z", empty_z.path());
  struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"sys.com", {"B:"}},
      {"format.com", {"B:", "/S"}},
  };
  for (const auto& c : cases) {
    RunResult failed = session.run(c.tool, "{Enter}n", c.args);
    EXPECT_EQ(failed.exit_code, 4) << c.tool << shown(failed);
    EXPECT_NE(shown(failed).find("No system to transfer: Z:\\COMMAND.COM "
                                 "not found"),
              std::string::npos)
        << shown(failed);
  }
}

TEST_F(DiskTools, ChkdskReportsAndRepairsWhatItCan) {
  session.drive('A').write("NOTE.TXT", std::string(1000, 'n'));
  session.drive('A').write("Long File Name.txt", "x");
  fs::create_symlink("/nonexistent/target", a("lost"));

  RunResult report = session.run("chkdsk.exe", "", {"A:"});
  std::string text = shown(report);
  EXPECT_EQ(report.exit_code, 1) << text;
  // A long host name has its alias: no damage.
  EXPECT_EQ(text.find("has no DOS name"), std::string::npos) << text;
  EXPECT_NE(text.find("A:\\LOST is a link that leads nowhere"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Errors found, F parameter not specified"),
            std::string::npos);
  EXPECT_NE(text.find("1536 bytes in 2 user files"), std::string::npos) << text;
  EXPECT_NE(text.find("1457664 bytes total disk space"), std::string::npos);
  // The volume heads the report, the entries found follow, the figures last.
  const size_t volume = text.find(" Volume Serial Number is ");
  ASSERT_NE(volume, std::string::npos) << text;
  EXPECT_LT(volume, text.find("A:\\LOST")) << text;
  EXPECT_LT(text.find("A:\\LOST"), text.find("bytes total disk space"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(a("lost"))));

  RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  EXPECT_EQ(fixed.exit_code, 0) << shown(fixed);
  EXPECT_FALSE(fs::exists(fs::symlink_status(a("lost"))));
  EXPECT_TRUE(fs::exists(a("Long File Name.txt")));
  EXPECT_EQ(session.run("chkdsk.exe", "", {"A:"}).exit_code, 0);
}

// Repairs change the folders being walked; the figures must still count
// every entry once, as the repaired disk holds them.
TEST_F(DiskTools, ChkdskFiguresAfterRepairsAreThoseOfTheRepairedDisk) {
  for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"})
    session.drive('A').write(name, name);
  session.drive('A').write("Long File Name.txt", "x");
  session.drive('A').write("Long Folder Name/Inner Long Name.txt", "y");
  fs::create_symlink("/nonexistent/target", a("lost"));
  fs::create_symlink("/nonexistent/target", a("lost2"));

  RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  ASSERT_EQ(fixed.exit_code, 0) << shown(fixed);
  RunResult again = session.run("chkdsk.exe", "", {"A:"});
  ASSERT_EQ(again.exit_code, 0) << shown(again);
  for (const RunResult* run : {&fixed, &again}) {
    const std::string text = shown(*run);
    EXPECT_NE(text.find("   512 bytes in 1 directories"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  3072 bytes in 6 user files"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("hidden files"), std::string::npos) << text;
  }
  // Nothing is lost, and no name the user gave is changed.
  EXPECT_TRUE(session.drive('A').exists("Long Folder Name"));
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(a("")))
    files += e.is_regular_file() && e.path().filename().string()[0] != '.';
  EXPECT_EQ(files, 6u);
}

// Folder rights the superuser passes through; checked as an ordinary user.
TEST_F(DiskTools, FolderRightsNeitherStopAFormatNorHideFromACopy) {
  if (geteuid() == 0) GTEST_SKIP() << "root passes the folders' rights";
  // A read-only folder arrives with its rights, and a second copy and a
  // format still empty the target, as on DOS.
  session.drive('A').write("KEEP/NOTE.TXT", "note");
  fs::permissions(a("KEEP"), fs::perms::owner_read | fs::perms::owner_exec);
  for (int round = 0; round < 2; ++round) {
    RunResult copy = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
    EXPECT_EQ(copy.exit_code, 0) << round << shown(copy);
    EXPECT_EQ(session.drive('B').read("KEEP/NOTE.TXT"), "note") << round;
  }
  RunResult format = session.run("format.com", "{Enter}n", {"B:"});
  EXPECT_EQ(format.exit_code, 0) << shown(format);
  EXPECT_FALSE(session.drive('B').exists("KEEP"));

  // A folder that cannot be read fails the copy rather than arriving empty.
  session.drive('A').write("SECRET/PLAN.TXT", "plan");
  fs::permissions(a("SECRET"), fs::perms::none);
  RunResult copy = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(copy.exit_code, 3) << shown(copy);
  EXPECT_NE(shown(copy).find("Copy process ended"), std::string::npos)
      << shown(copy);
}

}  // namespace

namespace {

// Checks, listings and a label left as it was write nothing: no records
// file appears on the diskette, and none in the home folder (C:).
TEST_F(DiskTools, QueriesWriteNothing) {
  session.drive('A').write("NOTE.TXT", "n");
  struct {
    const char* tool;
    const char* keys;
    std::vector<std::string> args;
  } cases[] = {
      {"chkdsk.exe", "", {"A:"}},
      {"chkdsk.exe", "", {"C:"}},
      {"label.exe", "{Enter}", {"A:"}},
  };
  for (const auto& c : cases) {
    RunResult run = session.run(c.tool, c.keys, c.args);
    EXPECT_EQ(run.exit_code, 0) << c.tool << shown(run);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(a(".voskari-disk"))));
  EXPECT_FALSE(session.drive('C').exists(".voskari-disk"));
  // The serial number shown stays the same from run to run all the same.
  RunResult one = session.run("label.exe", "{Enter}", {"A:"});
  RunResult two = session.run("label.exe", "{Enter}", {"A:"});
  const std::string serial = " Volume Serial Number is ";
  const std::string first = shown(one).substr(shown(one).find(serial), 34);
  EXPECT_EQ(first, shown(two).substr(shown(two).find(serial), 34));
}

// The home folder stands as C: by default: LABEL refuses to write records
// there, and labels a fixed drive the user mapped with a setting.
TEST_F(DiskTools, LabelWritesOnlyOnAMappedFixedDrive) {
  RunResult home = session.run("label.exe", "HOME{Enter}", {"C:"});
  EXPECT_EQ(home.exit_code, 4) << shown(home);
  EXPECT_NE(shown(home).find("Drive C: is a folder of your own and keeps no "
                             "volume label;"),
            std::string::npos)
      << shown(home);
  EXPECT_FALSE(session.drive('C').exists(".voskari-disk"));

  session.set("VOSKARI_DRIVE_D", outside.path());
  RunResult mapped = session.run("label.exe", "WORK{Enter}", {"D:"});
  EXPECT_EQ(mapped.exit_code, 0) << shown(mapped);
  RunResult again = session.run("label.exe", "{Enter}", {"D:"});
  EXPECT_NE(shown(again).find(" Volume in drive D is WORK"), std::string::npos)
      << shown(again);
}

// A records file that is a link, a fifo or a link to an endless device is
// never written through nor waited on: the tools finish, the outside file
// keeps its bytes, and a new label replaces the link with records.
TEST_F(DiskTools, RecordsFileIsNeverWrittenThroughOrWaitedOn) {
  const std::string target = outside.write("outside.txt", "keep me");
  fs::create_symlink(target, a(".voskari-disk"));
  EXPECT_EQ(session.run("chkdsk.exe", "", {"A:"}).exit_code, 0);
  EXPECT_EQ(session.run("sys.com", "", {"A:"}).exit_code, 0);
  RunResult label = session.run("label.exe", "MINE{Enter}", {"A:"});
  EXPECT_EQ(label.exit_code, 0) << shown(label);
  EXPECT_EQ(outside.read("outside.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(a(".voskari-disk"))));
  RunResult check = session.run("chkdsk.exe", "", {"A:"});
  EXPECT_NE(shown(check).find(" Volume MINE"), std::string::npos)
      << shown(check);

  for (const char* kind : {"fifo", "zero"}) {
    fs::remove(a(".voskari-disk"));
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo(a(".voskari-disk").c_str(), 0600), 0);
    else
      fs::create_symlink("/dev/zero", a(".voskari-disk"));
    RunResult run = session.run("chkdsk.exe", "", {"A:"});
    EXPECT_EQ(run.exit_code, 0) << kind << shown(run);
    EXPECT_EQ(shown(run).find(" Volume MINE"), std::string::npos) << kind;
  }
}

}  // namespace

namespace {

// Sets or clears the host's immutable flag; false where the host refuses.
bool set_immutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

// SYS on a diskette without room for the system says so and leaves the
// diskette as it was: no empty interpreter, no files marked system.
TEST_F(DiskTools, SysWithoutRoomChangesNothing) {
  // 1,024 bytes free: two clusters, one fewer than the system files take.
  session.drive('A').write("FULL.DAT", std::string((2847 - 2) * 512, 'f'));
  RunResult run = session.run("sys.com", "", {"A:"});
  EXPECT_EQ(run.exit_code, 4) << shown(run);
  EXPECT_NE(shown(run).find("No room for system on destination disk"),
            std::string::npos)
      << shown(run);
  for (const char* name : {"command.com", "vkbios.sys", "vkdos.sys"})
    EXPECT_FALSE(fs::exists(a(name))) << name;
  RunResult check = session.run("chkdsk.exe", "", {"A:"});
  EXPECT_EQ(shown(check).find("hidden files"), std::string::npos)
      << shown(check);

  // FORMAT /S with nothing to transfer keeps the diskette too.
  session.drive('B').write("KEEP.TXT", "k");
  testing_support::TempDir empty_z;
  session.set("VOSKARI_DRIVE_Z", empty_z.path());
  RunResult format = session.run("format.com", "{Enter}n", {"B:", "/S"});
  EXPECT_EQ(format.exit_code, 4) << shown(format);
  EXPECT_EQ(session.drive('B').read("KEEP.TXT"), "k");
}

// A diskette holding something the host will not let go is found before
// anything is removed: the format fails and every file, the label and
// the serial number stay.
TEST_F(DiskTools, FormatThatCannotEmptyTheDisketteRemovesNothing) {
  session.drive('A').write("KEEP.TXT", "keep");
  const std::string locked = session.drive('A').write("SUB/LOCKED.TXT", "l");
  ASSERT_EQ(session.run("label.exe", "MINE{Enter}", {"A:"}).exit_code, 0);
  if (!set_immutable(locked, true))
    GTEST_SKIP() << "the host does not let this user make a file immutable";
  RunResult before = session.run("label.exe", "{Enter}", {"A:"});
  RunResult run = session.run("format.com", "{Enter}n", {"A:"});
  RunResult after = session.run("label.exe", "{Enter}", {"A:"});
  set_immutable(locked, false);
  EXPECT_EQ(run.exit_code, 4) << shown(run);
  EXPECT_NE(shown(run).find("Format failed"), std::string::npos) << shown(run);
  EXPECT_EQ(shown(run).find("Format complete"), std::string::npos);
  EXPECT_EQ(session.drive('A').read("KEEP.TXT"), "keep");
  EXPECT_EQ(session.drive('A').read("SUB/LOCKED.TXT"), "l");
  EXPECT_NE(shown(after).find(" Volume in drive A is MINE"), std::string::npos)
      << shown(after);
  const std::string serial = " Volume Serial Number is ";
  EXPECT_EQ(shown(before).substr(shown(before).find(serial), 34),
            shown(after).substr(shown(after).find(serial), 34));
}

}  // namespace

namespace {

// The figure a report line gives before its words, or -1.
long long figure_before(const std::string& report, const std::string& words) {
  const size_t at = report.find(words);
  if (at == std::string::npos) return -1;
  size_t start = report.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return std::stoll(report.substr(start, at - start));
}

// Host dot-files are hidden files and long host names have their aliases:
// neither is damage, and /F renames nothing the user made.
TEST_F(DiskTools, ChkdskTakesOrdinaryHostNamesAsTheyAre) {
  session.drive('A').write(".hidden", "h");
  session.drive('A').write(".profile", "p");
  session.drive('A').write("A Long Name.text", "x");
  for (const char* fix : {"", "/F"}) {
    std::vector<std::string> args{"A:"};
    if (*fix != '\0') args.push_back(fix);
    RunResult run = session.run("chkdsk.exe", "", args);
    const std::string text = shown(run);
    EXPECT_EQ(run.exit_code, 0) << fix << text;
    EXPECT_NE(text.find("1024 bytes in 2 hidden files"), std::string::npos)
        << text;
    EXPECT_NE(text.find("512 bytes in 1 user files"), std::string::npos)
        << text;
  }
  for (const char* name : {".hidden", ".profile", "A Long Name.text"})
    EXPECT_TRUE(session.drive('A').exists(name)) << name;
}

// A fixed drive is a folder on a larger disk; its report adds up all the
// same: total = hidden files + directories + user files + available, also
// when its files hold more than the figures can show.
TEST_F(DiskTools, ChkdskFiguresOfAFixedDriveAddUp) {
  session.drive('C').write("ONE.TXT", "1");
  session.drive('C').write("SUB/TWO.TXT", std::string(40000, '2'));
  session.drive('C').write(".hidden", "h");
  for (const uint64_t sparse : {uint64_t{0}, uint64_t{3} << 30}) {
    SCOPED_TRACE(sparse);
    if (sparse != 0) {
      session.drive('C').write("BIG.DAT", "");
      std::filesystem::resize_file(session.drive('C').path() + "/BIG.DAT",
                                   sparse);
    }
    const char* user_files =
        sparse != 0 ? " bytes in 3 user files" : " bytes in 2 user files";
    RunResult run = session.run("chkdsk.exe", "", {"C:"});
    const std::string text = shown(run);
    ASSERT_EQ(run.exit_code, 0) << text;
    const long long total = figure_before(text, " bytes total disk space");
    const long long hidden = figure_before(text, " bytes in 1 hidden files");
    const long long folders = figure_before(text, " bytes in 1 directories");
    const long long user = figure_before(text, user_files);
    const long long free = figure_before(text, " bytes available on disk");
    ASSERT_TRUE(total > 0 && hidden > 0 && folders > 0 && user > 0 && free >= 0)
        << text;
    EXPECT_EQ(total, hidden + folders + user + free) << text;
    const long long unit =
        figure_before(text, " bytes in each allocation unit");
    EXPECT_EQ(figure_before(text, " total allocation units on disk") * unit,
              total);
  }
}

// A diskette folder the host filled past a diskette's capacity is an
// error with the excess, and no diskette copy is made of it.
TEST_F(DiskTools, AnOverfullDisketteIsReportedAndNotCopied) {
  session.drive('A').write("BIG.DAT", std::string(1457664 + 1024, 'b'));
  session.drive('B').write("KEEP.TXT", "k");
  RunResult check = session.run("chkdsk.exe", "", {"A:"});
  EXPECT_EQ(check.exit_code, 1) << shown(check);
  EXPECT_NE(shown(check).find("The disk holds 1024 bytes more than a "
                              "diskette can hold"),
            std::string::npos)
      << shown(check);
  RunResult copy = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(copy.exit_code, 4) << shown(copy);
  EXPECT_NE(shown(copy).find("the source holds more than the target"),
            std::string::npos)
      << shown(copy);
  EXPECT_EQ(session.drive('B').read("KEEP.TXT"), "k");
  EXPECT_FALSE(session.drive('B').exists("BIG.DAT"));
}

// The source is read whole before the target changes: a file that cannot
// be read, or a fifo, ends the copy with the target as it was.
TEST_F(DiskTools, DiskcopyThatCannotReadTheSourceLeavesTheTarget) {
  session.drive('A').write("GOOD.TXT", "good");
  session.drive('B').write("KEEP.TXT", "k");
  ASSERT_EQ(mkfifo(a("PIPE").c_str(), 0600), 0);
  RunResult fifo = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(fifo.exit_code, 3) << shown(fifo);
  EXPECT_NE(shown(fifo).find("Copy process ended: the source could not be "
                             "read."),
            std::string::npos)
      << shown(fifo);
  EXPECT_EQ(shown(fifo).find("Copy complete"), std::string::npos);
  EXPECT_EQ(session.drive('B').read("KEEP.TXT"), "k");
  EXPECT_FALSE(session.drive('B').exists("GOOD.TXT"));
  fs::remove(a("PIPE"));

  if (geteuid() == 0) return;  // the superuser reads every file
  session.drive('A').write("SECRET.TXT", "s");
  fs::permissions(a("SECRET.TXT"), fs::perms::none);
  RunResult unreadable = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(unreadable.exit_code, 3) << shown(unreadable);
  EXPECT_NE(shown(unreadable).find("the source could not be read"),
            std::string::npos);
  EXPECT_EQ(session.drive('B').read("KEEP.TXT"), "k");
}

}  // namespace

namespace {

// /? (and --help, as a shell user types it) is answered with the usage,
// as DOS tools answer it, and nothing else is done.
TEST_F(DiskTools, SlashQuestionMarkShowsTheUsageAndDoesNothing) {
  session.drive('A').write("KEEP.TXT", "kept");
  struct {
    const char* program;
    const char* usage;
  } cases[] = {
      {"chkdsk.exe", "CHKDSK [drive:] [/F]"},
      {"diskcopy.com", "DISKCOPY drive1: drive2:"},
      {"format.com", "FORMAT drive: [/S] [/V]"},
      {"label.exe", "LABEL [drive:]"},
      {"sys.com", "SYS drive:"},
      {"command.com", "COMMAND [/C string]"},
  };
  for (const auto& c : cases) {
    // COMMAND takes /? as its first word only: after /C it is the
    // command's.
    const bool interpreter = std::string(c.program) == "command.com";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/?"}, {"a:", "/?"}, {"--help"}}) {
      if (interpreter && args.size() > 1) continue;
      SCOPED_TRACE(std::string(c.program) + " " + args.front() + " " +
                   args.back());
      const RunResult r = session.run(c.program, "", args);
      EXPECT_EQ(r.exit_code, 0);
      ASSERT_FALSE(r.screens.empty());
      EXPECT_TRUE(r.last().contains(c.usage)) << r.last().picture();
      EXPECT_FALSE(r.last().contains("Invalid drive")) << r.last().picture();
      EXPECT_EQ(session.drive('A').read("KEEP.TXT"), "kept");
    }
  }
}

}  // namespace
