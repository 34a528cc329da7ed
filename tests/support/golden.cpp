/*
 * Writes a screen as text and compares it with a reference file. The same text serves the
 * comparison and the .actual file, so that file, once renamed, matches the same screen. The texts
 * are compared as a whole first; only a mismatch splits them into lines to name the differences.
 */
#include "tests/support/golden.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace testing_support {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// One block of 25 rows of one hex digit per cell, numbered as the text's.
std::string colour_rows(const Screen& screen, int shift) {
  std::string out;
  for (int r = 0; r < 25; ++r) {
    char label[8];
    // The row number is padded to two places, so that the columns of rows 1 to 9 line up with the
    // others.
    std::snprintf(label, sizeof label, "%2d|", r + 1);
    out += label;
    // Shift 0 takes the low four bits of an attribute and shift 4 the high four: 0x1B shows as B
    // in the foreground block and as 1 in the background block.
    for (int c = 0; c < 80; ++c)
      out += kDigits[(screen.attrs[r][c] >> shift) & 15];
    out += "|\n";
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The differing lines, numbered from 1, each as expected then actual.
std::string differences(const std::string& expected,
                        const std::string& actual) {
  const std::vector<std::string> want = lines_of(expected);
  const std::vector<std::string> got = lines_of(actual);
  std::string out;
  // Runs to the end of the longer text, so lines that only one side has are reported against
  // "(none)".
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string a = i < want.size() ? want[i] : "(none)";
    const std::string b = i < got.size() ? got[i] : "(none)";
    if (a == b) continue;
    out += "line " + std::to_string(i + 1) + "\n  expected " + a +
           "\n  actual   " + b + "\n";
  }
  return out;
}

std::string read_file(const std::string& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  // Taken from the open alone: an empty reference counts as found and is reported as different,
  // not as missing.
  found = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string golden_text(const Screen& screen) {
  return "cursor " + std::to_string(screen.row) + "," +
         std::to_string(screen.col) + "\ntext\n" + screen.picture() +
         "foreground\n" + colour_rows(screen, 0) + "background\n" +
         colour_rows(screen, 4);
}

::testing::AssertionResult matches_golden(const Screen& screen,
                                          const std::string& name,
                                          const std::string& folder) {
  const std::string dir = folder.empty() ? VOSKARI_GOLDEN_DIR : folder;
  const std::string reference = dir + "/" + name;
  const std::string actual_path = reference + ".actual";
  const std::string actual = golden_text(screen);
  bool found = false;
  const std::string expected = read_file(reference, found);
  if (found && expected == actual) {
    // Clears away the dump of an earlier failure, which no longer holds; where there is none, the
    // failed removal is ignored.
    std::remove(actual_path.c_str());
    return ::testing::AssertionSuccess();
  }
  std::ofstream(actual_path, std::ios::binary) << actual;
  if (!found)
    return ::testing::AssertionFailure()
           << "no reference " << reference << "; the screen is in "
           << actual_path;
  return ::testing::AssertionFailure()
         << "the screen differs from " << reference << " (the screen is in "
         << actual_path << "):\n"
         << differences(expected, actual);
}

}  // namespace testing_support
