// Settings on temporary folders for the platform tests: C: is a folder of
// its own (also the home and start folder), with data and tools folders
// (Z:) beside it; A: and D: are folders a test maps when it needs them.
// The machine, the DOS kernel or the file system is the test's to make,
// so it may change the settings first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives/file_system.h"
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

// Every name a search of the pattern finds, in the order found.
inline std::vector<std::string> found_names(dos::FileSystem& fs,
                                            const char* pattern,
                                            uint8_t attributes = 0) {
  std::vector<std::string> found;
  uint8_t dta[dos::dta::kRecordSize] = {};
  for (dos::Status s = fs.find_first(pattern, attributes, dta); s;
       s = fs.find_next(dta))
    found.emplace_back(reinterpret_cast<const char*>(dta + dos::dta::kName));
  return found;
}

}  // namespace testing_support
