#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/runtime/file_machine.h"

namespace {

using file_machine::FileMachine;
// One call's result: the line and the end-of-file flag after it.
using Line = std::pair<std::string, uint16_t>;
using Lines = std::vector<Line>;

class LineReaderTest : public FileMachine {
 protected:
  Line read(const char* name) {
    scriptrt::TextSlot line("stale");
    files().read_line(name, line);
    files().status_from_eof();
    return {line.c_str(), rt().status.value};
  }
  // The first call names the file; the rest continue until the flag.
  Lines read_all(const char* name) {
    Lines lines{read(name)};
    while (lines.back().second == 0 && lines.size() < 20) {
      lines.push_back(read(""));
    }
    return lines;
  }
  // Handles open in the program's table.
  int open_handles() {
    int count = 0;
    for (uint16_t h = 0; h < dos::kHandles; ++h) {
      count += dos().file_of(h) != nullptr ? 1 : 0;
    }
    return count;
  }
};

TEST_F(LineReaderTest, SplitsFilesIntoLines) {
  const std::string l127(127, 'x');
  const std::string l300 =
      std::string(127, 'a') + std::string(127, 'b') + std::string(46, 'c');
  struct {
    const char* label;
    std::string bytes;
    Lines expected;
  } cases[] = {
      {"crlf lines", "A\r\nB\r\n", {{"A", 0}, {"B", 0}, {"", 1}}},
      {"lf lines", "A\nB\n", {{"A", 0}, {"B", 0}, {"", 1}}},
      // The last piece comes with the flag set.
      {"no final line feed", "A\r\nB", {{"A", 0}, {"B", 1}}},
      {"empty file", "", {{"", 1}}},
      {"empty lines", "\r\n\n", {{"", 0}, {"", 0}, {"", 1}}},
      // Long lines come in pieces of 127 characters.
      {"300 characters",
       l300 + "\r\n",
       {{l300.substr(0, 127), 0},
        {l300.substr(127, 127), 0},
        {l300.substr(254), 0},
        {"", 1}}},
      {"exactly 127",
       l127 + "\r\nZ\r\n",
       {{l127, 0}, {"", 0}, {"Z", 0}, {"", 1}}},
      // Carriage returns are dropped wherever they stand.
      {"cr inside", "A\rB\n", {{"AB", 0}, {"", 1}}},
      {"cr endings", "L1\rL2\r", {{"L1L2", 1}}},
      {"cr endings, long",
       std::string(100, 'p') + "\r" + std::string(100, 'q') + "\r",
       {{std::string(100, 'p') + std::string(27, 'q'), 0},
        {std::string(73, 'q'), 1}}},
      // Other control bytes are kept; a NUL ends the text early.
      {"controls",
       "\t\x0c\x1a"
       "end\n",
       {{"\t\x0c\x1a"
         "end",
         0},
        {"", 1}}},
      {"nul byte", std::string("A\0B\nC\n", 6), {{"A", 0}, {"C", 0}, {"", 1}}},
  };
  for (const auto& test : cases) {
    c.write("text.txt", test.bytes);
    EXPECT_EQ(read_all("C:\\TEXT.TXT"), test.expected) << test.label;
  }
}

// The lines a reader must give for some bytes, taken one byte at a time.
Lines lines_by_the_rules(const std::string& bytes) {
  Lines lines;
  std::string piece;
  for (const char byte : bytes) {
    if (byte == '\n') {
      lines.push_back({piece, 0});
      piece.clear();
    } else if (byte != '\r') {
      piece += byte;
      if (piece.size() == 127) {
        lines.push_back({piece, 0});
        piece.clear();
      }
    }
  }
  lines.push_back({piece, 1});
  return lines;
}

// Lines that cross the file's read-ahead come whole and in order, with
// carriage returns anywhere and lines longer than the text holds.
TEST_F(LineReaderTest, LinesAcrossTheReadAheadComeWhole) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < 300000) {
    const auto r = static_cast<uint32_t>(random());
    const size_t length = r % 4 == 0 ? r % 400 : r % 90;
    for (size_t i = 0; i < length; ++i)
      bytes += (random() % 50 == 0) ? '\r' : static_cast<char>('a' + i % 26);
    bytes += (r & 16) ? "\r\n" : "\n";
  }
  c.write("long.txt", bytes);
  Lines lines{read("C:\\LONG.TXT")};
  while (lines.back().second == 0 && lines.size() < bytes.size())
    lines.push_back(read(""));
  const Lines expected = lines_by_the_rules(bytes);
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_TRUE(lines == expected);
}

TEST_F(LineReaderTest, BlankNamesContinueAndOtherNamesReopen) {
  c.write("one.txt", "1a\n1b\n1c\n");
  c.write("two.txt", "2a\n2b\n");
  EXPECT_EQ(read("C:\\ONE.TXT"), Line("1a", 0));
  EXPECT_EQ(read("   "), Line("1b", 0));
  // A leading blank is skipped; the same file named again starts over.
  EXPECT_EQ(read(" C:\\ONE.TXT"), Line("1a", 0));
  EXPECT_EQ(read(" TWO.TXT"), Line("2a", 0));
  EXPECT_EQ(read(""), Line("2b", 0));
  EXPECT_EQ(read(""), Line("", 1));
  EXPECT_EQ(read(""), Line("", 1));  // and stays at the end
}

TEST_F(LineReaderTest, TheReaderHoldsOneFileAtMost) {
  c.write("one.txt", "1a\n1b\n");
  c.write("two.txt", "2a\n");
  files().status_from_eof();
  EXPECT_EQ(rt().status.value, 0);  // before any read
  const int idle = open_handles();

  read("C:\\ONE.TXT");
  read("C:\\TWO.TXT");
  EXPECT_EQ(open_handles(), idle + 1);

  // A name that does not open closes the file that was open.
  EXPECT_EQ(read("C:\\NOSUCH.TXT"), Line("", 1));
  EXPECT_EQ(open_handles(), idle);
  EXPECT_EQ(read(""), Line("", 1));

  // Closing keeps the flag; closing twice is harmless.
  EXPECT_EQ(read("C:\\ONE.TXT"), Line("1a", 0));
  files().close_line_file();
  files().close_line_file();
  EXPECT_EQ(open_handles(), idle);
  files().status_from_eof();
  EXPECT_EQ(rt().status.value, 0);
  EXPECT_EQ(read(""), Line("", 1));
}

}  // namespace
