// diskmenu on a drive that is a FAT disk image made by mkfs.fat: Free
// Disk Space is the image's own, Make and Remove Directory leave an image
// fsck.fat passes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fat_oracle.h"
#include "tests/support/image_drive_fixture.h"
#include "tests/support/session.h"

namespace {

using testing_support::fsck_complaints;
using testing_support::run_tool;
using testing_support::RunResult;
using testing_support::Session;

class ImageDrive : public testing_support::ImageDriveFixture<720> {};

TEST_F(ImageDrive, FreeSpaceIsTheImagesOwn) {
  testing_support::TempDir host;
  ASSERT_EQ(run_tool({"mcopy", "-i", image_,
                      host.write("data.bin", std::string(5000, 'd')), "::/"})
                .status,
            0);
  const RunResult r = session_.run("diskmenu", "sa:{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // 713 clusters of 1024 bytes, five of them the file's.
  EXPECT_NE(r.first_with(" 724992   Bytes Available On Drive A:"), nullptr)
      << r.last().picture();
}

TEST_F(ImageDrive, MakeAndRemoveDirectoryLeaveACleanImage) {
  RunResult r = session_.run("diskmenu", "ma:{Enter}\\games{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_EQ(run_tool({"mdir", "-b", "-i", image_, "::/"}).output,
            "::/GAMES/\n");
  r = session_.run("diskmenu", "ra:{Enter}\\games{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_EQ(run_tool({"mdir", "-b", "-i", image_, "::/"}).output, "");
}

class LargeImageDrive : public testing_support::ImageDriveFixture<3u << 20> {};

// Above 2 GB a FAT32 image shows DOS's cap, as a large host folder does.
TEST_F(LargeImageDrive, FreeSpaceIsCappedAsDosCapsIt) {
  const RunResult r = session_.run("diskmenu", "sa:{Enter}x{Esc}");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.first_with(" 2147450880   Bytes Available On Drive A:"), nullptr)
      << r.last().picture();
}

}  // namespace
