/*
 * Runs wildcard searches on a temporary host folder that serves as drive C: and checks which
 * names, attributes and errors come back. A test fills the folder through c_, then either collects
 * a whole search with names or name_set, or drives find_first and find_next itself on a search
 * record. find_first fills that record and find_next continues from its bytes, so a caller that
 * keeps the bytes keeps its place in the folder. A search that has run out reports NoMoreFiles.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/drives/file_system.h"
#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

// Drive C: on a temporary folder.
class Search : public testing_support::TempDrives {
 protected:
  // Every name a search finds, in the order found.
  std::vector<std::string> names(const char* pattern, uint8_t attributes = 0) {
    return testing_support::found_names(fs_, pattern, attributes);
  }
  // The set drops order and repeats, so a name found twice would pass unnoticed here; tests that
  // care about either use names instead.
  std::set<std::string> name_set(const char* pattern, uint8_t attributes = 0) {
    auto v = names(pattern, attributes);
    return {v.begin(), v.end()};
  }

  // The base class is built before this member, so settings_ is ready when the file system takes
  // it.
  FileSystem fs_{settings_};
};

using Names = std::set<std::string>;

TEST_F(Search, PatternsAndTheAttributeRule) {
  c_.write("A.T", "");
  c_.write("FILE", "");
  c_.write("file.txt", "");
  c_.write(".profile", "");
  c_.mkdir("SUB");
  // A fifo is neither file nor folder; it has to show up as a system entry, and only when the
  // search asks for those.
  ASSERT_EQ(mkfifo((c_.path() + "/pipe").c_str(), 0644), 0);
  // This link leads to a name that does not exist and the next one leads to itself, so neither can
  // be followed to a file. Both are expected among the system entries.
  ASSERT_EQ(symlink("missing", (c_.path() + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (c_.path() + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("FILE", (c_.path() + "/link").c_str()), 0);
  // The DOS name of .profile is made up by the listing, so the test asks for it instead of
  // spelling it out. The hidden attribute also lets normal files through, but none of those begins
  // with PROF, which leaves exactly one match.
  const auto aliases = names("PROF*", attr::kHidden);
  ASSERT_EQ(aliases.size(), 1u);
  const std::string hidden = aliases[0];
  struct {
    const char* pattern;
    uint8_t attributes;
    Names expected;
  } cases[] = {
      // Normal files only with attribute 0; links to files are files.
      {"*.*", 0, {"A.T", "FILE", "FILE.TXT", "LINK"}},
      {"*", 0, {"FILE", "LINK"}},
      {"*.T*", 0, {"A.T", "FILE.TXT"}},
      {"A   .T", 0, {"A.T"}},
      {"a.t", 0, {"A.T"}},
      {"?", 0, {}},
      {"F???.*", 0, {"FILE", "FILE.TXT"}},
      // Folders, hidden and system entries only when asked for.
      {"*.*", attr::kDirectory, {"A.T", "FILE", "FILE.TXT", "LINK", "SUB"}},
      {"S*", attr::kDirectory, {"SUB"}},
      {"*.*", attr::kHidden, {"A.T", "FILE", "FILE.TXT", "LINK", hidden}},
      {"*.*",
       attr::kSystem,
       {"A.T", "FILE", "FILE.TXT", "LINK", "PIPE", "DANGLING", "LOOP"}},
      {"PIPE", 0, {}},
      {"SUB", 0, {}},
  };
  // Each attribute adds its own kind of entry to the normal files: kHidden adds the alias of
  // .profile but not PIPE. A pattern without a dot matches only names without an extension, so "*"
  // finds FILE and LINK but not A.T, and "?" finds nothing.
  for (const auto& c : cases)
    EXPECT_EQ(name_set(c.pattern, c.attributes), c.expected)
        << c.pattern << " " << int(c.attributes);
}

TEST_F(Search, FoundEntriesCarryAttributesSizeTimeAndName) {
  c_.write("data.bin", std::string(70000, 'x'));
  c_.write("sub/inner.txt", "");
  ASSERT_EQ(mkfifo((c_.path() + "/pipe").c_str(), 0644), 0);
  uint8_t dta[dta::kRecordSize];
  // With the record full of 0xAA, a zero seen later must have been written by the search.
  std::memset(dta, 0xAA, sizeof dta);
  ASSERT_TRUE(fs_.find_first("DATA.BIN", 0, dta));
  EXPECT_EQ(dta[dta::kAttribute], attr::kArchive);
  // The size is copied out bytewise because the field need not be aligned in the record. 70000
  // does not fit in 16 bits, so a size cut to its low half would show.
  uint32_t size = 0;
  std::memcpy(&size, dta + dta::kSize, 4);
  EXPECT_EQ(size, 70000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(dta + dta::kName), "DATA.BIN");
  // DATA.BIN ends with its zero at offset 8, so copying just the string would leave 0xAA here.
  EXPECT_EQ(dta[dta::kName + 12], 0);  // the name field is cleared behind
  ASSERT_TRUE(fs_.find_first("SUB", attr::kDirectory, dta));
  EXPECT_EQ(dta[dta::kAttribute], attr::kDirectory);
  ASSERT_TRUE(fs_.find_first("PIPE", attr::kSystem, dta));
  EXPECT_EQ(dta[dta::kAttribute], attr::kSystem);
}

TEST_F(Search, DotEntriesInSubfoldersWithTheDirectoryAttribute) {
  c_.write("sub/x.txt", "");
  EXPECT_EQ(names("C:\\SUB\\*.*", attr::kDirectory),
            (std::vector<std::string>{".", "..", "X.TXT"}));
  EXPECT_EQ(names("C:\\SUB\\*.*"), (std::vector<std::string>{"X.TXT"}));
  // Given as the pattern itself, ".." is matched as an entry of SUB and is not followed to the
  // parent folder.
  EXPECT_EQ(names("C:\\SUB\\..", attr::kDirectory),
            (std::vector<std::string>{".."}));
  // The root has none.
  EXPECT_EQ(name_set("C:\\*.*", attr::kDirectory), (Names{"SUB"}));
}

TEST_F(Search, OrderIsHostByteOrderAndExactNamesEndAtOnce) {
  for (const char* n : {"c.txt", "a.txt", "B.TXT", "d.txt"}) c_.write(n, "");
  // Order goes by the bytes of the host names: the capital B (0x42) sorts before the small a
  // (0x61), although the DOS names alone would put A.TXT first.
  EXPECT_EQ(names("*.TXT"),
            (std::vector<std::string>{"B.TXT", "A.TXT", "C.TXT", "D.TXT"}));
  uint8_t dta[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("C.TXT", 0, dta));
  EXPECT_EQ(fs_.find_next(dta).error, Error::NoMoreFiles);
  // Asking again after the end must give the same answer, not start the search over.
  EXPECT_EQ(fs_.find_next(dta).error, Error::NoMoreFiles);
}

TEST_F(Search, RecordsCopiedAwayAndBackContinue) {
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) c_.write(n, "");
  c_.write("sub/x.dat", "");
  c_.write("sub/y.dat", "");
  uint8_t outer[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("*.TXT", 0, outer));
  EXPECT_STREQ(reinterpret_cast<const char*>(outer + dta::kName), "A.TXT");
  uint8_t saved[dta::kRecordSize];
  // At this point the record has delivered A.TXT, so once these bytes are put back the next name
  // has to be B.TXT.
  std::memcpy(saved, outer, sizeof saved);
  // Another search in the same record, then the saved one back.
  ASSERT_TRUE(fs_.find_first("SUB\\*.DAT", 0, outer));
  ASSERT_TRUE(fs_.find_next(outer));
  EXPECT_STREQ(reinterpret_cast<const char*>(outer + dta::kName), "Y.DAT");
  std::memcpy(outer, saved, sizeof saved);
  ASSERT_TRUE(fs_.find_next(outer));
  EXPECT_STREQ(reinterpret_cast<const char*>(outer + dta::kName), "B.TXT");
  // Two live records side by side do not disturb each other.
  uint8_t second[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("SUB\\*.DAT", 0, second));
  ASSERT_TRUE(fs_.find_next(outer));
  EXPECT_STREQ(reinterpret_cast<const char*>(outer + dta::kName), "C.TXT");
  ASSERT_TRUE(fs_.find_next(second));
  EXPECT_STREQ(reinterpret_cast<const char*>(second + dta::kName), "Y.DAT");
  // A, B and C.TXT have all been delivered by now, whatever the second record did in between.
  EXPECT_FALSE(fs_.find_next(outer));
  // A record that never held a search, or holds rubbish, finds nothing.
  uint8_t blank[dta::kRecordSize] = {};
  EXPECT_EQ(fs_.find_next(blank).error, Error::NoMoreFiles);
  std::memset(blank, 0x5A, sizeof blank);
  EXPECT_EQ(fs_.find_next(blank).error, Error::NoMoreFiles);
}

TEST_F(Search, HostChangesShowInTheNextSearch) {
  c_.write("one.txt", "1");
  EXPECT_EQ(name_set("*.*"), (Names{"ONE.TXT"}));
  c_.write("two.txt", "22");
  EXPECT_EQ(name_set("*.*"), (Names{"ONE.TXT", "TWO.TXT"}));
  ASSERT_EQ(unlink((c_.path() + "/one.txt").c_str()), 0);
  EXPECT_EQ(name_set("*.*"), (Names{"TWO.TXT"}));
  // A size change alone leaves the folder's time as it was.
  c_.write("two.txt", "4444");
  uint8_t dta[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("TWO.TXT", 0, dta));
  // Only the low byte of the size is compared, which is enough for a length of 4.
  EXPECT_EQ(dta[dta::kSize], 4);
  // An entry that the host replaces by a fifo is no longer a file.
  ASSERT_EQ(unlink((c_.path() + "/two.txt").c_str()), 0);
  // The name stays the same and only the kind changes, so a listing that compared names alone
  // would still report a file.
  ASSERT_EQ(mkfifo((c_.path() + "/two.txt").c_str(), 0644), 0);
  EXPECT_EQ(name_set("*.*"), (Names{}));
}

TEST_F(Search, DeletingEachFoundFileVisitsEveryFileOnce) {
  std::set<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    c_.write(name, "x");
    expected.insert("F" + std::to_string(i) + ".DAT");
  }
  std::set<std::string> seen;
  uint8_t dta[dta::kRecordSize] = {};
  // Each file is deleted before find_next is called, so the search has to continue from an entry
  // that no longer exists.
  for (Status s = fs_.find_first("*.DAT", 0, dta); s; s = fs_.find_next(dta)) {
    const std::string name = reinterpret_cast<const char*>(dta + dta::kName);
    EXPECT_TRUE(seen.insert(name).second) << name;
    ASSERT_TRUE(fs_.remove(name.c_str())) << name;
    // New files made on the way do not shift where the search stands.
    if (seen.size() == 10) {
      // The set grows by one on each pass, so this happens once. The new file must still turn up
      // in the running search, which makes 51 names in the end.
      ASSERT_TRUE(fs_.create("NEW.DAT", 0));
      expected.insert("NEW.DAT");
    }
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(Search, VolumeLabelOnlyWithAttributeEightAndOnlyInTheRoot) {
  EXPECT_EQ(names("*.*", attr::kVolume), (std::vector<std::string>{}));
  // The label is split like a file name, eight characters and then three: "WORK DISK" comes back
  // as "WORK DIS.K".
  ASSERT_TRUE(fs_.set_volume_label(0, "work disk"));
  c_.write("sub/x.txt", "");
  EXPECT_EQ(names("*.*", attr::kVolume),
            (std::vector<std::string>{"WORK DIS.K"}));
  // Together with another attribute the volume bit no longer brings up the label, so just the
  // folder is found.
  EXPECT_EQ(names("*.*", attr::kVolume | attr::kDirectory),
            (std::vector<std::string>{"SUB"}));
  EXPECT_EQ(names("SUB\\*.*", attr::kVolume), (std::vector<std::string>{}));
  EXPECT_EQ(names("*.*"), (std::vector<std::string>{}));
}

TEST_F(Search, BadPatternsFindNothing) {
  c_.write("x.txt", "");
  uint8_t dta[dta::kRecordSize] = {};
  struct {
    std::string pattern;
    Error expected;
  } cases[] = {
      {"NOPE\\*.*", Error::PathNotFound},
      {"X.TXT\\*.*", Error::PathNotFound},
      {"*.XYZ", Error::NoMoreFiles},
      {"C:\\", Error::FileNotFound},
      {"Q:*.*", Error::PathNotFound},
      {"A+B.*", Error::FileNotFound},
      {std::string(100, '?'), Error::PathNotFound},
      {std::string(63, '*'), Error::NoMoreFiles},
  };
  // A missing folder, or a file used as one, is PathNotFound; a usable pattern without a match is
  // NoMoreFiles; a bare root or a character that names cannot hold is FileNotFound. Length counts
  // too: 100 question marks are refused as a path, while 63 stars are accepted and merely miss
  // X.TXT, because they ask for no extension.
  for (const auto& c : cases)
    EXPECT_EQ(fs_.find_first(c.pattern.c_str(), 0, dta).error, c.expected)
        << c.pattern;
}

TEST_F(Search, AFolderOfAHundredThousandFiles) {
  const std::string folder = c_.mkdir("many");
  for (int i = 0; i < 100000; ++i) {
    const std::string path = folder + "/file" + std::to_string(i) + ".txt";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  size_t count = 0;
  std::set<std::string> distinct;
  uint8_t dta[dta::kRecordSize] = {};
  for (Status s = fs_.find_first("MANY\\*.*", 0, dta); s;
       s = fs_.find_next(dta)) {
    ++count;
    // Sampling one name in 97 keeps the set small: 100000 / 97 gives 1030 samples, and the set
    // must reach that size, so no two samples share a name. From file10000 on the names have nine
    // characters and need aliases.
    if (count % 97 == 0)
      distinct.insert(reinterpret_cast<const char*>(dta + dta::kName));
  }
  EXPECT_EQ(count, 100000u);
  // Lookups of single names go straight to their entry.
  EXPECT_TRUE(fs_.open("MANY\\FILE77.TXT", 0));
  // file9999 fills the eight characters exactly, so it can be looked up under its own name.
  EXPECT_TRUE(fs_.find_first("MANY\\FILE9999.TXT", 0, dta));
  EXPECT_EQ(distinct.size(), 100000u / 97);
}

}  // namespace
}  // namespace dos
