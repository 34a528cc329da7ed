// The disk tools on drives that are FAT disk images, judged by the host's
// FAT tools: every image they leave passes fsck.fat and reads back in
// mtools as the tools said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"
#include "tests/tools/shown.h"

namespace {
namespace fs = std::filesystem;
using testing_support::fsck_complaints;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::RunResult;
using testing_support::Session;
using tools_tests::shown;

// Each test gets its own session and temporary folder, so an image changed by one test is never
// seen by another. A test that needs both drives calls make() first, runs tools through session,
// and then judges the image files from the host side.
class ImageTools : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, so a host without the FAT tools reports
  // skipped tests instead of failures.
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "dosfstools and mtools are needed";
  }
  // A: (and B:) as images made by mkfs.fat, A: holding two files.
  void make(unsigned a_kib = 1440, unsigned b_kib = 1440) {
    // A fatal assertion leaves only the function it stands in: a failure here ends make(), but the
    // test that called it goes on.
    ASSERT_FALSE(testing_support::make_image(a_, a_kib).empty());
    ASSERT_FALSE(testing_support::make_image(b_, b_kib).empty());
    // Later figures rest on this order and these sizes. With 512-byte clusters, README.TXT's 9
    // bytes take cluster 2 and BIG.DAT's 3000 bytes take clusters 3 to 8, which makes 7 * 512 =
    // 3584 bytes in use.
    put(a_, "README.TXT", "read me\r\n");
    put(a_, "BIG.DAT", std::string(3000, 'x'));
    session.set("VOSKARI_DRIVE_A", a_);
    session.set("VOSKARI_DRIVE_B", b_);
  }
  // Copies text into the image by way of a host file, as mcopy takes its source from a path. The
  // name may hold a folder that is already in the image. With -o a file of the same name is
  // replaced without a question.
  void put(const std::string& image, const std::string& name,
           const std::string& text) {
    const std::string host = files.write("host.tmp", text);
    ASSERT_EQ(run_tool({"mcopy", "-o", "-i", image, host, "::" + name}).status,
              0);
  }
  // With -a hidden files are listed too, so an empty result means that the root holds no file at
  // all, and the hidden system files show up by name.
  static std::string listing(const std::string& image) {
    return run_tool({"mdir", "-a", "-b", "-i", image, "::"}).output;
  }
  // The text searched for is 15 characters long and the serial's eight digits follow it. If minfo
  // does not print it the result is empty, and two empty results fail a test that expects the
  // serials to differ.
  static std::string serial(const std::string& image) {
    const std::string info = run_tool({"minfo", "-i", image, "::"}).output;
    const size_t at = info.find("serial number: ");
    return at == std::string::npos ? "" : info.substr(at + 15, 8);
  }
  // Lost clusters 1000 and 1001 on A:, as a crash may leave them.
  void damage_a() {
    // Entry 1000 points to 1001 and 1001 ends the chain. Both clusters count as used while no
    // directory entry leads to them, which makes 2 lost units in 1 chain.
    ASSERT_TRUE(testing_support::set_fat_entries(
        a_, {{1000, 1001}, {1001, testing_support::kFatEnd}}));
  }

  Session session;
  // Must stay above a_ and b_: members are initialised in the order of their declaration, and both
  // paths are built from files.path().
  testing_support::TempDir files;
  std::string a_ = files.path() + "/a.img";
  std::string b_ = files.path() + "/b.img";
};

TEST_F(ImageTools, FormatWritesAFreshFileSystemWithItsLabel) {
  make();
  const std::string before = serial(a_);
  // The label is typed in small letters and is expected in capitals below, as a volume label is
  // stored.
  RunResult run =
      session.run("format.com", "{Enter}work disk{Enter}n", {"A:", "/V"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  // Of the 2880 sectors, 1 is the boot sector, 18 hold the two FATs and 14 the root directory. The
  // 2847 left are data: 2847 * 512 = 1457664.
  EXPECT_NE(shown(run).find("1457664 bytes total disk space"),
            std::string::npos)
      << shown(run);
  EXPECT_EQ(fsck_complaints(a_), "");
  EXPECT_EQ(listing(a_), "");
  EXPECT_NE(run_tool({"mlabel", "-s", "-i", a_, "::"}).output.find("WORK DISK"),
            std::string::npos);
  // A new serial and the empty listing together show that the boot sector and the root directory
  // were written anew.
  EXPECT_NE(serial(a_), before);
  EXPECT_EQ(fs::file_size(a_), 1'474'560u);
}

TEST_F(ImageTools, FormatCreatesAMissingImageAndSystemDisks) {
  // No make() here: the path names a file that does not exist yet, and FORMAT has to create it at
  // the full 1440 KiB without being given a size.
  const std::string fresh = files.path() + "/new.img";
  session.set("VOSKARI_DRIVE_A", fresh);
  RunResult run = session.run("format.com", "{Enter}n", {"A:", "/S"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_NE(shown(run).find("System transferred"), std::string::npos);
  EXPECT_EQ(fs::file_size(fresh), 1'474'560u);
  EXPECT_EQ(fsck_complaints(fresh), "");
  const std::string attributes =
      run_tool({"mattrib", "-i", fresh, "::*.*"}).output;
  const size_t bios = attributes.find("::/VKBIOS.SYS");
  ASSERT_NE(bios, std::string::npos) << attributes;
  // mattrib prints the attribute letters ahead of the path on the same line. The search covers the
  // stretch from the line's start to the name; when no newline comes before it, npos + 1 wraps to
  // 0 and the stretch begins with the text.
  EXPECT_NE(attributes
                .substr(attributes.rfind('\n', bios) + 1,
                        bios - attributes.rfind('\n', bios))
                .find("SH"),
            std::string::npos)
      << attributes;
  EXPECT_NE(attributes.find("::/COMMAND.COM"), std::string::npos);
  EXPECT_NE(mtype(fresh, "::COMMAND.COM"), "");
}

TEST_F(ImageTools, ChkdskFindsLostClustersAndRepairsThemWithF) {
  make();
  damage_a();
  const std::vector<uint8_t> damaged = testing_support::image_bytes(a_);
  RunResult look = session.run("chkdsk.exe", "", {"A:"});
  std::string text = shown(look);
  EXPECT_EQ(look.exit_code, 1) << text;
  EXPECT_NE(text.find("2 lost allocation units found in 1 chains"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Errors found, F parameter not specified"),
            std::string::npos);
  // Only clusters that belong to files are counted here: 512 + 3072 = 3584. The two lost ones must
  // not appear in this figure.
  EXPECT_NE(text.find("3584 bytes in 2 user files"), std::string::npos) << text;
  EXPECT_TRUE(testing_support::image_bytes(a_) == damaged)
      << "CHKDSK without /F wrote";

  RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  text = shown(fixed);
  EXPECT_EQ(fixed.exit_code, 0) << text;
  EXPECT_NE(text.find("saved as FILEnnnn.CHK"), std::string::npos) << text;
  // The recovered chain has become a file of its own: 3584 + 2 * 512 = 4608 bytes, in three files
  // instead of two.
  EXPECT_NE(text.find("4608 bytes in 3 user files"), std::string::npos) << text;
  EXPECT_EQ(fsck_complaints(a_), "");
  EXPECT_NE(listing(a_).find("FILE0000.CHK"), std::string::npos);
  EXPECT_EQ(mtype(a_, "::README.TXT"), "read me\r\n");
  // A second look without /F has to end with 0, which shows that the repair reached the image and
  // was not merely reported.
  EXPECT_EQ(session.run("chkdsk.exe", "", {"A:"}).exit_code, 0);
}

// Another system renamed a file's short name and left its long name with
// a checksum that is no longer its own: CHKDSK names the folder, /F
// removes the stray entries and keeps the file.
TEST_F(ImageTools, ChkdskRemovesLongNamesOfNoFileWithF) {
  make();
  // The name has 20 characters and a long name entry holds 13, so it takes two entries. That is
  // the 2 in CHKDSK's messages below.
  put(a_, "A long file name.txt", "long\r\n");
  ASSERT_TRUE(
      testing_support::rename_short_entry(a_, "ALONGF~1TXT", "SHORT   TXT"));
  // With -n fsck.fat only reads, so asking it does not repair the image. It must complain before
  // CHKDSK runs, or its silence afterwards would prove nothing.
  const auto fsck_names = [this] {
    return run_tool({"fsck.fat", "-n", a_}).output.find("long file name") !=
           std::string::npos;
  };
  ASSERT_TRUE(fsck_names());
  RunResult look = session.run("chkdsk.exe", "", {"A:"});
  std::string text = shown(look);
  EXPECT_EQ(look.exit_code, 1) << text;
  EXPECT_NE(text.find("A:\\ holds 2 long name entries that belong to no file"),
            std::string::npos)
      << text;
  RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  text = shown(fixed);
  EXPECT_EQ(fixed.exit_code, 0) << text;
  EXPECT_NE(text.find("A:\\ held 2 long name entries that belonged to no "
                      "file; removed"),
            std::string::npos)
      << text;
  EXPECT_FALSE(fsck_names());
  EXPECT_EQ(fsck_complaints(a_), "");
  EXPECT_EQ(mtype(a_, "::SHORT.TXT"), "long\r\n");
}

// A folder CHKDSK cannot read (the image ends before its clusters) is
// named; /F repairs nothing it could not see and says so in its exit code.
TEST_F(ImageTools, ChkdskNamesAFolderItCannotReadAndLeavesItAlone) {
  make();
  ASSERT_EQ(run_tool({"mmd", "-i", a_, "::DEEP"}).status, 0);
  put(a_, "DEEP/INSIDE.TXT", "inside");
  // DEEP's cluster lies after README.TXT's and BIG.DAT's: cut the image
  // there.
  std::vector<uint8_t> bytes = testing_support::image_bytes(a_);
  // Data begins at sector 33 with cluster 2, and the two files fill clusters 2 to 8. DEEP is
  // therefore cluster 9, at sector 33 + 7 = 40, the first one that is cut off.
  bytes.resize((33 + 7) * 512);
  testing_support::write_image_bytes(a_, bytes);
  RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  const std::string text = shown(fixed);
  EXPECT_EQ(fixed.exit_code, 1) << text;
  EXPECT_NE(text.find("A:\\DEEP\\ cannot be read"), std::string::npos) << text;
  EXPECT_NE(text.find("Some entries could not be repaired"), std::string::npos)
      << text;
  // The FAT still marks the clusters of DEEP and of the file inside it as used. Since their owner
  // cannot be read, calling them lost would let /F turn a folder's contents into recovered files.
  EXPECT_EQ(text.find("lost allocation units"), std::string::npos) << text;
  EXPECT_TRUE(testing_support::image_bytes(a_) == bytes) << "/F changed it";
}

// An image no one may write is write-protected, for root as for a user:
// each tool that would write says so and leaves it as it was.
TEST_F(ImageTools, AnImageNoOneMayWriteIsWriteProtected) {
  make();
  ASSERT_EQ(chmod(a_.c_str(), 0444), 0);
  const std::vector<uint8_t> before = testing_support::image_bytes(a_);
  const char* kProtected = "Drive A: is write-protected; nothing was changed.";
  // The four tools run one after another on the same image, so a single comparison after the loop
  // covers them all. DISKCOPY gets B: as its source, which makes the protected drive its target.
  struct {
    const char* tool;
    const char* keys;
    std::vector<std::string> args;
  } cases[] = {
      {"label.exe", "x{Enter}", {"A:"}},
      {"sys.com", "", {"A:"}},
      {"format.com", "{Enter}n", {"A:"}},
      {"diskcopy.com", "{Enter}{Enter}n", {"B:", "A:"}},
  };
  session.set("VOSKARI_DRIVE_B", b_);
  for (const auto& c : cases) {
    const RunResult run = session.run(c.tool, c.keys, c.args);
    EXPECT_NE(shown(run).find(kProtected), std::string::npos)
        << c.tool << shown(run);
    EXPECT_NE(run.exit_code, 0) << c.tool;
  }
  EXPECT_TRUE(testing_support::image_bytes(a_) == before);
  ASSERT_EQ(chmod(a_.c_str(), 0644), 0);
}

TEST_F(ImageTools, DiskcopyCopiesEverySectorWithANewSerial) {
  make();
  RunResult run = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  ASSERT_EQ(run.exit_code, 0) << shown(run);
  EXPECT_NE(shown(run).find("Copy complete"), std::string::npos);
  EXPECT_EQ(fsck_complaints(b_), "");
  EXPECT_EQ(listing(b_), listing(a_));
  EXPECT_EQ(mtype(b_, "::BIG.DAT"), std::string(3000, 'x'));
  // The serial is meant to differ, which is why the two images are compared by listing and
  // contents rather than byte for byte.
  EXPECT_NE(serial(b_), serial(a_));
}

TEST_F(ImageTools, DiskcopyRefusesOtherGeometriesAndFolders) {
  make(1440, 720);
  const std::vector<uint8_t> target = testing_support::image_bytes(b_);
  RunResult run = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
  EXPECT_EQ(run.exit_code, 4) << shown(run);
  EXPECT_NE(shown(run).find("Drive types or diskette types not compatible"),
            std::string::npos)
      << shown(run);
  EXPECT_TRUE(testing_support::image_bytes(b_) == target);

  // An image and a diskette folder, either way round.
  session.set("VOSKARI_DRIVE_B", files.mkdir("folder"));
  const std::vector<uint8_t> source = testing_support::image_bytes(a_);
  for (const char* from : {"A:", "B:"}) {
    // Each direction is tried once, so the image is the source in one run and the target in the
    // other. The checks after the loop cover both runs.
    const char* to = from[0] == 'A' ? "B:" : "A:";
    RunResult mixed = session.run("diskcopy.com", "{Enter}n", {from, to});
    EXPECT_EQ(mixed.exit_code, 4) << from << shown(mixed);
    EXPECT_NE(shown(mixed).find("Drive types or diskette types not compatible"),
              std::string::npos)
        << shown(mixed);
  }
  EXPECT_TRUE(testing_support::image_bytes(a_) == source);
  EXPECT_TRUE(fs::is_empty(files.path() + "/folder"));
}

TEST_F(ImageTools, SysAndLabelWorkOnImages) {
  make();
  RunResult sys = session.run("sys.com", "", {"A:"});
  ASSERT_EQ(sys.exit_code, 0) << shown(sys);
  EXPECT_EQ(fsck_complaints(a_), "");
  // Again over the hidden system files it left.
  sys = session.run("sys.com", "", {"A:"});
  ASSERT_EQ(sys.exit_code, 0) << shown(sys);
  EXPECT_EQ(fsck_complaints(a_), "");
  const std::string names = listing(a_);
  for (const char* name : {"VKBIOS.SYS", "VKDOS.SYS", "COMMAND.COM"})
    EXPECT_NE(names.find(name), std::string::npos) << names;
  EXPECT_EQ(mtype(a_, "::README.TXT"), "read me\r\n");

  RunResult label = session.run("label.exe", "new name{Enter}", {"A:"});
  ASSERT_EQ(label.exit_code, 0) << shown(label);
  EXPECT_EQ(fsck_complaints(a_), "");
  EXPECT_NE(run_tool({"mlabel", "-s", "-i", a_, "::"}).output.find("NEW NAME"),
            std::string::npos);
}

TEST_F(ImageTools, SysOnAFullImageLeavesItAsItWas) {
  make();
  // The disk has 2847 clusters and 7 are taken. The filler needs 1453000 / 512, rounded up to
  // 2838, which leaves 2 clusters or 1024 bytes: not enough for the system files.
  put(a_, "FILLER.DAT", std::string(1'453'000, 'f'));
  const std::vector<uint8_t> full = testing_support::image_bytes(a_);
  RunResult sys = session.run("sys.com", "", {"A:"});
  EXPECT_EQ(sys.exit_code, 4) << shown(sys);
  EXPECT_NE(shown(sys).find("No room for system on destination disk"),
            std::string::npos)
      << shown(sys);
  // Every byte has to match, so a refused SYS may not leave a partly copied file or a changed FAT
  // behind.
  EXPECT_TRUE(testing_support::image_bytes(a_) == full);
}

// A drive whose image cannot be used says so: not "No room" nor an empty
// volume that asks for a label, and the image stays as it was.
TEST_F(ImageTools, AnImageThatCannotBeUsedIsNamedAsSuch) {
  make();
  const std::string junk = files.write("junk.img", std::string(4096, 'j'));
  const std::string missing = files.path() + "/none.img";
  const std::string nowhere = files.path() + "/no such folder/none.img";
  const std::string busy =
      testing_support::make_image(files.path() + "/busy.img", 1440);
  // The lock belongs to this open file, so any other open of the same image meets it, even within
  // one process. It lasts until held is closed, which therefore comes after the last check.
  const int held = open(busy.c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const std::vector<uint8_t> before = testing_support::image_bytes(busy);
  struct {
    // A reference and not a copy: the loop recognises the busy cases by comparing this address
    // with that of busy.
    const std::string& image;
    const char* tool;
    const char* keys;
    const char* words;
  } cases[] = {
      {missing, "sys.com", "", "Drive A: is not ready; nothing was changed."},
      {missing, "label.exe", "x{Enter}",
       "Drive A: is not ready; nothing was changed."},
      {junk, "sys.com", "", "Drive A: does not hold a DOS disk"},
      {junk, "label.exe", "x{Enter}", "Drive A: does not hold a DOS disk"},
      {junk, "format.com", "{Enter}n", "no diskette or disk layout fits"},
      {missing, "chkdsk.exe", "", "Drive A: is not ready"},
      {nowhere, "format.com", "{Enter}n",
       "Format failed: the image's folder does not exist; nothing was "
       "changed."},
      {junk, "chkdsk.exe", "", "Drive A: does not hold a DOS disk"},
      {busy, "sys.com", "",
       "Drive A: is in use by another program; nothing was changed."},
      {busy, "format.com", "{Enter}n",
       "Drive A: is in use by another program; nothing was changed."},
      {busy, "label.exe", "x{Enter}",
       "Drive A: is in use by another program; nothing was changed."},
  };
  for (const auto& c : cases) {
    session.set("VOSKARI_DRIVE_A", c.image);
    const RunResult run = session.run(c.tool, c.keys, {"A:"});
    EXPECT_EQ(run.exit_code, 4) << c.tool << " " << c.image << shown(run);
    EXPECT_NE(shown(run).find(c.words), std::string::npos)
        << c.tool << " " << c.image << shown(run);
    // This is the start of the question for a new label. It must not appear, as the drive has no
    // volume that could take one.
    EXPECT_EQ(shown(run).find("label (11"), std::string::npos) << shown(run);
    // Start-up has named it already, the drive map's words with the
    // settings'.
    if (&c.image == &busy) {
      EXPECT_NE(run.output.find("VOSKARI_DRIVE_A=" + busy +
                                ": the image is in use by another program; "
                                "drive A: is not ready"),
                std::string::npos)
          << run.output;
    }
  }
  // DISKCOPY names the drive that is not ready, source or target.
  const std::vector<uint8_t> b_before = testing_support::image_bytes(b_);
  // One drive at a time is missing while the other has a good image, so the letter in the message
  // shows that DISKCOPY found the right one.
  for (const char* letter : {"A", "B"}) {
    session.set("VOSKARI_DRIVE_A", letter[0] == 'A' ? missing : a_);
    session.set("VOSKARI_DRIVE_B", letter[0] == 'B' ? missing : b_);
    const RunResult run = session.run("diskcopy.com", "{Enter}n", {"A:", "B:"});
    EXPECT_EQ(run.exit_code, 4) << shown(run);
    EXPECT_NE(shown(run).find(std::string("Drive ") + letter +
                              ": is not ready; nothing was changed."),
              std::string::npos)
        << shown(run);
  }
  EXPECT_TRUE(testing_support::image_bytes(b_) == b_before);
  // FORMAT creates a missing image, but the tools run on this path must not, even when it is
  // DISKCOPY's target.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(fs::file_size(junk), 4096u);
  EXPECT_TRUE(testing_support::image_bytes(busy) == before);
  close(held);
}

// What other systems' checkers find, CHKDSK names in its own words and
// /F mends: a name given twice, a volume left open, a label the boot
// sector alone still holds (the disk has none: LABEL and DIR say so).
TEST_F(ImageTools, ChkdskNamesAndMendsWhatOtherCheckersFind) {
  make();
  put(a_, "OTHER.TXT", "the other one");
  std::vector<uint8_t> bytes = testing_support::image_bytes(a_);
  // The root directory follows the boot sector and two FATs of 9 sectors each: 1 + 18 = 19. It has
  // 224 entries of 32 bytes.
  constexpr size_t kRootAt = 19 * 512;
  // An entry starts with its name as 11 padded characters without a dot. Only those are
  // overwritten, so OTHER.TXT keeps its own size and cluster and becomes a second BIG.DAT with
  // different contents.
  for (size_t at = kRootAt; at < kRootAt + 224 * 32; at += 32)
    if (std::memcmp(&bytes[at], "OTHER   TXT", 11) == 0)
      std::memcpy(&bytes[at], "BIG     DAT", 11);
  bytes[37] |= 0x01;                           // in use
  std::memcpy(&bytes[43], "OLD LABEL  ", 11);  // erased from the root
  testing_support::write_image_bytes(a_, bytes);
  ASSERT_NE(fsck_complaints(a_), "");

  // Both tools have to take the label from the root directory. LABEL gets only Enter and must
  // leave the boot sector's text alone, because the CHKDSK run below still expects to find it.
  const RunResult label = session.run("label.exe", "{Enter}", {"A:"});
  EXPECT_NE(shown(label).find(" Volume in drive A has no label"),
            std::string::npos)
      << shown(label);
  const RunResult dir = session.run("command.com", "", {"/C", "DIR", "A:"});
  EXPECT_NE(shown(dir).find(" Volume in drive A has no label"),
            std::string::npos)
      << shown(dir);

  const char* found[] = {
      "The disk was not closed properly",
      "A:\\BIG.DAT has the name of an earlier entry",
      "The volume label in the boot sector is not the root directory's",
      "Errors found, F parameter not specified"};
  const RunResult look = session.run("chkdsk.exe", "", {"A:"});
  EXPECT_EQ(look.exit_code, 1) << shown(look);
  for (const char* line : found)
    EXPECT_NE(shown(look).find(line), std::string::npos) << shown(look);
  EXPECT_EQ(shown(look).find("OLD LABEL"), std::string::npos) << shown(look);

  const char* repaired[] = {
      "The disk was not closed properly; marked closed after the check",
      "A:\\BIG.DAT had the name of an earlier entry; renamed FSCK0000.000",
      "The volume label in the boot sector was not the root directory's; "
      "corrected"};
  const RunResult fixed = session.run("chkdsk.exe", "", {"A:", "/F"});
  EXPECT_EQ(fixed.exit_code, 0) << shown(fixed);
  for (const char* line : repaired)
    EXPECT_NE(shown(fixed).find(line), std::string::npos) << shown(fixed);
  EXPECT_EQ(fsck_complaints(a_), "");
  // The contents tell which entry was renamed: the first BIG.DAT keeps its name and its 3000
  // bytes, and the later one moves to the new name.
  EXPECT_EQ(mtype(a_, "::BIG.DAT"), std::string(3000, 'x'));
  EXPECT_EQ(mtype(a_, "::FSCK0000.000"), "the other one");
  EXPECT_EQ(session.run("chkdsk.exe", "", {"A:"}).exit_code, 0);
}

// Bytes of a file at an offset.
std::string bytes_at(const std::string& path, uint64_t offset, size_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  // Filled with zeros beforehand, so the result has the asked size even when the file ends early.
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// The figure at the start of the line that holds words; -1 when none.
long long figure_of(const std::string& text, const std::string& words) {
  const size_t at = text.find(words);
  if (at == std::string::npos) return -1;
  // The number is whatever stands between the line's start and the words: "  1457664 bytes total
  // disk space" gives 1457664. stoll skips the leading blanks, and on the first line npos + 1
  // wraps to 0.
  const size_t line = text.rfind('\n', at) + 1;
  return std::stoll(text.substr(line, at - line));
}

// FORMAT on a partitioned disk (made by sfdisk, sparse) keeps the
// partition's kind, FAT32 for types 0Bh/0Ch and FAT16 for a FAT16 type
// where the size allows; the partition table and the partition after it
// stay as they were, and FORMAT's figures are those CHKDSK then finds.
TEST_F(ImageTools, FormatKeepsThePartitionsKind) {
  // FAT32 needs at least 65525 clusters. 20 MiB has only 40960 sectors, so even clusters of one
  // sector fall short, while 100 MiB reaches 102400 clusters of 1 KiB.
  const struct {
    const char* type;
    unsigned mib;
    const char* written;  // the boot sector's type name
  } cases[] = {
      {"c", 300, "FAT32   "},
      {"b", 100, "FAT32   "},
      {"6", 600, "FAT16   "},
      {"c", 20, "FAT16   "},  // too small for FAT32 clusters
  };
  constexpr uint64_t kMiB = 1 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.mib));
    const std::string disk = files.path() + "/disk.img";
    // Sector 2048 is 1 MiB into the disk. The second partition gives no start or size, so sfdisk
    // places it in the space after the first.
    const std::string script = "start=2048, size=" + std::to_string(c.mib) +
                               "MiB, type=" + c.type + "\ntype=83\n";
    // The 9 MiB added are 1 before the first partition and 8 for the one behind it. Removing the
    // old file first gives each case an empty disk.
    ASSERT_EQ(
        run_tool({"sh", "-c",
                  "PATH=$PATH:/usr/sbin:/sbin; rm -f " + disk +
                      " && truncate -s " + std::to_string(c.mib + 9) + "M " +
                      disk + " && printf '" + script + "' | sfdisk -q " + disk})
            .status,
        0);
    const uint64_t linux_at = (1 + c.mib) * kMiB;
    {
      // Opening for both reading and writing keeps the existing contents. The block closes the
      // stream, so the text is in the file before the snapshots are read.
      std::fstream out(disk, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(linux_at));
      out << "linux data";
    }
    const std::string table = bytes_at(disk, 0, kMiB);
    const std::string next = bytes_at(disk, linux_at, 8 * kMiB);
    session.set("VOSKARI_DRIVE_A", disk);
    const RunResult format = session.run("format.com", "{Enter}n", {"A:"});
    ASSERT_EQ(format.exit_code, 0) << shown(format);
    EXPECT_TRUE(bytes_at(disk, 0, kMiB) == table) << "the table changed";
    EXPECT_TRUE(bytes_at(disk, linux_at, 8 * kMiB) == next)
        << "the next partition changed";
    // The fifth character tells "FAT32" from "FAT16". The type name stands at offset 82 of a FAT32
    // boot sector and at 54 of a FAT16 one, counted from the partition's start at 1 MiB.
    const bool fat32 = c.written[4] == '2';
    EXPECT_EQ(bytes_at(disk, kMiB + (fat32 ? 82 : 54), 8), c.written);
    const std::string part = files.path() + "/part.img";
    // The partition is cut out into a file of its own, so that fsck.fat finds the boot sector at
    // offset 0. Skipping 1 block of 1 MiB passes over the table.
    ASSERT_EQ(run_tool({"dd", "if=" + disk, "of=" + part, "bs=1M", "skip=1",
                        "count=" + std::to_string(c.mib), "conv=sparse",
                        "status=none"})
                  .status,
              0);
    EXPECT_EQ(fsck_complaints(part), "");
    const RunResult check = session.run("chkdsk.exe", "", {"A:"});
    EXPECT_EQ(check.exit_code, 0) << shown(check);
    const std::string said = shown(format);
    const std::string found = shown(check);
    // FORMAT and CHKDSK word their lines differently, so only the figures are compared.
    EXPECT_EQ(figure_of(said, "bytes in each allocation unit"),
              figure_of(found, "bytes in each allocation unit"))
        << said << found;
    EXPECT_EQ(figure_of(said, "allocation units available on disk"),
              figure_of(found, "available allocation units on disk"))
        << said << found;
    EXPECT_EQ(figure_of(said, "bytes total disk space"),
              figure_of(found, "bytes total disk space"));
  }
}

}  // namespace
