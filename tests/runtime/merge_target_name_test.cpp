#include <string>
#include <vector>

#include "tests/runtime/file_machine.h"

namespace {

using file_machine::FileMachine;

class MergeTargetNameTest : public FileMachine {
 protected:
  MergeTargetNameTest() {
    c.mkdir("dest");
    c.write("plain.txt", "an ordinary file");
  }
  std::string merged(const char* target, const char* source) {
    return files().merge_target_name(target, source);
  }
  struct Case {
    std::string source;
    std::string target;
    std::string expected;
  };
  void expect_merged(const std::vector<Case>& cases) {
    for (const Case& test : cases) {
      EXPECT_EQ(merged(test.target.c_str(), test.source.c_str()), test.expected)
          << test.source << " + " << test.target;
    }
  }
};

TEST_F(MergeTargetNameTest, WorkedExamples) {
  expect_merged({
      {"C:\\SRC\\REPORT.TXT", "*.BAK", "REPORT.BAK"},
      {"REPORT.TXT", "NEW?????.*", "NEWORT  .TXT"},
      {"LETTER.DOC", "??X*.*", "LEXTER.DOC"},
      {"DATA", "*.OLD", "DATA.OLD"},
      {"OLD.DAT", "NEWNAME.TXT", "NEWNAME.TXT"},
      {"C:\\X\\FILE.TXT", "B:", "B:FILE.TXT"},
      {"A:\\SUB\\MEMO.TXT", "D:\\*.BAK", "D:\\MEMO.BAK"},
      {"A:\\FILE.TXT", "C:\\DEST", "C:\\DEST\\FILE.TXT"},
      {"A:\\README", "C:\\DEST", "C:\\DEST\\README."},
      {"FILE.TXT", "*", "FILE."},
      {"NAME.DOC", "*X.TXT", "NAME.XTXT"},
      {"FILE.DOC", "*.T*X", "FILE.TOC"},
  });
}

TEST_F(MergeTargetNameTest, MoreTargets) {
  expect_merged({
      // Own name, one name for all, no directory.
      {"A:\\SUB\\X.TXT", "*.*", "X.TXT"},
      {"A:\\SUB\\X.TXT", "B:\\*.*", "B:\\X.TXT"},
      {"A:\\SUB\\X.TXT", "B:\\ONE.DAT", "B:\\ONE.DAT"},
      {"A:\\SUB\\X.TXT", "", "X.TXT"},
      // A directory written with its backslash, the root, an ordinary file.
      {"A:\\FILE.TXT", "C:\\DEST\\", "C:\\DEST\\FILE.TXT"},
      {"A:\\FILE.TXT", "c:\\dest", "c:\\dest\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\", "C:\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\PLAIN.TXT", "C:\\PLAIN.TXT"},
      // '?' past the name and the extension gives blanks.
      {"A.T", "????.???", "A   .T  "},
      {"AB", "?.?", "A. "},
      // Directory components are copied; only the last one merges, also
      // after a directory whose name has a dot.
      {"X.TXT", "C:\\OLD\\NEW\\*.BAK", "C:\\OLD\\NEW\\X.BAK"},
      {"FILE.TXT", "C:\\OLD.DIR\\*.*", "C:\\OLD.DIR\\FILE.TXT"},
      {"FILE.TXT", "C:\\OLD.DIR\\", "C:\\OLD.DIR\\FILE.TXT"},
      // '/' separates as DOS takes it, in the target and in the source.
      {"A:\\SUB\\MEMO.TXT", "C:/DEST/*.BAK", "C:/DEST/MEMO.BAK"},
      {"A:/SUB/MEMO.TXT", "*.BAK", "MEMO.BAK"},
      {"A:/SUB/MEMO.TXT", "C:\\DEST", "C:\\DEST\\MEMO.TXT"},
  });
}

// "." and ".." in the directory part pass through untouched, so the
// merged name names the folder they lead to; as the last component they
// name a directory, the root's ".." included.
TEST_F(MergeTargetNameTest, DotAndDotDotStayAsTheyAre) {
  c.mkdir("dest/inner");
  c.mkdir("old.dir");
  c.mkdir("a/b");
  expect_merged({
      {"A:\\FILE.TXT", "C:\\DEST\\..\\*.*", "C:\\DEST\\..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\DEST\\..", "C:\\DEST\\..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\DEST\\..\\", "C:\\DEST\\..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\DEST\\..\\NEW.TXT", "C:\\DEST\\..\\NEW.TXT"},
      {"A:\\FILE.TXT", "C:\\DEST\\.\\*.BAK", "C:\\DEST\\.\\FILE.BAK"},
      {"A:\\FILE.TXT", "C:\\DEST\\.", "C:\\DEST\\.\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:..\\*.*", "C:..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:.", "C:.\\FILE.TXT"},
      {"A:\\FILE.TXT", "..", "..\\FILE.TXT"},
      {"A:\\FILE.TXT", ".", ".\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\..", "C:\\..\\FILE.TXT"},
      {"A:\\README", "C:\\DEST\\INNER\\..\\..",
       "C:\\DEST\\INNER\\..\\..\\README."},
      {"A:\\FILE.TXT", "\\A\\B\\..\\..\\X\\*.*", "\\A\\B\\..\\..\\X\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\OLD.DIR\\..\\*.*", "C:\\OLD.DIR\\..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:\\OLD.DIR\\..", "C:\\OLD.DIR\\..\\FILE.TXT"},
      {"A:\\FILE.TXT", "C:/DEST/../*.*", "C:/DEST/../FILE.TXT"},
  });
}

// The directory test uses its own search record: an enumeration around
// the merge keeps its record selected and goes on.
TEST_F(MergeTargetNameTest, LeavesTheSearchAlone) {
  c.write("dest/one.txt", "1");
  c.write("dest/two.txt", "2");
  int count = 0;
  for (bool more = files().find_first("C:\\DEST\\*.TXT"); more;
       more = files().find_next()) {
    const std::string source = files().found_path();
    EXPECT_EQ(merged("C:\\DEST", source.c_str()), source);
    EXPECT_EQ(dos().dta(), files().search_record());
    EXPECT_EQ(files().found_path(), source);
    ++count;
  }
  EXPECT_EQ(count, 2);
}

// The merged-name buffer holds 63 characters; a longer name is refused
// (empty), never cut to a name that would be another file.
TEST_F(MergeTargetNameTest, ANameThatDoesNotFitIsRefused) {
  const std::string dir60 = "C:\\" + std::string(56, 'D') + "\\";  // 60
  expect_merged({
      {"A.B", dir60 + "*.*", dir60 + "A.B"},  // exactly 63
      {"AB.C", dir60 + "*.*", ""},
      {"A.B", dir60 + "????????.???", ""},
      {"X.TXT", std::string(127, 'N'), ""},
      {"README.TXT", std::string(120, '\\') + "*.*", ""},
  });
}

}  // namespace
