#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/runtime/file_machine.h"
#include "tests/support/fat_oracle.h"

namespace {

using file_machine::FileMachine;
using file_machine::pack_date;
using file_machine::pack_time;
using scriptrt::CopyOutcome;

constexpr uint16_t kOldDate = pack_date(1999, 12, 31);
constexpr uint16_t kOldTime = pack_time(23, 58, 10);

// While it lives, this thread may no longer set the times of files it does
// not own: root as an ordinary user meets a file of another's.
class WithoutOwnerRights {
 public:
  WithoutOwnerRights() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    less[0].effective &= ~(1u << CAP_FOWNER);
    dropped_ = syscall(SYS_capset, &header_, less) == 0;
  }
  ~WithoutOwnerRights() {
    if (dropped_) syscall(SYS_capset, &header_, saved_);
  }
  WithoutOwnerRights(const WithoutOwnerRights&) = delete;
  WithoutOwnerRights& operator=(const WithoutOwnerRights&) = delete;
  bool dropped() const { return dropped_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

class CopyFileTest : public FileMachine {
 protected:
  // A source of some size, with a fixed date and time.
  std::string make_source(const char* relative, const char* dos_path,
                          size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
      bytes += static_cast<char>('A' + (i * 7 + i / 251) % 26);
    }
    c.write(relative, bytes);
    stamp(dos_path, kOldDate, kOldTime);
    return bytes;
  }
  // Paragraphs the arena can still hand out in one block.
  uint16_t largest_free() {
    const dos::Allocation probe = dos().allocate(0xFFFF);
    return probe.largest;
  }
};

TEST_F(CopyFileTest, CopiesBytesDateAndTimeToANewFile) {
  struct {
    const char* name;
    size_t size;
  } cases[] = {
      {"EMPTY.DAT", 0},
      {"SMALL.DAT", 10},
      {"BIG.DAT", 200000},  // several buffers' worth
  };
  for (const auto& test : cases) {
    const std::string source = std::string("C:\\") + test.name;
    const std::string target = std::string("B:\\") + test.name;
    const std::string bytes = make_source(test.name, source.c_str(), test.size);
    EXPECT_EQ(files().copy_file(1, source.c_str(), target.c_str()),
              CopyOutcome::Copied)
        << test.name;
    std::string host_name = test.name;
    for (char& ch : host_name) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(b.read(host_name), bytes) << test.name;
    const dos::FileTime when = time_of(target.c_str());
    EXPECT_EQ(when.date, kOldDate) << test.name;
    EXPECT_EQ(when.time, kOldTime) << test.name;
  }
}

// An existing destination is replaced only by a strictly later source:
// the date decides first, then the time, both as unsigned 16-bit numbers.
TEST_F(CopyFileTest, NewerOnlyRuleComparesDateThenTime) {
  const uint16_t early = pack_date(2001, 5, 1);
  const uint16_t late = pack_date(2001, 5, 2);
  const uint16_t morning = pack_time(8, 0, 0);
  const uint16_t evening = pack_time(20, 0, 0);
  struct {
    const char* label;
    uint8_t flag;
    uint16_t source_date, source_time, target_date, target_time;
    CopyOutcome expected;
  } cases[] = {
      {"same moment", 1, early, morning, early, morning, CopyOutcome::Skipped},
      {"later time", 1, early, evening, early, morning, CopyOutcome::Copied},
      {"earlier time", 1, early, morning, early, evening, CopyOutcome::Skipped},
      {"later date, earlier time", 1, late, morning, early, evening,
       CopyOutcome::Copied},
      {"earlier date, later time", 1, early, evening, late, morning,
       CopyOutcome::Skipped},
      // Years past 2043 set the top bit of the date.
      {"unsigned dates", 1, pack_date(2050, 1, 1), morning, late, morning,
       CopyOutcome::Copied},
      {"flag clear", 0, early, morning, late, evening, CopyOutcome::Copied},
  };
  for (const auto& test : cases) {
    c.write("new.txt", "new contents");
    c.write("old.txt", "old");
    stamp("C:\\NEW.TXT", test.source_date, test.source_time);
    stamp("C:\\OLD.TXT", test.target_date, test.target_time);
    EXPECT_EQ(files().copy_file(test.flag, "C:\\NEW.TXT", "C:\\OLD.TXT"),
              test.expected)
        << test.label;
    const bool replaced = test.expected == CopyOutcome::Copied;
    EXPECT_EQ(c.read("old.txt"), replaced ? "new contents" : "old")
        << test.label;
    EXPECT_EQ(time_of("C:\\OLD.TXT").date,
              replaced ? test.source_date : test.target_date)
        << test.label;
  }
}

// Whatever name reaches it, a file is never emptied by copying it onto
// itself, with the flag set or clear.
TEST_F(CopyFileTest, TheSourceItselfIsNeverTheDestination) {
  const std::string bytes = make_source("same.txt", "C:\\SAME.TXT", 5000);
  c.mkdir("sub");
  ASSERT_EQ(
      link((c.path() + "/same.txt").c_str(), (c.path() + "/hard.txt").c_str()),
      0);
  c.write("alias/a long host name.txt", "long");
  ASSERT_TRUE(files().find_first("C:\\ALIAS\\*.*"));
  const std::string alias = files().found_path();

  struct {
    const char* source;
    const char* destination;
  } cases[] = {
      {"C:\\SAME.TXT", "C:\\SAME.TXT"},
      {"C:\\SAME.TXT", "c:\\same.txt"},
      {"C:\\SAME.TXT", "C:\\SUB\\..\\SAME.TXT"},
      {"C:\\SAME.TXT", "SAME.TXT"},
      {"C:\\SAME.TXT", "C:\\HARD.TXT"},
      {alias.c_str(), alias.c_str()},
  };
  for (const auto& test : cases) {
    for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
      EXPECT_EQ(files().copy_file(flag, test.source, test.destination),
                CopyOutcome::SameFile)
          << test.destination << " flag " << int{flag};
    }
  }
  EXPECT_EQ(c.read("same.txt"), bytes);
  EXPECT_EQ(c.read("alias/a long host name.txt"), "long");
}

// Over another's file in a shared folder the bytes go, but not the time:
// that is no copy, and what was made does not pass for one.
TEST_F(CopyFileTest, ATargetThatCannotTakeTheTimeIsNotCopied) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another owner needs root";
  make_source("src.txt", "C:\\SRC.TXT", 3000);
  c.write("theirs.txt", "theirs");
  const std::string theirs = c.path() + "/theirs.txt";
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
  rt();  // booted before the rights go
  const WithoutOwnerRights ordinary;
  ASSERT_TRUE(ordinary.dropped());
  EXPECT_EQ(files().copy_file(0, "C:\\SRC.TXT", "C:\\THEIRS.TXT"),
            CopyOutcome::Failed);
  EXPECT_FALSE(c.exists("theirs.txt"));
}

TEST_F(CopyFileTest, ConIsStandardOutputAndStaysOpen) {
  const std::string bytes = make_source("print.txt", "C:\\PRINT.TXT", 3000);
  const auto sink = dos().create("C:\\SINK.TXT", 0);
  ASSERT_TRUE(sink);
  const auto saved = dos().duplicate(1);
  ASSERT_TRUE(saved);
  ASSERT_TRUE(dos().force_duplicate(sink.value, 1));

  EXPECT_EQ(files().copy_file(0, "C:\\PRINT.TXT", "CON"), CopyOutcome::Copied);
  EXPECT_EQ(files().copy_file(0, "C:\\PRINT.TXT", "CON"), CopyOutcome::Copied);
  const uint8_t tail[] = {'!'};
  const auto after = dos().write(1, tail, 1);  // handle 1 is still open
  // The file standard output goes to is not copied into itself.
  EXPECT_EQ(files().copy_file(0, "C:\\SINK.TXT", "CON"), CopyOutcome::SameFile);

  EXPECT_TRUE(dos().force_duplicate(saved.value, 1));
  EXPECT_TRUE(dos().close(saved.value));
  EXPECT_TRUE(dos().close(sink.value));
  ASSERT_TRUE(after);
  EXPECT_EQ(c.read("sink.txt"), bytes + bytes + "!");
  EXPECT_FALSE(c.exists("con"));
}

TEST_F(CopyFileTest, NothingIsTouchedWhenSourceOrDestinationCannotOpen) {
  c.write("keep.txt", "keep");
  c.write("src.txt", "src");
  struct {
    const char* source;
    const char* destination;
  } cases[] = {
      {"C:\\NOSUCH.TXT", "C:\\KEEP.TXT"},   // never empties the destination
      {"C:\\NOSUCH.TXT", "C:\\FRESH.TXT"},  // nor creates one
      {"C:\\SRC.TXT", "C:\\NODIR\\X.TXT"},
      {"C:\\SRC.TXT", ""},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(files().copy_file(0, test.source, test.destination),
              CopyOutcome::NotStarted)
        << test.source << " -> " << test.destination;
  }
  EXPECT_EQ(c.read("keep.txt"), "keep");
  EXPECT_FALSE(c.exists("fresh.txt"));
  EXPECT_FALSE(c.exists("nodir"));
}

// A diskette that fills up mid-copy keeps no truncated file behind.
TEST_F(CopyFileTest, AShortWriteOnAFullDisketteRemovesThePartialFile) {
  constexpr size_t kDiskette = 1457664;
  a.write("filler.bin", std::string(kDiskette - 20 * 512, 'f'));
  make_source("big.dat", "C:\\BIG.DAT", 40000);
  const std::string small = make_source("small.dat", "C:\\SMALL.DAT", 5000);
  a.write("big.dat", "an older copy");

  EXPECT_EQ(files().copy_file(0, "C:\\BIG.DAT", "A:\\BIG.DAT"),
            CopyOutcome::Failed);
  EXPECT_FALSE(a.exists("big.dat"));
  EXPECT_EQ(files().copy_file(0, "C:\\BIG.DAT", "A:\\NEW.DAT"),
            CopyOutcome::Failed);
  EXPECT_FALSE(a.exists("new.dat"));

  // The room is still there for a file that fits.
  EXPECT_EQ(files().copy_file(0, "C:\\SMALL.DAT", "A:\\SMALL.DAT"),
            CopyOutcome::Copied);
  EXPECT_EQ(a.read("small.dat"), small);
}

// The host storing only part of a copy (here its file size limit) is a
// short write: the copy fails and leaves no part behind, replacing nothing.
TEST_F(CopyFileTest, AShortHostWriteRemovesThePartialFile) {
  make_source("big.dat", "C:\\BIG.DAT", 300000);
  c.write("old.dat", "an older copy");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const CopyOutcome onto_old =
      files().copy_file(0, "C:\\BIG.DAT", "C:\\OLD.DAT");
  const CopyOutcome fresh = files().copy_file(0, "C:\\BIG.DAT", "C:\\NEW.DAT");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(onto_old, CopyOutcome::Failed);
  EXPECT_EQ(fresh, CopyOutcome::Failed);
  EXPECT_FALSE(c.exists("old.dat"));
  EXPECT_FALSE(c.exists("new.dat"));
}

// Ctrl-C typed while one long copy runs ends the program between two of
// its pieces, the kernel's copy between folders and the buffered one into
// an image alike: the target goes, the source stays whole.
TEST_F(CopyFileTest, CtrlCInsideOneLongCopyEndsItAndRemovesTheTarget) {
  const bool images = testing_support::have_fat_tools();
  const struct {
    const char* what;
    size_t size;
    bool image;
  } cases[] = {{"between folders", 64u << 20, false},
               {"into an image", 1200u << 10, true}};
  for (const auto& test : cases) {
    if (test.image && !images) continue;
    SCOPED_TRACE(test.what);
    c.write("big.dat", std::string(test.size, 'b'));
    const std::string image = test.image ? testing_support::make_image(
                                               data.path() + "/disk.img", 1440)
                                         : "";
    const pid_t pid = fork();
    if (pid == 0) {
      settings.keys = "{Ctrl-C}";
      if (test.image) settings.drives[1] = image;
      (void)files().copy_file(0, "C:\\BIG.DAT", "B:\\BIG.DAT");
      _exit(5);  // the copy ran to its end
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(c.read("big.dat").size(), test.size);
    if (test.image) {
      const auto listing =
          testing_support::run_tool({"mdir", "-b", "-i", image});
      EXPECT_EQ(listing.output.find("BIG.DAT"), std::string::npos)
          << listing.output;
      EXPECT_EQ(testing_support::fsck_complaints(image), "");
    } else {
      EXPECT_FALSE(b.exists("big.dat"));
    }
  }
}

// A read-only destination is neither emptied nor replaced.
TEST_F(CopyFileTest, AReadOnlyDestinationIsLeftAlone) {
  make_source("src.dat", "C:\\SRC.DAT", 70000);
  c.write("locked.dat", "keep me");
  ASSERT_EQ(chmod((c.path() + "/locked.dat").c_str(), 0444), 0);
  for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    EXPECT_EQ(files().copy_file(flag, "C:\\SRC.DAT", "C:\\LOCKED.DAT"),
              CopyOutcome::NotStarted);
  }
  EXPECT_EQ(c.read("locked.dat"), "keep me");
}

// The buffer lives in the memory arena: a smaller block serves when 4095
// paragraphs are not free, and every block is given back.
TEST_F(CopyFileTest, TheCopyBufferComesFromTheArenaAndGoesBack) {
  const std::string bytes = make_source("data.bin", "C:\\DATA.BIN", 70000);
  const uint16_t before = largest_free();
  ASSERT_GT(before, 200);
  const dos::Allocation hog =
      dos().allocate(static_cast<uint16_t>(before - 200));
  ASSERT_TRUE(hog);
  ASSERT_LT(largest_free(), 4095);

  EXPECT_EQ(files().copy_file(0, "C:\\DATA.BIN", "C:\\COPY.BIN"),
            CopyOutcome::Copied);
  EXPECT_EQ(c.read("copy.bin"), bytes);
  const uint16_t during = largest_free();

  // With no memory at all the copy does not start and says why.
  std::vector<uint16_t> rest;
  for (uint16_t size = during; size > 0; size = largest_free()) {
    const dos::Allocation block = dos().allocate(size);
    ASSERT_TRUE(block);
    rest.push_back(block.segment);
  }
  EXPECT_EQ(files().copy_file(0, "C:\\DATA.BIN", "C:\\NONE.BIN"),
            CopyOutcome::NotStarted);
  EXPECT_FALSE(c.exists("none.bin"));
  bool reported = false;
  for (int row = 1; row <= 25; ++row) {
    reported = reported ||
               screen_row(row).find("*** ERROR ***  Insufficient memory") !=
                   std::string::npos;
  }
  EXPECT_TRUE(reported);

  for (const uint16_t segment : rest) EXPECT_TRUE(dos().free(segment));
  EXPECT_TRUE(dos().free(hog.segment));
  EXPECT_EQ(largest_free(), before);
}

}  // namespace
