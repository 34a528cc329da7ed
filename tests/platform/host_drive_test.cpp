// Files, names, attributes, times and diskettes on real host folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"
#include "platform/drives/host/host_file.h"
#include "platform/settings.h"
#include "tests/platform/temp_drives.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

class HostFiles : public testing_support::TempDrives {
 protected:
  // C: with a diskette A: and a fixed D: (the file system below is made
  // before a constructor body would run).
  const platform::Settings& settings() {
    map('A', a_);
    map('D', d_);
    return settings_;
  }
  std::string host(const std::string& relative) const {
    return c_.path() + "/" + relative;
  }
  std::vector<std::string> names(const char* pattern, uint8_t attributes = 0) {
    return testing_support::found_names(fs_, pattern, attributes);
  }
  std::string write_through(const char* path, const std::string& bytes) {
    auto file = fs_.create(path, 0);
    if (!file) return "create failed";
    auto put = file.value->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 uint16_t(bytes.size()));
    return put && put.value == bytes.size() ? "ok" : "short";
  }

  FileSystem fs_{settings()};
};

TEST_F(HostFiles, ErrorsAsDosGivesThem) {
  c_.write("file.txt", "x");
  c_.write("sub/inner.txt", "y");
  c_.mkdir("empty");
  c_.write("locked.txt", "r");
  ASSERT_EQ(chmod(host("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(mkfifo(host("pipe").c_str(), 0644), 0);
  ASSERT_TRUE(fs_.change_directory("C:\\SUB"));
  ASSERT_TRUE(fs_.change_directory("C:\\"));
  struct {
    const char* what;
    Error got;
    Error expected;
  } cases[] = {
      {"open missing", fs_.open("NONE.TXT", 0).error, Error::FileNotFound},
      {"open in missing folder", fs_.open("NO\\X.TXT", 0).error,
       Error::PathNotFound},
      {"open folder", fs_.open("SUB", 0).error, Error::AccessDenied},
      {"open root", fs_.open("C:\\", 0).error, Error::AccessDenied},
      {"open fifo", fs_.open("PIPE", 0).error, Error::AccessDenied},
      {"open read-only to write", fs_.open("LOCKED.TXT", 1).error,
       Error::AccessDenied},
      {"open bad access", fs_.open("FILE.TXT", 3).error, Error::InvalidAccess},
      {"create over read-only", fs_.create("LOCKED.TXT", 0).error,
       Error::AccessDenied},
      {"create over folder", fs_.create("SUB", 0).error, Error::AccessDenied},
      {"create over fifo", fs_.create("PIPE", 0).error, Error::AccessDenied},
      {"create in missing folder", fs_.create("NO\\X.TXT", 0).error,
       Error::PathNotFound},
      {"create bad name", fs_.create("A+B.TXT", 0).error, Error::PathNotFound},
      {"remove missing", fs_.remove("NONE.TXT").error, Error::FileNotFound},
      {"remove read-only", fs_.remove("LOCKED.TXT").error, Error::AccessDenied},
      {"remove folder", fs_.remove("SUB").error, Error::AccessDenied},
      {"rename missing", fs_.rename("NONE.TXT", "X.TXT").error,
       Error::FileNotFound},
      {"rename onto existing", fs_.rename("FILE.TXT", "SUB\\INNER.TXT").error,
       Error::AccessDenied},
      {"rename onto itself", fs_.rename("FILE.TXT", "file.txt").error,
       Error::AccessDenied},
      {"rename across drives", fs_.rename("FILE.TXT", "D:\\FILE.TXT").error,
       Error::NotSameDevice},
      {"rename into missing folder", fs_.rename("FILE.TXT", "NO\\F.TXT").error,
       Error::PathNotFound},
      {"rename folder elsewhere", fs_.rename("EMPTY", "SUB\\EMPTY").error,
       Error::AccessDenied},
      {"mkdir existing", fs_.make_directory("SUB").error, Error::AccessDenied},
      {"mkdir over file", fs_.make_directory("FILE.TXT").error,
       Error::AccessDenied},
      {"mkdir missing parent", fs_.make_directory("NO\\NEW").error,
       Error::PathNotFound},
      {"rmdir not empty", fs_.remove_directory("SUB").error,
       Error::AccessDenied},
      {"rmdir root", fs_.remove_directory("C:\\").error, Error::AccessDenied},
      {"rmdir missing", fs_.remove_directory("NONE").error,
       Error::PathNotFound},
      {"rmdir a file", fs_.remove_directory("FILE.TXT").error,
       Error::PathNotFound},
      {"attributes missing", fs_.attributes("NONE.TXT").error,
       Error::FileNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The current directory of its drive cannot go, even from elsewhere.
  ASSERT_TRUE(fs_.change_directory("C:\\EMPTY"));
  ASSERT_TRUE(fs_.select_drive(3));
  EXPECT_EQ(fs_.remove_directory("C:\\EMPTY").error, Error::CurrentDirectory);
  EXPECT_TRUE(c_.exists("file.txt"));
  EXPECT_TRUE(c_.exists("locked.txt"));
}

TEST_F(HostFiles, ServicesDoWhatTheySay) {
  // DOS-made files and folders get lower-case host names.
  ASSERT_EQ(write_through("C:\\NEW.TXT", "hello"), "ok");
  EXPECT_EQ(c_.read("new.txt"), "hello");
  ASSERT_TRUE(fs_.make_directory("C:\\Docs"));
  EXPECT_TRUE(c_.exists("docs"));
  // A rename may move a file to another folder of the drive.
  ASSERT_TRUE(fs_.rename("NEW.TXT", "DOCS\\MOVED.TXT"));
  EXPECT_EQ(c_.read("docs/moved.txt"), "hello");
  EXPECT_FALSE(c_.exists("new.txt"));
  EXPECT_EQ(names("DOCS\\*.*"), (std::vector<std::string>{"MOVED.TXT"}));
  EXPECT_EQ(names("*.*"), (std::vector<std::string>{}));
  // Create empties an existing file.
  ASSERT_EQ(write_through("DOCS\\MOVED.TXT", ""), "ok");
  EXPECT_EQ(c_.read("docs/moved.txt"), "");
  ASSERT_TRUE(fs_.remove("DOCS\\MOVED.TXT"));
  ASSERT_TRUE(fs_.remove_directory("DOCS"));
  EXPECT_FALSE(c_.exists("docs"));
  // Folders may be renamed in place.
  ASSERT_TRUE(fs_.make_directory("OLD"));
  ASSERT_TRUE(fs_.rename("OLD", "NEWER"));
  EXPECT_TRUE(c_.exists("newer"));
  EXPECT_EQ(fs_.attributes("NEWER").value, attr::kDirectory);
}

TEST_F(HostFiles, AliasesAndCaseFolding) {
  c_.write("A Long Name.html", "long");
  c_.write("README.TXT", "upper");
  c_.write("readme.txt", "lower");
  const auto first = names("*.*");
  ASSERT_EQ(first.size(), 3u);
  // The first in byte order keeps the plain name; the other gets an alias.
  EXPECT_EQ(
      std::set<std::string>(first.begin(), first.end()).count("README.TXT"),
      1u);
  std::string long_alias, case_alias;
  for (const auto& n : first) {
    if (n.rfind("ALON~", 0) == 0) long_alias = n;
    if (n.rfind("READ~", 0) == 0) case_alias = n;
  }
  ASSERT_FALSE(long_alias.empty());
  ASSERT_FALSE(case_alias.empty());
  EXPECT_EQ(long_alias.substr(long_alias.size() - 4), ".HTM");
  // Lookups ignore case and an alias opens its own host file.
  auto opened = [this](const std::string& path) {
    auto f = fs_.open(path.c_str(), 0);
    if (!f) return std::string("<error>");
    uint8_t buf[16] = {};
    auto got = f.value->read(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), got.value);
  };
  EXPECT_EQ(opened("readme.txt"), "upper");
  EXPECT_EQ(opened(case_alias), "lower");
  EXPECT_EQ(opened(long_alias), "long");
  // Other files coming and going leave every alias as it was.
  c_.write("Another Long Name.html", "");
  ASSERT_TRUE(fs_.create("ZZ.TXT", 0));
  ASSERT_TRUE(fs_.remove("ZZ.TXT"));
  const auto later = names("*.*");
  const std::set<std::string> now(later.begin(), later.end());
  EXPECT_EQ(now.count(long_alias), 1u);
  EXPECT_EQ(now.count(case_alias), 1u);
  // The alias renames and deletes the host file it stands for.
  ASSERT_TRUE(fs_.rename(long_alias.c_str(), "SHORT.HTM"));
  EXPECT_EQ(c_.read("short.htm"), "long");
  EXPECT_FALSE(c_.exists("A Long Name.html"));
  ASSERT_TRUE(fs_.remove(case_alias.c_str()));
  EXPECT_FALSE(c_.exists("readme.txt"));
  EXPECT_TRUE(c_.exists("README.TXT"));
  // When the name that holds it goes, its case twin keeps its alias while
  // the program runs; a program started afterwards gives it its own name.
  c_.write("readme.txt", "twin");
  const auto with_twin = names("*.TXT");
  ASSERT_TRUE(fs_.remove("README.TXT"));
  EXPECT_FALSE(c_.exists("README.TXT"));
  EXPECT_EQ(names("*.TXT"), (std::vector<std::string>{with_twin.back()}));
  EXPECT_EQ(opened(with_twin.back()), "twin");
  FileSystem fresh(settings());
  EXPECT_TRUE(fresh.open("README.TXT", 0));
}

// Renaming each file a search finds, as a DOS program does, while names
// that differ only in case stand beside each other: no alias changes on
// the way, so every file is met once and gets its new name.
TEST_F(HostFiles, RenamingCaseTwinsInASearchMeetsEachOnce) {
  for (const char* n : {"CASE.TXT", "Case.txt", "case.txt"}) c_.write(n, n);
  const auto before = names("*.TXT");
  ASSERT_EQ(before.size(), 3u);
  std::vector<std::string> met;
  uint8_t dta[dta::kRecordSize] = {};
  for (Status s = fs_.find_first("*.TXT", 0, dta); s; s = fs_.find_next(dta)) {
    const std::string name = reinterpret_cast<const char*>(dta + dta::kName);
    met.push_back(name);
    const std::string renamed = name.substr(0, name.size() - 3) + "BAK";
    EXPECT_TRUE(fs_.rename(name.c_str(), renamed.c_str())) << name;
  }
  EXPECT_EQ(met, before);
  EXPECT_EQ(names("*.TXT"), std::vector<std::string>{});
  std::set<std::string> contents;
  for (const std::string& name : names("*.BAK")) {
    auto f = fs_.open(name.c_str(), 0);
    ASSERT_TRUE(f) << name;
    uint8_t buf[16] = {};
    auto got = f.value->read(buf, sizeof buf);
    contents.emplace(reinterpret_cast<char*>(buf), got.value);
  }
  EXPECT_EQ(contents,
            (std::set<std::string>{"CASE.TXT", "Case.txt", "case.txt"}));
}

// A link whose target lies outside the drive's folder is followed for
// reading only; a link that stays inside works both ways.
TEST_F(HostFiles, LinksOutOfTheDriveAreReadOnly) {
  TempDir elsewhere;
  const std::string theirs = elsewhere.write("theirs.txt", "outside");
  c_.write("dots/profile", "inside");
  ASSERT_EQ(symlink(theirs.c_str(), host("out.txt").c_str()), 0);
  ASSERT_EQ(symlink("dots/profile", host("in.txt").c_str()), 0);
  auto read_all = [this](const char* path) {
    auto f = fs_.open(path, 0);
    if (!f) return std::string("<error>");
    uint8_t buf[32] = {};
    auto got = f.value->read(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), got.value);
  };
  EXPECT_EQ(read_all("OUT.TXT"), "outside");
  EXPECT_EQ(fs_.open("OUT.TXT", 1).error, Error::AccessDenied);
  EXPECT_EQ(fs_.open("OUT.TXT", 2).error, Error::AccessDenied);
  EXPECT_EQ(fs_.create("OUT.TXT", 0).error, Error::AccessDenied);
  EXPECT_EQ(elsewhere.read("theirs.txt"), "outside");
  // Removing and renaming act on the link itself.
  ASSERT_TRUE(fs_.rename("OUT.TXT", "GONE.TXT"));
  ASSERT_TRUE(fs_.remove("GONE.TXT"));
  EXPECT_EQ(elsewhere.read("theirs.txt"), "outside");

  EXPECT_EQ(write_through("IN.TXT", "new"), "ok");
  EXPECT_EQ(c_.read("dots/profile"), "new");
  auto f = fs_.open("IN.TXT", 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f.value->write(reinterpret_cast<const uint8_t*>("N"), 1).value, 1);
}

TEST_F(HostFiles, EveryOddHostNameGetsAnAliasThatOpensIt) {
  const std::string odd[] = {
      std::string(200, 'x') + ".txt",
      std::string(200, 'x') + ".tx",
      "star*and?mark.txt",
      "tab\tname",
      "new\nline.txt",
      "\xc3\xbc"
      "n\xc3\xaf"
      "code.txt",
      "\xff\xfe.bin",
      "several.dots.in.it",
      " leading blank",
      "CON",
      "nul.txt",
  };
  for (const std::string& name : odd) c_.write(name, name);
  const auto found = names("*.*", attr::kHidden);
  ASSERT_EQ(found.size(), std::size(odd));
  std::set<std::string> contents;
  for (const std::string& alias : found) {
    auto f = fs_.open(alias.c_str(), 0);
    ASSERT_TRUE(f) << alias;
    uint8_t buf[256] = {};
    const auto got = f.value->read(buf, sizeof buf);
    contents.emplace(reinterpret_cast<char*>(buf), got.value);
  }
  EXPECT_EQ(contents, std::set<std::string>(std::begin(odd), std::end(odd)));
}

TEST_F(HostFiles, CollidingAliasesAreBrokenTheSameWayEveryTime) {
  // Two long names whose first choices of alias are the same.
  std::string one, two;
  std::map<std::string, std::string> first_choice;
  for (int i = 0; one.empty(); ++i) {
    const std::string name = "collision" + std::to_string(i) + ".txt";
    const Name11 alias = alias_candidate(name, 0);
    const std::string key(alias.data(), alias.size());
    if (auto it = first_choice.find(key); it != first_choice.end()) {
      one = it->second;
      two = name;
    }
    first_choice.emplace(key, name);
  }
  c_.write(two, "2");
  c_.write(one, "1");
  auto aliases = [this] {
    auto v = names("*.*");
    return std::set<std::string>(v.begin(), v.end());
  };
  const auto seen = aliases();
  ASSERT_EQ(seen.size(), 2u);
  // The same folder read afresh, by another program, gives the same names.
  FileSystem other(settings());
  std::vector<std::string> again;
  uint8_t dta[dta::kRecordSize] = {};
  for (Status s = other.find_first("*.*", 0, dta); s; s = other.find_next(dta))
    again.emplace_back(reinterpret_cast<const char*>(dta + dta::kName));
  EXPECT_EQ(std::set<std::string>(again.begin(), again.end()), seen);
  // The earlier host name keeps its first choice.
  const std::string earlier = std::min(one, two);
  EXPECT_EQ(seen.count(display_name(alias_candidate(earlier, 0))), 1u);
}

TEST_F(HostFiles, AttributesAndTimes) {
  c_.write("plain.txt", "p");
  c_.write(".hidden", "h");
  c_.write("locked.txt", "r");
  c_.write("old.txt", "o");
  c_.write("known.txt", "k");
  ASSERT_EQ(chmod(host("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink("nowhere", host("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", host("loop").c_str()), 0);
  // 1975 reads as 1 January 1980, midnight.
  const timespec old[2] = {{0, UTIME_OMIT}, {170000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host("old.txt").c_str(), old, 0), 0);
  tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 14;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;  // odd seconds round down
  local.tm_isdst = -1;
  const timespec known[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host("known.txt").c_str(), known, 0), 0);

  EXPECT_EQ(fs_.attributes("PLAIN.TXT").value, attr::kArchive);
  EXPECT_EQ(fs_.attributes("LOCKED.TXT").value,
            attr::kArchive | attr::kReadOnly);
  EXPECT_EQ(fs_.attributes("DANGLING").value, attr::kSystem);
  EXPECT_EQ(fs_.attributes("LOOP").value, attr::kSystem);
  EXPECT_EQ(fs_.attributes("C:\\").value, attr::kDirectory);
  EXPECT_EQ(fs_.open("LOOP", 0).error, Error::AccessDenied);
  const auto hidden = names("*.*", attr::kHidden);
  ASSERT_EQ(hidden.size(), 5u);

  auto time_of = [this](const char* name) {
    auto f = fs_.open(name, 0);
    return f ? f.value->time().value : FileTime{0xFFFF, 0xFFFF};
  };
  const FileTime t1980 = time_of("OLD.TXT");
  EXPECT_EQ(t1980.date, (1 << 5) | 1);
  EXPECT_EQ(t1980.time, 0);
  const FileTime t = time_of("KNOWN.TXT");
  EXPECT_EQ(t.date, ((2021 - 1980) << 9) | (6 << 5) | 14);
  EXPECT_EQ(t.time, (13 << 11) | (45 << 5) | 15);
  // The search record shows the same.
  uint8_t dta[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("KNOWN.TXT", 0, dta));
  EXPECT_EQ(dta[dta::kTime] | dta[dta::kTime + 1] << 8, t.time);
  EXPECT_EQ(dta[dta::kDate] | dta[dta::kDate + 1] << 8, t.date);
}

TEST_F(HostFiles, SetTimeSurvivesLaterWritesAndTheClose) {
  const FileTime when{(10 << 11) | (20 << 5) | 4,
                      ((1999 - 1980) << 9) | (12 << 5) | 31};
  {
    auto f = fs_.create("STAMP.TXT", 0);
    ASSERT_TRUE(f);
    const uint8_t bytes[] = {'a', 'b'};
    ASSERT_TRUE(f.value->write(bytes, 2));
    ASSERT_TRUE(f.value->set_time(when));
    ASSERT_TRUE(f.value->write(bytes, 2));
  }
  auto again = fs_.open("STAMP.TXT", 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value->time().value.date, when.date);
  EXPECT_EQ(again.value->time().value.time, when.time);
  EXPECT_EQ(c_.read("stamp.txt"), "abab");
}

// A file being made carries the oldest DOS time until it is stamped; one
// closed without a stamp takes the time it was closed.
TEST_F(HostFiles, AFileBeingMadeIsOlderThanAnyUntilStamped) {
  auto dated = [this](const char* name) {
    struct stat st {};
    EXPECT_EQ(stat(host(name).c_str(), &st), 0) << name;
    return pack_host_time(st.st_mtim.tv_sec);
  };
  auto is_oldest = [](FileTime t) {
    return t.date == kOldestTime.date && t.time == kOldestTime.time;
  };
  const uint8_t bytes[64] = {'x'};
  c_.write("old.txt", "an old file, made again");
  for (const char* name : {"NEW.TXT", "OLD.TXT"}) {
    SCOPED_TRACE(name);
    auto file = fs_.create(name, 0);
    ASSERT_TRUE(file);
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    EXPECT_TRUE(is_oldest(dated(lower.c_str())));
    ASSERT_EQ(file.value->write(bytes, sizeof bytes).value, sizeof bytes);
    EXPECT_TRUE(is_oldest(dated(lower.c_str())));
    const FileTime stamp{(10 << 11) | (30 << 5), (44 << 9) | (6 << 5) | 15};
    ASSERT_TRUE(file.value->set_time(stamp));
    file.value.reset();
    EXPECT_EQ(dated(lower.c_str()).date, stamp.date);
  }
  auto plain = fs_.create("PLAIN.TXT", 0);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain.value->write(bytes, sizeof bytes).value, sizeof bytes);
  plain.value.reset();
  EXPECT_EQ(dated("plain.txt").date, pack_host_time(time(nullptr)).date);
}

TEST_F(HostFiles, ReadAheadKeepsTheFilePositionExact) {
  c_.write("data.txt", "0123456789");
  auto f = fs_.open("DATA.TXT", 2);
  ASSERT_TRUE(f);
  OpenFile& file = *f.value;
  uint8_t b = 0;
  ASSERT_EQ(file.read(&b, 1).value, 1);
  EXPECT_EQ(b, '0');
  EXPECT_EQ(file.seek(0, 1).value, 1u);
  // A child handed the descriptor finds the host offset at the position.
  EXPECT_EQ(lseek(file.host_descriptor(), 0, SEEK_CUR), 1);
  const uint8_t x = 'X';
  ASSERT_EQ(file.write(&x, 1).value, 1);
  ASSERT_EQ(file.read(&b, 1).value, 1);
  EXPECT_EQ(b, '2');
  EXPECT_EQ(file.seek(-1, 2).value, 9u);
  ASSERT_EQ(file.read(&b, 1).value, 1);
  EXPECT_EQ(b, '9');
  EXPECT_EQ(file.read(&b, 1).value, 0);
  EXPECT_EQ(file.seek(-20, 1).error, Error::InvalidFunction);
  EXPECT_EQ(c_.read("data.txt"), "0X23456789");
  // Writing no bytes sets the end of the file where the position stands.
  ASSERT_TRUE(file.seek(4, 0));
  EXPECT_EQ(file.write(&x, 0).value, 0);
  EXPECT_EQ(c_.read("data.txt"), "0X23");
  // Handles keep to their access.
  auto reader = fs_.open("DATA.TXT", 0);
  EXPECT_EQ(reader.value->write(&x, 1).error, Error::AccessDenied);
  auto writer = fs_.open("DATA.TXT", 1);
  EXPECT_EQ(writer.value->read(&b, 1).error, Error::AccessDenied);
  // Two names of one file share an identity.
  ASSERT_EQ(symlink("data.txt", host("same").c_str()), 0);
  EXPECT_EQ(fs_.open("SAME", 0).value->identity(), reader.value->identity());
}

TEST_F(HostFiles, DisketteSpaceCountsWholeClusters) {
  a_.write("one.txt", "x");                          // 1 cluster
  a_.write("two.txt", std::string(513, 'y'));        // 2
  a_.write("sub/three.txt", std::string(512, 'z'));  // 1 and the folder 1
  a_.write("empty.txt", "");                         // none
  const FreeSpace free = fs_.free_space(1);
  EXPECT_EQ(free.sectors_per_cluster, 1);
  EXPECT_EQ(free.bytes_per_sector, 512);
  EXPECT_EQ(free.total_clusters, 2847);
  EXPECT_EQ(free.available_clusters, 2847 - 5);
  // The disk's own records take none of its space.
  ASSERT_TRUE(fs_.set_volume_label(1, "DATA"));
  EXPECT_TRUE(a_.exists(".voskari-disk"));
  EXPECT_EQ(fs_.free_space(1).available_clusters, 2847 - 5);
  // A fixed drive counts in 32 KB clusters.
  const FreeSpace fixed = fs_.free_space(3);
  EXPECT_EQ(fixed.sectors_per_cluster, 64);
  EXPECT_EQ(fixed.bytes_per_sector, 512);
  EXPECT_GT(fixed.total_clusters, 0);
  EXPECT_LE(fixed.available_clusters, fixed.total_clusters);
}

TEST_F(HostFiles, WritesOnAFullDisketteStoreWhatFitsInWholeClusters) {
  a_.write("big.bin", std::string(2845 * 512, 'b'));
  a_.write("tail.bin", "t");  // one cluster with 511 bytes to spare
  auto f = fs_.create("A:\\NEW.BIN", 0);
  ASSERT_TRUE(f);
  std::vector<uint8_t> block(1000, 'n');
  auto put = f.value->write(block.data(), 1000);
  ASSERT_TRUE(put);
  EXPECT_EQ(put.value, 512);  // the one cluster left
  put = f.value->write(block.data(), 10);
  ASSERT_TRUE(put);
  EXPECT_EQ(put.value, 0);
  EXPECT_EQ(fs_.free_space(1).available_clusters, 0);
  // A file may still grow inside the cluster it has.
  auto tail = fs_.open("A:\\TAIL.BIN", 1);
  ASSERT_TRUE(tail.value->seek(0, 2));
  EXPECT_EQ(tail.value->write(block.data(), 600).value, 511);
  EXPECT_EQ(fs_.make_directory("A:\\SUB").error, Error::AccessDenied);
}

// A copy inside the kernel starts where each file's position stands (the
// source's read-ahead given back first), leaves both past what it moved,
// and keeps a date set on the destination before it.
TEST_F(HostFiles, KernelCopiesMoveTheRestFromEachPosition) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 23);
  c_.write("src.bin", bytes);
  auto source = fs_.open("C:\\SRC.BIN", 0);
  auto target = fs_.create("C:\\DST.BIN", 0);
  ASSERT_TRUE(source && target);
  uint8_t head[10];
  ASSERT_EQ(source.value->read(head, sizeof head).value, sizeof head);
  const uint8_t prefix[] = {'H', 'E', 'A', 'D'};
  ASSERT_EQ(target.value->write(prefix, 4).value, 4);
  const FileTime when{0x5000, 0x3A21};
  ASSERT_TRUE(target.value->set_time(when));
  auto& from = dynamic_cast<HostFile&>(*source.value);
  EXPECT_EQ(from.copy_into(dynamic_cast<HostFile&>(*target.value)),
            KernelCopy::Complete);
  EXPECT_EQ(source.value->read(head, sizeof head).value, 0);
  const uint8_t tail[] = {'!'};
  ASSERT_EQ(target.value->write(tail, 1).value, 1);
  target.value.reset();
  EXPECT_EQ(c_.read("dst.bin"), "HEAD" + bytes.substr(10) + "!");
  EXPECT_EQ(fs_.open("C:\\DST.BIN", 0).value->time().value.date, when.date);
}

// Writes of DOS's largest buffer cross the host's 64 KiB pieces at every
// offset; each byte lands where it belongs.
TEST_F(HostFiles, LargeWritesLandWholeAcrossTheirPieces) {
  auto file = fs_.create("C:\\PIECES.BIN", 0);
  ASSERT_TRUE(file);
  std::string expected;
  std::vector<uint8_t> block(65520);
  for (int round = 0; round < 5; ++round) {
    for (size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<uint8_t>(round * 31 + i * 7 + i / 4099);
    const uint16_t count = round == 2 ? 4099 : 65520;
    ASSERT_EQ(file.value->write(block.data(), count).value, count);
    expected.append(block.begin(), block.begin() + count);
  }
  file.value.reset();
  EXPECT_TRUE(c_.read("pieces.bin") == expected);
}

// A handle only for reading keeps the size and time its open saw, as a
// DOS handle does: a copy takes the file as it was then.
TEST_F(HostFiles, AReadingHandleKeepsTheSizeAndTimeOfItsOpen) {
  c_.write("grows.txt", std::string(3000, 'g'));
  auto source = fs_.open("C:\\GROWS.TXT", 0);
  auto target = fs_.create("C:\\COPY.TXT", 0);
  ASSERT_TRUE(source && target);
  const FileTime opened = source.value->time().value;
  c_.write("grows.txt", std::string(5000, 'h'));
  const timespec later[2] = {{0, UTIME_OMIT}, {86400 * 400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host("grows.txt").c_str(), later, 0), 0);
  EXPECT_EQ(source.value->time().value.date, opened.date);
  EXPECT_EQ(dynamic_cast<HostFile&>(*source.value)
                .copy_into(dynamic_cast<HostFile&>(*target.value)),
            KernelCopy::Complete);
  target.value.reset();
  EXPECT_EQ(c_.read("copy.txt"), std::string(3000, 'h'));
}

// Within a step of a wildcard command a folder is taken as it stood when
// first looked at, with this program's own changes; a key wait (the end
// of the steps) sees what others changed meanwhile.
TEST_F(HostFiles, StepsSeeTheirOwnChangesAndAKeyWaitSeesTheRest) {
  c_.write("one.txt", "1");
  c_.write("two.txt", "2");
  uint8_t dta[dta::kRecordSize] = {};
  ASSERT_TRUE(fs_.find_first("C:\\*.TXT", 0, dta));
  ASSERT_TRUE(fs_.find_next(dta));  // a step begins
  ASSERT_TRUE(fs_.open("C:\\ONE.TXT", 0));
  ASSERT_TRUE(fs_.create("C:\\MINE.TXT", 0));
  EXPECT_TRUE(fs_.open("C:\\MINE.TXT", 0));
  ASSERT_TRUE(fs_.remove("C:\\TWO.TXT"));
  EXPECT_EQ(fs_.open("C:\\TWO.TXT", 0).error, Error::FileNotFound);
  c_.write("theirs.txt", "t");
  fs_.end_step();
  EXPECT_TRUE(fs_.open("C:\\THEIRS.TXT", 0));
  EXPECT_EQ(names("C:\\*.TXT"),
            (std::vector<std::string>{"ONE.TXT", "MINE.TXT", "THEIRS.TXT"}));
}

// On a diskette the kernel copy stores what fits in whole clusters, as
// writes do, and says when the rest did not fit.
TEST_F(HostFiles, KernelCopiesKeepToTheDisketteRoom) {
  a_.write("big.bin", std::string(2845 * 512, 'b'));  // two clusters left
  c_.write("fits.bin", std::string(1024, 'f'));
  c_.write("more.bin", std::string(1025, 'm'));
  struct {
    const char* source;
    const char* target;
    KernelCopy ended;
    size_t stored;
  } cases[] = {
      {"C:\\FITS.BIN", "A:\\FITS.BIN", KernelCopy::Complete, 1024},
      {"C:\\MORE.BIN", "A:\\FITS.BIN", KernelCopy::Short, 1024},
  };
  for (const auto& test : cases) {
    auto source = fs_.open(test.source, 0);
    auto target = fs_.create(test.target, 0);
    ASSERT_TRUE(source && target) << test.source;
    EXPECT_EQ(dynamic_cast<HostFile&>(*source.value)
                  .copy_into(dynamic_cast<HostFile&>(*target.value)),
              test.ended)
        << test.source;
    target.value.reset();
    EXPECT_EQ(a_.read("fits.bin").size(), test.stored) << test.source;
  }
}

TEST_F(HostFiles, DiskRecordsLabelSerialAndSystemFiles) {
  a_.write("io.sys", "system");
  a_.write("user.txt", "user");
  EXPECT_EQ(fs_.volume_label(1).value, "");
  EXPECT_EQ(fs_.set_volume_label(1, "TWELVE CHARS").error, Error::InvalidData);
  EXPECT_EQ(fs_.set_volume_label(1, "BAD*LABEL").error, Error::InvalidData);
  ASSERT_TRUE(fs_.set_volume_label(1, "my disk"));
  EXPECT_EQ(fs_.volume_label(1).value, "MY DISK");
  const uint32_t serial = fs_.serial_number(1).value;
  EXPECT_EQ(fs_.serial_number(1).value, serial);
  ASSERT_TRUE(fs_.set_system_file("A:\\IO.SYS", true));
  EXPECT_EQ(fs_.attributes("A:\\IO.SYS").value,
            attr::kArchive | attr::kHidden | attr::kSystem);
  EXPECT_EQ(names("A:\\*.*"), (std::vector<std::string>{"USER.TXT"}));
  EXPECT_EQ(names("A:\\*.*", attr::kHidden | attr::kSystem),
            (std::vector<std::string>{"IO.SYS", "USER.TXT"}));
  // The records file never shows, whatever the search asks for.
  EXPECT_EQ(names("A:\\*.*", 0x16).size(), 2u);
  EXPECT_EQ(fs_.open("A:\\.voskari-disk", 0).error, Error::FileNotFound);
  // Another program reading the same diskette sees the same records.
  FileSystem other(settings());
  EXPECT_EQ(other.attributes("A:\\IO.SYS").value & attr::kSystem,
            attr::kSystem);
  FileSystem third(settings());
  uint8_t dta[dta::kRecordSize] = {};
  EXPECT_EQ(third.find_first("A:\\IO.SYS", 0, dta).error, Error::NoMoreFiles);
  EXPECT_EQ(other.volume_label(1).value, "MY DISK");
  EXPECT_EQ(other.serial_number(1).value, serial);
  // A renamed system file stays one; an unmarked one is plain again.
  ASSERT_TRUE(fs_.rename("A:\\IO.SYS", "A:\\IBMBIO.COM"));
  EXPECT_EQ(fs_.attributes("A:\\IBMBIO.COM").value & attr::kSystem,
            attr::kSystem);
  ASSERT_TRUE(fs_.set_system_file("A:\\IBMBIO.COM", false));
  EXPECT_EQ(fs_.attributes("A:\\IBMBIO.COM").value, attr::kArchive);
  ASSERT_TRUE(fs_.set_volume_label(1, ""));
  EXPECT_EQ(fs_.volume_label(1).value, "");
}

// What a child without root's rights found: the first failed check by
// its line (empty when all held), or why it could not run them.
struct AsNobody {
  std::string failure;
  std::string cannot;
};

constexpr int kCannotSwitch = -1;
constexpr int kCannotReach = -2;

// In the child: under root it becomes nobody; under an ordinary user the
// file modes hold already and it stays that user.
int run_checks(const std::string& folder, int (*checks)(FileSystem&)) {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
    return kCannotSwitch;
  if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return kCannotReach;
  platform::Settings s;
  s.start_dir = folder;
  s.drives[2] = folder;
  FileSystem fs(s);
  return checks(fs);
}

// Runs checks in a child; the line comes back through a pipe, whole.
AsNobody as_nobody(const std::string& folder, int (*checks)(FileSystem&)) {
  int channel[2];
  if (pipe(channel) != 0) return {"", "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    const int line = run_checks(folder, checks);
    _exit(write(channel[1], &line, sizeof line) == sizeof line ? 0 : 1);
  }
  close(channel[1]);
  int line = 0;
  const bool got = read(channel[0], &line, sizeof line) == sizeof line;
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got)
    return {"the child ended with status " + std::to_string(status), ""};
  if (line == kCannotSwitch) return {"", "cannot become nobody"};
  if (line == kCannotReach) return {"", "cannot reach " + folder};
  return {line == 0 ? "" : "check on line " + std::to_string(line), ""};
}

TEST_F(HostFiles, FilesAndFoldersWithoutRights) {
  ASSERT_EQ(chmod(c_.path().c_str(), 0777), 0);
  c_.write("secret.txt", "s");
  c_.write("closed/inside.txt", "i");
  ASSERT_EQ(chmod(host("secret.txt").c_str(), 0000), 0);
  ASSERT_EQ(chmod(host("closed").c_str(), 0000), 0);
  const AsNobody run = as_nobody(c_.path(), [](FileSystem& fs) {
    if (fs.open("SECRET.TXT", 0).error != Error::AccessDenied) return __LINE__;
    uint8_t dta[dta::kRecordSize] = {};
    if (fs.find_first("CLOSED\\*.*", 0, dta).error != Error::PathNotFound)
      return __LINE__;
    if (fs.open("CLOSED\\INSIDE.TXT", 0)) return __LINE__;
    if (fs.change_directory("CLOSED")) return __LINE__;
    return 0;
  });
  if (!run.cannot.empty()) GTEST_SKIP() << run.cannot;
  EXPECT_EQ(run.failure, "");
}

// A file of another user that others may read but not write is read-only
// to the program. Only root can give a file to another user, and then
// check as that user.
TEST_F(HostFiles, AnotherUsersFileIsReadOnly) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to check as nobody a file nobody does not own";
  ASSERT_EQ(chmod(c_.path().c_str(), 0777), 0);
  c_.write("theirs.txt", "t");
  ASSERT_EQ(chmod(host("theirs.txt").c_str(), 0644), 0);
  const AsNobody run = as_nobody(c_.path(), [](FileSystem& fs) {
    if (fs.attributes("THEIRS.TXT").value != (attr::kArchive | attr::kReadOnly))
      return __LINE__;
    if (fs.open("THEIRS.TXT", 1).error != Error::AccessDenied) return __LINE__;
    if (!fs.open("THEIRS.TXT", 0)) return __LINE__;
    return 0;
  });
  if (!run.cannot.empty()) GTEST_SKIP() << run.cannot;
  EXPECT_EQ(run.failure, "");
}

TEST_F(HostFiles, AWriteTheHostStoresOnlyInPartIsNoError) {
  const std::string folder = c_.path();
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    platform::Settings s;
    s.drives[2] = folder;
    FileSystem fs(s);
    auto f = fs.create("C:\\LIMIT.BIN", 0);
    if (!f) _exit(2);
    std::vector<uint8_t> bytes(1500, 'x');
    auto put = f.value->write(bytes.data(), 1500);
    if (!put || put.value != 1000) _exit(3);
    put = f.value->write(bytes.data(), 10);
    if (!put || put.value != 0) _exit(4);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(c_.read("limit.bin").size(), 1000u);
}

}  // namespace
}  // namespace dos
