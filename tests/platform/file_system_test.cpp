#include "platform/drives/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

// The folders of the platform fixture seen as a home folder (C:'s), a
// folder outside it (D:'s), the data and the tools folders; nothing is
// mapped, so C: follows from home and the start folder.
class Host : public testing_support::TempDrives {
 protected:
  platform::Settings settings(const std::string& start) const {
    platform::Settings s;
    s.home = home.path();
    s.start_dir = start;
    s.data_dir = data.path() + "/voskari";
    s.tools_dir = tools.path();
    return s;
  }

  const TempDir& home = c_;
  const TempDir& outside = d_;
  const TempDir& data = data_;
  const TempDir& tools = tools_;
};

class DriveMap : public Host {};

std::string cwd(const FileSystem& fs, uint8_t drive = 0) {
  char out[64] = "unset";
  if (!fs.current_directory(drive, out)) return "<error>";
  return out;
}

std::string host_of(FileSystem& fs, const char* path) {
  auto host = fs.host_path(path);
  return host ? host.value : "<error>";
}

TEST_F(DriveMap, StartedInsideHomeCIsHomeAtTheStartFolder) {
  home.mkdir("work/docs");
  FileSystem fs(settings(home.path() + "/work/docs"));
  EXPECT_EQ(fs.current_drive(), 2);
  EXPECT_EQ(cwd(fs), "WORK\\DOCS");
  EXPECT_EQ(host_of(fs, "C:\\"), home.path());
  EXPECT_EQ(host_of(fs, "C:\\WORK"), home.path() + "/work");
}

TEST_F(DriveMap, StartedOutsideHomeCIsTheStartFolderAtItsRoot) {
  FileSystem fs(settings(outside.path()));
  EXPECT_EQ(cwd(fs), "");
  EXPECT_EQ(host_of(fs, "C:\\"), outside.path());
}

TEST_F(DriveMap, DefaultDrivesAndAbsentLetters) {
  FileSystem fs(settings(outside.path()));
  // A: and B: are diskettes in the data folder, made when first needed.
  EXPECT_TRUE(fs.is_diskette(0));
  EXPECT_TRUE(fs.is_diskette(1));
  EXPECT_FALSE(fs.is_diskette(2));
  EXPECT_FALSE(data.exists("voskari/drive-a"));
  EXPECT_EQ(fs.free_space(1).total_clusters, 2847);
  EXPECT_TRUE(data.exists("voskari/drive-a"));
  EXPECT_FALSE(data.exists("voskari/drive-b"));
  EXPECT_EQ(host_of(fs, "Z:\\"), tools.path());
  // Any other letter is absent.
  for (int d : {3, 4, 24}) {
    EXPECT_FALSE(fs.drive_exists(uint8_t(d)));
    EXPECT_EQ(fs.free_space(uint8_t(d + 1)).sectors_per_cluster, 0xFFFF);
    char out[64];
    EXPECT_EQ(fs.current_directory(uint8_t(d + 1), out).error,
              Error::InvalidDrive);
  }
  EXPECT_EQ(fs.open("D:\\X.TXT", 0).error, Error::PathNotFound);
  EXPECT_EQ(fs.change_directory("E:\\").error, Error::PathNotFound);
  // Selecting a missing drive is ignored; the answer is the letter count.
  EXPECT_EQ(fs.select_drive(4), 26);
  EXPECT_EQ(fs.current_drive(), 2);
  EXPECT_EQ(fs.select_drive(25), 26);
  EXPECT_EQ(fs.current_drive(), 25);
}

TEST_F(DriveMap, SettingsMapAnyLetterAndTheStartFolderPicksTheDrive) {
  TempDir d_root, a_root;
  d_root.mkdir("src/lib");
  platform::Settings s = settings(d_root.path() + "/src/lib");
  s.drives[3] = d_root.path();  // D:
  s.drives[0] = a_root.path();  // replaces the default A:
  s.drives[25] = "";            // an empty setting takes Z: away
  FileSystem fs(s);
  // C: is the start folder (outside home) and holds it too: C: wins.
  EXPECT_EQ(fs.current_drive(), 2);
  EXPECT_EQ(cwd(fs, 4), "SRC\\LIB");
  EXPECT_EQ(host_of(fs, "A:\\"), a_root.path());
  EXPECT_TRUE(fs.is_diskette(0));
  EXPECT_FALSE(fs.drive_exists(25));

  // With C: elsewhere, the drive holding the start folder is current.
  s.drives[2] = outside.path();
  FileSystem other(s);
  EXPECT_EQ(other.current_drive(), 3);
  EXPECT_EQ(cwd(other), "SRC\\LIB");
  EXPECT_EQ(cwd(other, 3), "");
}

// A setting naming a folder that is not there (a mistyped image name, say)
// is a drive that is not ready: nothing is made for it, and a copy has
// nowhere to land.
TEST_F(DriveMap, AMissingFolderASettingNamesIsNotMade) {
  platform::Settings s = settings(outside.path());
  const std::string typo = outside.path() + "/floppy.imgg";
  s.drives[0] = typo;
  FileSystem fs(s);
  EXPECT_EQ(fs.ready(0).error, Error::NotReady);
  EXPECT_FALSE(fs.create("A:\\COPY.TXT", 0));
  EXPECT_FALSE(fs.make_directory("A:\\SUB"));
  struct stat st {};
  EXPECT_NE(stat(typo.c_str(), &st), 0) << "a folder was made for it";
}

TEST_F(DriveMap, StartFolderNamesBecomeAliasesAndLongPathsLeaveTheRoot) {
  home.mkdir("My Documents/x");
  FileSystem fs(settings(home.path() + "/My Documents/x"));
  const std::string dir = cwd(fs);
  EXPECT_EQ(dir.substr(0, 5), "MYDO~") << dir;
  EXPECT_EQ(dir.substr(dir.size() - 2), "\\X");

  // 7 folders of 8 letters: 62 characters fit; one more does not.
  std::string fits =
      "/aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg";
  home.mkdir(fits.substr(1) + "/hhhhhhhh");
  FileSystem deep(settings(home.path() + fits));
  EXPECT_EQ(cwd(deep).size(), 62u);
  FileSystem deeper(settings(home.path() + fits + "/hhhhhhhh"));
  EXPECT_EQ(cwd(deeper), "");
  EXPECT_EQ(deeper.current_drive(), 2);
}

TEST_F(DriveMap, ExportedStateGivesAChildTheSameDrivesAndDirectories) {
  TempDir odd;
  // A root whose name holds what an environment variable cannot.
  const std::string root = odd.mkdir("semi;colon,comma\nline %");
  home.mkdir("work/docs");
  platform::Settings s = settings(home.path() + "/work/docs");
  s.drives[6] = root;  // G:
  FileSystem parent(s);
  ASSERT_TRUE(parent.make_directory("G:\\SUB"));
  ASSERT_TRUE(parent.change_directory("G:\\SUB"));
  ASSERT_TRUE(parent.change_directory("A:\\"));
  parent.select_drive(6);
  const std::string state = parent.export_state();
  EXPECT_EQ(state.find('\0'), std::string::npos);
  EXPECT_EQ(state.find('\n'), std::string::npos);

  platform::Settings child_settings = settings(outside.path());
  child_settings.inherited.state = state;
  FileSystem child(child_settings);
  EXPECT_EQ(child.current_drive(), 6);
  EXPECT_EQ(cwd(child), "SUB");
  EXPECT_EQ(cwd(child, 3), "WORK\\DOCS");
  EXPECT_EQ(host_of(child, "G:\\SUB"), root + "/sub");
  EXPECT_EQ(host_of(child, "C:\\"), home.path());
  EXPECT_TRUE(child.is_diskette(0));
  EXPECT_FALSE(child.is_diskette(6));
  EXPECT_EQ(child.export_state(), state);

  // A state that does not parse falls back to the defaults.
  child_settings.inherited.state = "V1;Q;garbage";
  FileSystem fallback(child_settings);
  EXPECT_EQ(fallback.current_drive(), 2);
  EXPECT_EQ(host_of(fallback, "C:\\"), outside.path());
}

class Paths : public Host {
 protected:
  Paths() : fs_(settings(outside.path())) {
    outside.write("top.txt", "top");
    outside.write("one/two/deep.txt", "deep");
  }
  FileSystem fs_;
};

TEST_F(Paths, SeparatorsDotsAndCurrentDirectories) {
  ASSERT_TRUE(fs_.change_directory("\\ONE/two"));
  EXPECT_EQ(cwd(fs_), "ONE\\TWO");
  const std::string deep = outside.path() + "/one/two/deep.txt";
  struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"deep.txt", deep},
      {"C:deep.txt", deep},
      {".\\DEEP.TXT", deep},
      {"..\\two\\.\\deep.txt", deep},
      {"\\one\\two\\deep.txt", deep},
      {"c:/ONE/TWO/DEEP.TXT", deep},
      {"..\\..\\TOP.TXT", outside.path() + "/top.txt"},
      // '..' at the root stays at the root.
      {"..\\..\\..\\..\\TOP.TXT", outside.path() + "/top.txt"},
      {"\\..\\..\\top.txt", outside.path() + "/top.txt"},
      {"C:\\..", outside.path()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_of(fs_, c.path), c.expected) << c.path;
  ASSERT_TRUE(fs_.change_directory(".."));
  EXPECT_EQ(cwd(fs_), "ONE");
  ASSERT_TRUE(fs_.change_directory("\\"));
  EXPECT_EQ(cwd(fs_), "");
  EXPECT_EQ(fs_.change_directory("TOP.TXT").error, Error::PathNotFound);
  EXPECT_EQ(fs_.change_directory("NOWHERE").error, Error::PathNotFound);
  EXPECT_EQ(fs_.change_directory("").error, Error::PathNotFound);
}

TEST_F(Paths, LongerThanSixtyThreeCharactersIsNotFoundNeverCut) {
  const std::string name(8, 'n');
  std::string folder;
  for (int i = 0; i < 6; ++i) folder += name + "/";
  outside.write(folder + "f.txt", "x");
  std::string dos = "C:\\";
  for (int i = 0; i < 6; ++i) dos += name + "\\";
  ASSERT_EQ(dos.size(), 57u);
  EXPECT_TRUE(fs_.open((dos + "f.txt").c_str(), 0));   // 62 characters
  EXPECT_TRUE(fs_.open((dos + "f.txt ").c_str(), 0));  // 63
  EXPECT_EQ(fs_.open((dos + "f.txt  ").c_str(), 0).error, Error::PathNotFound);
  EXPECT_EQ(fs_.open(("C:\\" + std::string(100, 'a')).c_str(), 0).error,
            Error::PathNotFound);
  EXPECT_EQ(fs_.open(std::string(300, '\\').c_str(), 0).error,
            Error::PathNotFound);
}

TEST_F(Paths, BadNamesAreNotFound) {
  struct {
    const char* path;
    Error expected;
  } cases[] = {
      {"", Error::FileNotFound},
      {"A+B.TXT", Error::FileNotFound},
      {"*.TXT", Error::FileNotFound},
      {"TOP.TXT.OLD", Error::FileNotFound},
      {"NO\\SUCH.TXT", Error::PathNotFound},
      {"ONE\\\\TWO\\DEEP.TXT", Error::PathNotFound},
      {"O?E\\TWO\\DEEP.TXT", Error::PathNotFound},
      {"1:\\TOP.TXT", Error::PathNotFound},
      {"ONE\\TOP.TXT\\X", Error::PathNotFound},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs_.open(c.path, 0).error, c.expected) << c.path;
}

// DOS names a device in every folder: a file renamed to one could be
// reached only by an alias afterwards, so the rename is refused.
TEST_F(Paths, RenameToADeviceNameIsRefused) {
  for (const char* name : {"CON", "nul.txt", "\\ONE\\PRN", "C:AUX.DOC"}) {
    EXPECT_EQ(fs_.rename("TOP.TXT", name).error, Error::AccessDenied) << name;
    EXPECT_EQ(host_of(fs_, "TOP.TXT"), outside.path() + "/top.txt") << name;
  }
  EXPECT_TRUE(fs_.rename("TOP.TXT", "CONSOLE.TXT"));
}

}  // namespace
}  // namespace dos
