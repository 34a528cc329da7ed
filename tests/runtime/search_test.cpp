#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/runtime/file_machine.h"

namespace {

using file_machine::FileMachine;
using Paths = std::vector<std::string>;

class SearchTest : public FileMachine {
 protected:
  SearchTest() {
    c.write("util/a.com", std::string(100, 'a'));
    c.write("util/b.txt", std::string(2500, 'b'));
    c.mkdir("util/sub");
    c.write("util/sub/deep.txt", "x");
    c.write("root.txt", "r");
    c.write("ufile", "u");
    a.write("disk.txt", "d");
    a.write("sub/inner.txt", "i");
  }
};

TEST_F(SearchTest, PatternsFindOrdinaryFilesWithTheDirectoryRule) {
  ASSERT_EQ(mkfifo((c.path() + "/pipe").c_str(), 0600), 0);
  struct {
    const char* pattern;
    Paths expected;
  } cases[] = {
      // A plain name that matches no file is searched as a directory.
      {"C:\\UTIL", {"C:\\UTIL\\A.COM", "C:\\UTIL\\B.TXT"}},
      {"C:\\UTIL\\", {"C:\\UTIL\\A.COM", "C:\\UTIL\\B.TXT"}},
      {"C:\\UTIL\\NOSUCH.TXT", {}},
      {"C:\\UTIL\\*.XYZ", {}},
      {"\\", {"\\ROOT.TXT", "\\UFILE"}},
      // The directory part stays as typed; the name is DOS's.
      {"c:\\util\\*.com", {"c:\\util\\A.COM"}},
      {"C:\\UTIL\\b.txt", {"C:\\UTIL\\B.TXT"}},
      {"ROOT.TXT", {"ROOT.TXT"}},
      // '/' separates as DOS takes it; a trailing one widens like a backslash.
      {"C:/UTIL/*.*", {"C:/UTIL/A.COM", "C:/UTIL/B.TXT"}},
      {"C:/UTIL/", {"C:/UTIL/A.COM", "C:/UTIL/B.TXT"}},
      // Directories and system files are never found.
      {"C:\\U*", {"C:\\UFILE"}},
      {"C:\\UTIL\\SUB*.*", {}},
      {"C:\\PIPE", {}},
      // Empty and one-blank patterns.
      {"", {}},
      {" ", {}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(all_found(test.pattern), test.expected) << test.pattern;
  }
}

TEST_F(SearchTest, ADriveAloneSearchesItsRootNotItsCurrentDirectory) {
  ASSERT_TRUE(dos().change_directory("A:\\SUB"));
  EXPECT_EQ(all_found("A:"), (Paths{"A:\\DISK.TXT"}));
  EXPECT_EQ(files().found_name() - files().found_path(), 3);
}

TEST_F(SearchTest, ANamePositionFollowsTheLastSeparator) {
  struct {
    const char* pattern;
    int position;
  } cases[] = {
      {"C:\\UTIL\\A.COM", 8},
      {"C:ROOT.TXT", 2},
      {"ROOT.TXT", 0},
      {"C:\\UTIL", 8},  // after the directory retry
      // DOS separates at '/' too; so does the name part.
      {"C:/UTIL/A.COM", 8},
      {"C:\\UTIL/B.TXT", 8},
  };
  for (const auto& test : cases) {
    ASSERT_TRUE(files().find_first(test.pattern)) << test.pattern;
    EXPECT_EQ(files().found_name() - files().found_path(), test.position)
        << test.pattern;
  }
}

TEST_F(SearchTest, AnEmptyPatternLeavesTheCurrentSearchGoing) {
  ASSERT_TRUE(files().find_first("C:\\UTIL\\*.*"));
  const std::string first = files().found_path();
  EXPECT_FALSE(files().find_first(""));
  EXPECT_FALSE(files().find_first(" "));
  ASSERT_TRUE(files().find_next());
  const std::string second = files().found_path();
  EXPECT_NE(first, second);
  EXPECT_EQ(second.rfind("C:\\UTIL\\", 0), 0U) << second;
  EXPECT_FALSE(files().find_next());
}

// Nested searches: the per-file step searches freely between save and
// restore, and the outer search goes on where it stood.
TEST_F(SearchTest, RestoreSearchResumesTheOuterEnumeration) {
  Paths outer;
  for (bool more = files().find_first("C:\\UTIL\\*.*"); more;
       more = files().find_next()) {
    outer.emplace_back(files().found_path());
    files().save_search();
    scriptrt::TextSlot inner("A:\\*.*");
    files().total_size(inner);
    EXPECT_STREQ(inner.c_str(), "1");
    EXPECT_TRUE(files().find_first("\\ROOT.TXT"));
    uint8_t elsewhere[128] = {};
    dos().set_dta(elsewhere);
    files().restore_search();
    EXPECT_EQ(dos().dta(), files().search_record());
    EXPECT_STREQ(files().found_path(), outer.back().c_str());
  }
  std::sort(outer.begin(), outer.end());
  EXPECT_EQ(outer, (Paths{"C:\\UTIL\\A.COM", "C:\\UTIL\\B.TXT"}));
}

TEST_F(SearchTest, ASecondSaveReplacesTheFirst) {
  ASSERT_TRUE(files().find_first("A:\\DISK.TXT"));
  files().save_search();
  ASSERT_TRUE(files().find_first("C:\\ROOT.TXT"));
  files().save_search();
  ASSERT_TRUE(files().find_first("C:\\UTIL\\A.COM"));
  files().restore_search();
  EXPECT_STREQ(files().found_path(), "C:\\ROOT.TXT");
  EXPECT_FALSE(files().find_next());
}

TEST_F(SearchTest, TotalSizeSumsTheMatchingFiles) {
  struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"C:\\UTIL", "2600"},  // the ordinary files directly in it
      {"C:\\UTIL\\*.*", "2600"}, {"C:\\UTIL\\A.COM", "100"},
      {"C:\\NONE*.*", "0"},      {"C:\\UTIL\\NOSUCH.TXT", "0"},
  };
  for (const auto& test : cases) {
    scriptrt::TextSlot variable(test.pattern);
    files().total_size(variable);
    EXPECT_STREQ(variable.c_str(), test.expected) << test.pattern;
  }
}

TEST_F(SearchTest, HasWildcardsLooksForStarAndQuestionMark) {
  struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"*.*", true},         {"A?.TXT", true}, {"C:\\DIR\\X*", true},
      {"C:\\DIR\\X", false}, {"", false},      {".", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(scriptrt::Files::has_wildcards(test.text), test.expected)
        << test.text;
  }
}

// The found-path buffer holds 63 characters: a path that reaches exactly
// that is found; a pattern or a match that would not fit is not.
TEST_F(SearchTest, PathsAtTheBufferLimit) {
  const std::string deep_host =
      "d1/d2/d3/d4/d5/d6/ab/eeeeeeee/ffffffff/gggggggg/hhhhhhhh";
  const std::string deep =
      "C:"
      "\\D1\\D2\\D3\\D4\\D5\\D6\\AB\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH\\";
  ASSERT_EQ(deep.size(), 60U);
  c.write(deep_host + "/a.b", "x");
  c.write(deep_host + "/longname.txt", "y");  // would make 72

  // "*.*" appended makes 63; A.B makes a 63-character path. LONGNAME.TXT
  // does not fit, and is kept aside with its directory, never lost.
  EXPECT_EQ(all_found(deep.c_str()), (Paths{deep + "A.B"}));
  EXPECT_EQ(files().take_too_long(),
            (std::vector<std::string>{deep + "LONGNAME.TXT"}));
  EXPECT_EQ(files().take_too_long(), std::vector<std::string>{});
  // Only a match that fits: nothing kept aside; a new search starts empty.
  EXPECT_TRUE(files().find_first((deep + "A.B").c_str()));
  EXPECT_EQ(files().take_too_long(), std::vector<std::string>{});
  // Only the long match: not found, but kept aside.
  ASSERT_EQ(unlink((c.path() + "/" + deep_host + "/a.b").c_str()), 0);
  EXPECT_FALSE(files().find_first(deep.c_str()));
  EXPECT_EQ(files().take_too_long().size(), 1u);

  const std::string too_long[] = {
      std::string(64, 'A'),
      deep + "X\\",                // 62 characters and "*.*" would not fit
      deep.substr(0, 59) + "XYZ",  // no match; the retry would not fit
      std::string(127, '\\'),
  };
  for (const auto& pattern : too_long) {
    EXPECT_FALSE(files().find_first(pattern.c_str())) << pattern;
    EXPECT_LT(std::strlen(files().found_path()), 64U) << pattern;
  }
}

}  // namespace
