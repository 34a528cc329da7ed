/*
 * Checks how Settings::from_environment turns environment variables and the command line into
 * values, defaults and messages about what cannot be used. The fixture clears the variables and
 * sets a fixed HOME, a test then sets the ones it needs, and read parses the environment afresh on
 * each call. Variables therefore have to be set before read, and tests that go through a table set
 * them again for each row. Several tests compare both the value and the list of problems, since a
 * bad value falls back to a default and is also named there.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/session.h"

namespace platform {
namespace {

using namespace std::string_literals;

// Clears every variable the settings read and puts them back afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  // Without this, whatever the person running the tests has set would leak into the results. HOME
  // is among the names, so its real value is saved before the fixed one replaces it.
  SettingsTest() {
    std::vector<std::string> names = {
        "VOSKARI_PRINTER",     "VOSKARI_EMS_PAGES",
        "VOSKARI_ESC_DELAY",   "VOSKARI_PATH",
        "VOSKARI_COMSPEC",     "VOSKARI_KEYS",
        "VOSKARI_SCREEN_DUMP", "VOSKARI_CONSOLE_FD",
        "VOSKARI_STATE",       "VOSKARI_TAIL",
        "VOSKARI_FCBS",        "VOSKARI_DOS_ENV",
        "XDG_DATA_HOME",       "HOME",
        "SOURCE_DATE_EPOCH"};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      // The s suffix makes this a string; adding a char to a plain literal would move a pointer
      // instead of appending the letter.
      names.push_back("VOSKARI_DRIVE_"s + letter);
      names.push_back("VOSKARI_PARTITION_"s + letter);
    }
    for (const auto& name : names) {
      // The value is copied into the map before the variable is removed, because the pointer from
      // getenv need not outlive that.
      if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
      ::unsetenv(name.c_str());
    }
    ::setenv("HOME", "/home/tester", 1);
  }
  ~SettingsTest() override {
    for (const auto& [name, value] : saved_)
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Builds an argv the way main receives it: the count leaves out the closing null pointer, and
  // the first argument stands for the program name. The strings are taken by value because argv
  // needs writable characters; the pointers into them hold until this function returns.
  static Settings read(std::vector<std::string> args = {"prog"}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return Settings::from_environment(static_cast<int>(args.size()),
                                      argv.data());
  }

 private:
  std::map<std::string, std::string> saved_;
};

// Writes two lower-case digits for each byte, high half first: the letter A (0x41) becomes "41"
// and 0xff becomes "ff".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // As unsigned char, a byte from 0x80 up stays positive; a negative one would index before the
  // digits.
  for (const unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

TEST_F(SettingsTest, DefaultsWhenNothingIsSet) {
  const Settings s = read();
  for (const auto& drive : s.drives) EXPECT_FALSE(drive);
  EXPECT_FALSE(s.printer);
  EXPECT_FALSE(s.ems_pages);
  EXPECT_EQ(s.dos_path, "Z:\\");
  EXPECT_EQ(s.comspec, "Z:\\COMMAND.COM");
  EXPECT_EQ(s.home, "/home/tester");
  // XDG_DATA_HOME was cleared by the fixture, so the folder is derived from HOME.
  EXPECT_EQ(s.data_dir, "/home/tester/.local/share/voskari");
  EXPECT_FALSE(s.keys);
  EXPECT_FALSE(s.screen_dump);
  EXPECT_FALSE(s.inherited.console_fd);
  EXPECT_FALSE(s.inherited.state);
  EXPECT_FALSE(s.inherited.tail);
  EXPECT_FALSE(s.inherited.fcbs);
  EXPECT_FALSE(s.inherited.environment);
  EXPECT_EQ(s.arguments, "");
  char cwd[4096] = {};
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(s.start_dir, cwd);
}

TEST_F(SettingsTest, ValuesThatAreSet) {
  ::setenv("VOSKARI_DRIVE_A", "/floppy", 1);
  ::setenv("VOSKARI_DRIVE_Z", "/tools", 1);
  ::setenv("VOSKARI_DRIVE_D", "", 1);  // empty: not mapped
  ::setenv("VOSKARI_PRINTER", "|lpr -P office", 1);
  ::setenv("VOSKARI_PATH", "C:\\BIN;Z:\\", 1);
  ::setenv("VOSKARI_COMSPEC", "C:\\COMMAND.COM", 1);
  ::setenv("VOSKARI_KEYS", "x{Esc}", 1);
  ::setenv("VOSKARI_SCREEN_DUMP", "/tmp/dump", 1);
  ::setenv("VOSKARI_CONSOLE_FD", "7", 1);
  ::setenv("VOSKARI_STATE", "C=/home;C:\\WORK", 1);
  // The program name is dropped and the rest is joined with single blanks, which gives "A: B: /V".
  const Settings s = read({"prog", "A:", "B:", "/V"});
  EXPECT_EQ(s.drives[0], "/floppy");
  // Drives are indexed by letter from A = 0, so Z is 25, and the empty setting for D is looked up
  // at 3.
  EXPECT_EQ(s.drives[25], "/tools");
  EXPECT_FALSE(s.drives[3]);
  EXPECT_EQ(s.printer, "|lpr -P office");
  EXPECT_EQ(s.dos_path, "C:\\BIN;Z:\\");
  EXPECT_EQ(s.comspec, "C:\\COMMAND.COM");
  EXPECT_EQ(s.keys, "x{Esc}");
  EXPECT_EQ(s.screen_dump, "/tmp/dump");
  EXPECT_EQ(s.inherited.console_fd, 7);
  EXPECT_EQ(s.inherited.state, "C=/home;C:\\WORK");
  EXPECT_EQ(s.arguments, "A: B: /V");
}

TEST_F(SettingsTest, ExpandedMemoryPagesMustBeANumberUpTo65535) {
  struct {
    const char* text;
    std::optional<uint16_t> pages;
  } cases[] = {
      {"0", 0},
      {"8", 8},
      {"65535", 65535},
      {"00012", 12},
      {"65536", std::nullopt},
      {"-1", std::nullopt},
      {"+8", std::nullopt},
      {" 8", std::nullopt},
      {"8 ", std::nullopt},
      {"8x", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  // Only digits count: a sign, a blank or a trailing letter spoils the value, while leading zeros
  // do not, so "00012" is 12. 65536 is one more than 16 bits hold, and the twenty-digit number
  // must be refused and not wrap round to something that fits.
  for (const auto& c : cases) {
    ::setenv("VOSKARI_EMS_PAGES", c.text, 1);
    EXPECT_EQ(read().ems_pages, c.pages) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, ValuesThatCannotBeUsedAreNamed) {
  testing_support::TempDir dir;
  const std::string folder = dir.mkdir("folder");
  // This file is made executable and plain.txt is not, which lets the table tell a printer command
  // that can be run from a file that merely exists.
  const std::string tool = dir.write("print.sh", "#!/bin/sh\n");
  ::chmod(tool.c_str(), 0755);
  const std::string plain = dir.write("plain.txt", "");
  // A drive path that does not exist can still be usable: new.IMA passes because its folder exists
  // and FORMAT could make the image. The path ending in /missing has no image extension and is
  // reported, and no/disk.img is reported for its missing folder.
  struct {
    const char* name;
    std::string value;
    std::string problem;  // empty: usable
  } cases[] = {
      {"VOSKARI_DRIVE_D", folder, ""},
      {"VOSKARI_DRIVE_D", plain, ""},  // an image file
      {"VOSKARI_DRIVE_D", dir.path() + "/new.IMA", ""},
      {"VOSKARI_DRIVE_D", "/dev/null", ""},
      {"VOSKARI_DRIVE_D", dir.path() + "/missing",
       "VOSKARI_DRIVE_D=" + dir.path() +
           "/missing: no such folder, disk image or device; drive D: is not "
           "ready"},
      {"VOSKARI_DRIVE_A", dir.path() + "/no/disk.img",
       "VOSKARI_DRIVE_A=" + dir.path() + "/no/disk.img: the folder " +
           dir.path() +
           "/no does not exist, so FORMAT cannot make the image; drive A: is "
           "not ready"},
      // What the disk holds is the drive map's to name when it mounts it.
      {"VOSKARI_DRIVE_A", "/etc/passwd", ""},
      {"VOSKARI_EMS_PAGES", "abc",
       "VOSKARI_EMS_PAGES=abc: not a number from 0 to 65535; no expanded "
       "memory"},
      {"VOSKARI_EMS_PAGES", "", ""},
      {"VOSKARI_PRINTER", "|sh -c true", ""},
      {"VOSKARI_PRINTER", "|" + tool + " -x", ""},
      {"VOSKARI_PRINTER", folder + "/printer.txt", ""},
      {"VOSKARI_PRINTER", "|voskari-no-such-command -P x",
       "VOSKARI_PRINTER=|voskari-no-such-command -P x: command not found: "
       "voskari-no-such-command; print jobs will be kept in the data folder"},
      {"VOSKARI_PRINTER", "|" + plain,
       "VOSKARI_PRINTER=|" + plain + ": command not found: " + plain +
           "; print jobs will be kept in the data folder"},
      {"VOSKARI_PRINTER", "| ",
       "VOSKARI_PRINTER=| : no command after |; print jobs will be kept in "
       "the data folder"},
      {"VOSKARI_PRINTER", folder,
       "VOSKARI_PRINTER=" + folder +
           ": a folder, not a file; print jobs will be kept in the data "
           "folder"},
      {"VOSKARI_PRINTER", dir.path() + "/no/printer.txt",
       "VOSKARI_PRINTER=" + dir.path() +
           "/no/printer.txt: its folder does not exist; print jobs will be "
           "kept in the data folder"},
  };
  // Each row sets one variable and clears it at the end, so a problem found belongs to that row
  // alone.
  for (const auto& c : cases) {
    ::setenv(c.name, c.value.c_str(), 1);
    const Settings s = read();
    if (c.problem.empty()) {
      // The message is evaluated only if the check fails, and then the list has a first element to
      // show.
      EXPECT_TRUE(s.problems.empty()) << c.value << ": " << s.problems[0];
    } else {
      // This has to be an ASSERT: with an empty list the next line would read past its end.
      ASSERT_EQ(s.problems.size(), 1u) << c.value;
      EXPECT_EQ(s.problems[0], c.problem);
    }
    ::unsetenv(c.name);
  }
}

TEST_F(SettingsTest, APartitionSettingNamesAPartitionTheDiskHas) {
  testing_support::TempDir dir;
  const std::string folder = dir.mkdir("folder");
  // 64 KB of zeros hold no partition at all, yet "7" is accepted for this image, since only the
  // form of the number is judged here.
  const std::string blank = dir.write("blank.img", std::string(65536, '\0'));
  // Whether the disk holds the partition is the drive map's to name.
  const struct {
    std::string drive;
    const char* partition;
    // A setting that is no partition number yields kNoPartition and not an empty optional, which
    // keeps a bad setting apart from none. A valid number stays in place even where the drive is
    // no image and the setting is ignored.
    std::optional<uint32_t> number;
    std::string problem;  // empty: usable
  } cases[] = {
      {blank, "7", 7, ""},
      {blank, "007", 7, ""},
      {blank, "abc", kNoPartition,
       "VOSKARI_PARTITION_E=abc: not a partition number (1-4 primary, 5 to "
       "255 logical drives); drive E: is not ready"},
      {blank, "0", kNoPartition,
       "VOSKARI_PARTITION_E=0: not a partition number (1-4 primary, 5 to "
       "255 logical drives); drive E: is not ready"},
      {folder, "5", 5,
       "VOSKARI_PARTITION_E=5: drive E: is not a disk image; the setting is "
       "ignored"},
      {"", "5", 5,
       "VOSKARI_PARTITION_E=5: drive E: is not a disk image; the setting is "
       "ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partition);
    // The row without a drive leaves E: unmapped and expects the same message as the row with a
    // folder.
    if (!c.drive.empty()) ::setenv("VOSKARI_DRIVE_E", c.drive.c_str(), 1);
    ::setenv("VOSKARI_PARTITION_E", c.partition, 1);
    const Settings s = read();
    // Index 4 is drive E, counting from A = 0.
    EXPECT_EQ(s.partitions[4], c.number);
    if (c.problem.empty()) {
      EXPECT_TRUE(s.problems.empty()) << s.problems[0];
    } else {
      ASSERT_EQ(s.problems.size(), 1u);
      EXPECT_EQ(s.problems[0], c.problem);
    }
    ::unsetenv("VOSKARI_DRIVE_E");
    ::unsetenv("VOSKARI_PARTITION_E");
  }
}

TEST_F(SettingsTest, EscDelayIsMillisecondsWith200ByDefault) {
  EXPECT_EQ(read().esc_delay_ms, 200u);
  struct {
    const char* text;
    uint32_t delay_ms;
  } cases[] = {{"500", 500},   {"0", 0},      {"10000", 10000},
               {"10001", 200}, {"fast", 200}, {"-5", 200}};
  // In this table 200 appears only as the fallback, so it also marks the rows that must report a
  // problem. A row with the text "200" would break that check, as it is a usable value. 10000 is
  // the highest delay accepted.
  for (const auto& c : cases) {
    ::setenv("VOSKARI_ESC_DELAY", c.text, 1);
    const Settings s = read();
    EXPECT_EQ(s.esc_delay_ms, c.delay_ms) << '"' << c.text << '"';
    // A value that cannot be used is named at start-up.
    EXPECT_EQ(s.problems.size(), c.delay_ms == 200 ? 1u : 0u) << c.text;
  }
}

// DOS dates end with the year 2107, and 4354819199 is its last second in UTC; one more is refused.
// That number no longer fits in 32 bits, hence the 64-bit type. Zero is accepted although 1970
// lies before the first DOS year, 1980.
TEST_F(SettingsTest, SourceDateEpochIsSecondsThatDosTimesCanHold) {
  EXPECT_FALSE(read().source_date_epoch);
  struct {
    const char* text;
    std::optional<int64_t> epoch;
  } cases[] = {{"1700000000", 1700000000},  {"0", 0},
               {"4354819199", 4354819199},  {"4354819200", std::nullopt},
               {"yesterday", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& c : cases) {
    ::setenv("SOURCE_DATE_EPOCH", c.text, 1);
    const Settings s = read();
    EXPECT_EQ(s.source_date_epoch, c.epoch) << c.text;
    EXPECT_EQ(s.problems.size(), c.epoch ? 0u : 1u) << c.text;
  }
}

TEST_F(SettingsTest, InheritedBlocksAreDecodedFromHex) {
  std::string tail(128, '\0');
  // The first byte counts the six characters of " A: B:", and the carriage return after them is
  // not counted. Eight bytes replace eight, so the block keeps its 128 bytes.
  tail.replace(0, 8, "\x06 A: B:\r"s);
  // Two blocks of 16 bytes: a drive number, eleven blanks for the name and extension, and four
  // zeros. The explicit lengths keep those zeros, which a plain literal would end at.
  const std::string fcbs = "\x01" + std::string(11, ' ') +
                           std::string(4, '\0') + "\x02" +
                           std::string(11, ' ') + std::string(4, '\0');
  // The s suffix keeps the zeros inside the literal. One zero ends each variable and a second one
  // at the end closes the block; the 0xff checks that bytes outside ASCII survive the trip through
  // hex.
  const std::string environment = "COMSPEC=Z:\\COMMAND.COM\0PATH=\xff\0\0"s;
  ::setenv("VOSKARI_TAIL", hex(tail).c_str(), 1);
  ::setenv("VOSKARI_FCBS", hex(fcbs).c_str(), 1);
  ::setenv("VOSKARI_DOS_ENV", hex(environment).c_str(), 1);
  const Settings s = read();
  EXPECT_EQ(s.inherited.tail, tail);
  EXPECT_EQ(s.inherited.fcbs, fcbs);
  EXPECT_EQ(s.inherited.environment, environment);
}

TEST_F(SettingsTest, MalformedInheritedBlocksAreIgnored) {
  struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"VOSKARI_TAIL", hex(std::string(127, 'x'))},  // one byte short
      {"VOSKARI_TAIL", hex(std::string(129, 'x'))},  // one byte over
      {"VOSKARI_FCBS", hex(std::string(16, ' '))},   // one block only
      {"VOSKARI_DOS_ENV", "413"},                    // odd digit count
      {"VOSKARI_DOS_ENV", "41zz00"},                 // not hex
  };
  // Just one variable is set per row, but all three fields must be empty, so a malformed block
  // cannot end up in another field either. The tail needs exactly 128 bytes, and 127 and 129 both
  // fail; the FCBs need both blocks.
  for (const auto& c : cases) {
    ::setenv(c.name, c.text.c_str(), 1);
    const Settings s = read();
    EXPECT_FALSE(s.inherited.tail) << c.name << " " << c.text;
    EXPECT_FALSE(s.inherited.fcbs) << c.name << " " << c.text;
    EXPECT_FALSE(s.inherited.environment) << c.name << " " << c.text;
    ::unsetenv(c.name);
  }
  ::setenv("VOSKARI_CONSOLE_FD", "seven", 1);
  // A descriptor that is not a number counts as none inherited.
  EXPECT_FALSE(read().inherited.console_fd);
}

TEST_F(SettingsTest, DataFolderFollowsXdgOnlyWhenAbsolute) {
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(read().data_dir, "/xdg/voskari");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative path is passed over and the folder under HOME is used, just as if the variable were
  // not set.
  EXPECT_EQ(read().data_dir, "/home/tester/.local/share/voskari");
}

TEST_F(SettingsTest, HomeFromThePasswordFileWithoutHome) {
  ::unsetenv("HOME");
  // The expected folder comes from the password entry of whoever runs the test, so no name or path
  // is fixed here.
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const Settings s = read();
  EXPECT_EQ(s.home, entry->pw_dir);
  EXPECT_EQ(s.data_dir, std::string(entry->pw_dir) + "/.local/share/voskari");
}

TEST_F(SettingsTest, ToolsFolderIsFoundFromTheExecutable) {
  // This test program lives in the build tree's bin folder.
  const std::string tools = read().tools_dir;
  // Stops the test before front and substr are used on an empty string.
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(tools.front(), '/');
  EXPECT_EQ(tools.substr(tools.size() - 2), "/z");
  char exe[4096] = {};
  // readlink adds no closing zero. Leaving out the last byte of the zeroed buffer keeps one there
  // even for a path that fills the rest.
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string bin = exe;
  // Two cuts at the last slash lead from the program to the folder above bin: /b/bin/tests becomes
  // /b/bin and then /b.
  bin.resize(bin.rfind('/'));
  const std::string up = bin.substr(0, bin.rfind('/'));
  // The build tree's tools folder when there is one, else the installed.
  struct stat st {};
  const bool built =
      ::stat((up + "/z").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // With /b as that folder, the result is /b/z if it exists as a folder, otherwise
  // /b/lib/voskari/z. The test works out which one applies, so it holds for either layout.
  EXPECT_EQ(tools, built ? up + "/z" : up + "/lib/voskari/z");
}

}  // namespace
}  // namespace platform
