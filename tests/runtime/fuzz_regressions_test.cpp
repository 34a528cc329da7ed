// Inputs the fuzz targets found, kept as plain cases of the run-time.
#include <cstdint>
#include <string>

#include "tests/runtime/file_machine.h"

namespace {

class FuzzRegressions : public file_machine::FileMachine {
 protected:
  // The bytes of the file a found path names, or "<none>".
  std::string found_file() {
    const auto opened = dos().open(files().found_path(), 0);
    if (!opened) return "<none>";
    uint8_t buffer[64] = {};
    const auto got = dos().read(opened.value, buffer, sizeof buffer);
    EXPECT_TRUE(dos().close(opened.value));
    return got ? std::string(reinterpret_cast<char*>(buffer), got.value) : "";
  }
};

// DOS takes '/' as a separator and reads a name part that the run-time
// splits elsewhere; the found path must still name the file DOS found,
// never another one of the same name (which Copy or Delete would take).
TEST_F(FuzzRegressions, FoundPathsNameTheFileFound) {
  c.write("DATA", "data");
  c.write("memo.txt", "outer");
  c.write("sub/memo.txt", "inner");
  struct {
    const char* pattern;
    const char* bytes;  // of every file found
  } cases[] = {
      // A star with bad characters after it, then colons.
      {"*O\x02::C", "data"},
      {"*O::C", "data"},
      {"D*|:Y", "data"},
      // Forward slashes.
      {"C:/SUB/*.*", "inner"},
      {"SUB/MEMO.TXT", "inner"},
      {"X\\../SUB/*.TXT", "inner"},
  };
  for (const auto& k : cases) {
    for (bool found = files().find_first(k.pattern); found;
         found = files().find_next()) {
      EXPECT_EQ(found_file(), k.bytes)
          << k.pattern << " gave " << files().found_path();
    }
  }
}

}  // namespace
