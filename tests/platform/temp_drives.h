// Settings on temporary folders for the platform tests: C: is a folder of
// its own (also the home and start folder), with data and tools folders
// (Z:) beside it; A: and D: are folders a test maps when it needs them.
// The machine, the DOS kernel or the file system is the test's to make,
// so it may change the settings first.
#pragma once

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "tests/support/session.h"

namespace testing_support {

class TempDrives : public ::testing::Test {
 protected:
  TempDrives() {
    settings_.keys = "";
    settings_.drives[2] = c_.path();
    settings_.home = c_.path();
    settings_.start_dir = c_.path();
    settings_.data_dir = data_.path();
    settings_.tools_dir = tools_.path();
  }

  // Maps a drive letter to one of the folders.
  void map(char letter, const TempDir& folder) {
    settings_.drives[static_cast<size_t>(letter - 'A')] = folder.path();
  }

  TempDir a_, c_, d_, data_, tools_;
  platform::Settings settings_;
};

}  // namespace testing_support
