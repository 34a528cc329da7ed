// filemenu on a drive that is a FAT disk image made by mkfs.fat: Copy,
// Move, Rename and Delete leave an image fsck.fat passes and mtools reads.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fat_oracle.h"
#include "tests/support/image_drive_fixture.h"
#include "tests/support/session.h"

namespace {

using testing_support::fsck_complaints;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

class ImageDrive : public testing_support::ImageDriveFixture<1440> {
 protected:
  void mtools(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-i", image_});
    ASSERT_EQ(run_tool(argv).status, 0) << argv[0];
  }
  std::string mdir(const std::string& folder) {
    return run_tool({"mdir", "-b", "-i", image_, "::" + folder}).output;
  }
};

TEST_F(ImageDrive, CopyInStopsWhenTheImageIsFull) {
  const std::string big(600000, 'z');
  for (const char* name : {"BIG1.DAT", "BIG2.DAT", "BIG3.DAT"})
    session_.drive('C').write(std::string("DATA/") + name, big);
  const RunResult result =
      session_.run("filemenu",
                   "cc{Enter}\\data{Enter}*.dat{Enter}a{Enter}{Enter}{Enter}"
                   "{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  ASSERT_NE(result.first_with(
                "Insufficient Space For Copy/Move - Any Key to Continue"),
            nullptr)
      << result.last().picture();
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_EQ(mdir("/"), "::/BIG1.DAT\n::/BIG2.DAT\n");
  EXPECT_EQ(mtype(image_, "::/BIG2.DAT"), big);
}

TEST_F(ImageDrive, MoveOutRenameAndDeleteKeepTheImageClean) {
  testing_support::TempDir host;
  mtools({"mmd", "::/DOCS"});
  for (const char* name : {"One letter.txt", "TWO.TXT", "KEEP.DOC"})
    mtools({"mcopy", host.write(name, name), std::string("::/DOCS/") + name});
  // Rename *.TXT to *.BAK, move KEEP.DOC out to C:, delete TWO.BAK.
  for (const char* keys :
       {"ra{Enter}\\docs{Enter}*.txt{Enter}*.bak{Enter}{Enter}k{Esc}",
        "ma{Enter}\\docs{Enter}keep.doc{Enter}c{Enter}{Enter}{Enter}{Enter}"
        "k{Esc}",
        "da{Enter}\\docs{Enter}two.bak{Enter}{Enter}{Esc}"}) {
    const RunResult result = session_.run("filemenu", keys);
    EXPECT_EQ(result.exit_code, 0) << keys << result.last().picture();
  }
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_EQ(mdir("/DOCS"), "::/DOCS/ONELET~1.BAK\n");
  EXPECT_EQ(mtype(image_, "::/DOCS/ONELET~1.BAK"), "One letter.txt");
  EXPECT_EQ(session_.drive('C').read("keep.doc"), "KEEP.DOC");
}

// A Move onto the source itself, however the target is spelt, keeps every
// file: the image drive knows a file by its entry, as a folder drive does.
TEST_F(ImageDrive, MoveOntoTheSameFilesUnderOtherSpellingsKeepsThem) {
  testing_support::TempDir host;
  mtools({"mmd", "::/DOCS"});
  mtools({"mmd", "::/DOCS/SUB"});
  for (const char* name : {"ONE.TXT", "TWO.TXT"})
    mtools({"mcopy", host.write(name, name), std::string("::/DOCS/") + name});
  for (const char* target : {"\\docs{Enter}????????.???", "\\docs\\.{Enter}",
                             "\\docs\\sub\\..{Enter}"}) {
    SCOPED_TRACE(target);
    const RunResult result = session_.run(
        "filemenu", std::string("ma{Enter}\\docs{Enter}*.*{Enter}a{Enter}") +
                        target + "{Enter}{Enter}y{Enter}k{Esc}");
    const Screen* done = result.first_with("File(s) Copied");
    ASSERT_NE(done, nullptr) << result.last().picture();
    EXPECT_TRUE(done->contains("- Not Moved")) << done->picture();
    EXPECT_FALSE(done->contains("- Done")) << done->picture();
    EXPECT_EQ(mtype(image_, "::/DOCS/ONE.TXT"), "ONE.TXT");
    EXPECT_EQ(mtype(image_, "::/DOCS/TWO.TXT"), "TWO.TXT");
  }
  EXPECT_EQ(fsck_complaints(image_), "");
}

// Entries other systems write (a short name in lower case by the flags
// of byte 12, a first byte 05h standing for E5h) copy like any other.
TEST_F(ImageDrive, NamesOtherSystemsWriteAreCopied) {
  testing_support::TempDir host;
  mtools({"mcopy", host.write("lower.txt", "lower"), "::/lower.txt"});
  mtools({"mcopy", host.write("x", "sigma"), "::/XIGMA.TXT"});
  std::vector<uint8_t> bytes = testing_support::image_bytes(image_);
  const size_t second = 19 * 512 + 32;  // the root's second slot
  ASSERT_EQ(bytes[second], 'X');
  bytes[second] = 0x05;
  testing_support::write_image_bytes(image_, bytes);
  const RunResult result = session_.run(
      "filemenu",
      "ca{Enter}{Enter}*.*{Enter}c{Enter}{Enter}{Enter}{Enter}k{Esc}");
  const Screen* done = result.first_with("File(s) Copied");
  ASSERT_NE(done, nullptr) << result.last().picture();
  EXPECT_TRUE(done->contains("2 File(s) Copied")) << done->picture();
  EXPECT_FALSE(done->contains("Not Copied")) << done->picture();
  EXPECT_EQ(session_.drive('C').read("lower.txt"), "lower");
  EXPECT_EQ(session_.drive('C').read("\xCF\x83igma.txt"), "sigma");
}

TEST_F(ImageDrive, DirectoryListsTheImage) {
  mtools(
      {"mcopy", session_.drive('C').write("A long name.txt", "12345"), "::/"});
  const RunResult result =
      session_.run("filemenu", "{F1}a{Enter}{Enter}{Enter}k{Esc}");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const Screen* listing = result.first_with("ALONGN~1 TXT");
  ASSERT_NE(listing, nullptr) << result.last().picture();
  EXPECT_TRUE(listing->contains("bytes free")) << listing->picture();
}

}  // namespace
