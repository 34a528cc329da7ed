// Inputs the fuzz targets found, kept as plain cases of the run-time.
#include <string>

#include "tests/runtime/file_machine.h"

namespace {

class FuzzRegressions : public file_machine::FileMachine {};

// A colon past the drive: the run-time takes the name part after the last
// ':', so whatever DOS finds for such a pattern must open under the path
// handed back (a star followed by bad characters let DOS find DATA).
TEST_F(FuzzRegressions, FoundPathsOpenWhateverThePattern) {
  c.write("DATA", "");
  c.write("README.TXT", "r");
  const char* patterns[] = {"*O\x02::C", "*O::C", "D*|:Y"};
  for (const char* pattern : patterns) {
    for (bool found = files().find_first(pattern); found;
         found = files().find_next()) {
      const auto opened = dos().open(files().found_path(), 0);
      EXPECT_TRUE(opened) << pattern << " gave " << files().found_path();
      if (opened) dos().close(opened.value);
    }
  }
}

}  // namespace
