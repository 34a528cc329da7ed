// A session whose drive A: is a fresh mkfs.fat image of Kilobytes, for the
// menus' screen tests on an image drive; skipped without the FAT tools.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace testing_support {

template <unsigned Kilobytes>
class ImageDriveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_fat_tools())
      GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
    image_ = image_as_drive_a(session_, Kilobytes);
    ASSERT_FALSE(image_.empty());
  }
  Session session_;
  std::string image_;
};

}  // namespace testing_support
