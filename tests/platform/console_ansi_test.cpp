#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "platform/console/ansi.h"

namespace console {
namespace {

class AnsiTest : public ::testing::Test {
 protected:
  void send(const std::string& bytes) {
    for (char ch : bytes) ansi.feed(static_cast<uint8_t>(ch));
  }
  std::string row_text(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c)
      s += static_cast<char>(screen.at(row, c).ch);
    return s;
  }
  int cells_written() const {
    int n = 0;
    for (const Cell& c : block->cells) n += c.ch != ' ' || c.attr != 0x07;
    return n;
  }

  std::unique_ptr<SharedBlock> block = std::make_unique<SharedBlock>();
  Screen screen{*block};
  AnsiInterpreter ansi{screen};
};

TEST_F(AnsiTest, SelectGraphicsMapsAnsiColoursToCgaBits) {
  struct {
    const char* sequence;
    uint8_t start;
    uint8_t want;
  } cases[] = {
      // The trap: ANSI 1 is red (CGA 4), ANSI 4 is blue (CGA 1).
      {"\x1b[31m", 0x07, 0x04},
      {"\x1b[34m", 0x07, 0x01},
      {"\x1b[41m", 0x07, 0x47},
      {"\x1b[44m", 0x07, 0x17},
      {"\x1b[33;46m", 0x07, 0x36},
      // What the menus send: bright cyan on blue, white, black on cyan.
      {"\x1b[0m\x1b[44;36;1m", 0x4F, 0x1B},
      {"\x1b[0m\x1b[36;44;1m", 0x4F, 0x1B},
      {"\x1b[37;44m", 0x1B, 0x1F},
      {"\x1b[0m\x1b[46;30m", 0x1F, 0x30},
      // 0 and an empty list are attributes off; codes apply in order.
      {"\x1b[0m", 0x9F, 0x07},
      {"\x1b[m", 0x9F, 0x07},
      {"\x1b[1;0;32m", 0x10, 0x02},
      // Bright, blink, reverse, concealed.
      {"\x1b[1m", 0x07, 0x0F},
      {"\x1b[5m", 0x07, 0x87},
      {"\x1b[7m", 0x1E, 0x69},
      {"\x1b[8m", 0x1E, 0x11},
      // Codes nobody knows change nothing.
      {"\x1b[38;2;255m", 0x1E, 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.sequence)));
    screen.set_attribute(c.start);
    send(c.sequence);
    EXPECT_EQ(screen.attribute(), c.want);
  }
  EXPECT_EQ(cells_written(), 0);  // no sequence left a byte on the screen
}

TEST_F(AnsiTest, CursorPosition) {
  struct {
    const char* sequence;
    int want_row, want_col;  // zero-based
  } cases[] = {
      {"\x1b[3;26H", 2, 25},
      {"\x1b[25;1H", 24, 0},
      {"\x1b[7;5f", 6, 4},
      // Missing parameters are 1.
      {"\x1b[H", 0, 0},
      {"\x1b[5H", 4, 0},
      {"\x1b[;9H", 0, 8},
      // Out of range is clamped, 0 counts as 1.
      {"\x1b[0;0H", 0, 0},
      {"\x1b[99;200H", 24, 79},
      {"\x1b[65535;65535H", 24, 79},
      // The rest of the cursor set.
      {"\x1b[10;10H\x1b[2A", 7, 9},
      {"\x1b[10;10H\x1b[B", 10, 9},
      {"\x1b[10;10H\x1b[5C", 9, 14},
      {"\x1b[10;10H\x1b[20D", 9, 0},
      {"\x1b[4;4H\x1b[s\x1b[20;20H\x1b[u", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.sequence)));
    send(c.sequence);
    EXPECT_EQ(screen.row(), c.want_row);
    EXPECT_EQ(screen.col(), c.want_col);
  }
}

TEST_F(AnsiTest, ClearScreenUsesTheCurrentAttributeAndHomes) {
  send("\x1b[12;40Hsome text\x1b[37;44m\x1b[2J");
  EXPECT_EQ(screen.row(), 0);
  EXPECT_EQ(screen.col(), 0);
  EXPECT_EQ(row_text(11, 39, 9), std::string(9, ' '));
  EXPECT_EQ(screen.at(11, 40).attr, 0x17);
  EXPECT_EQ(screen.at(24, 79).attr, 0x17);
}

TEST_F(AnsiTest, OtherClearScreenFormsDoNothing) {
  send("\x1b[5;5Hx\x1b[J\x1b[1J");
  EXPECT_EQ(screen.at(4, 4).ch, 'x');
  EXPECT_EQ(screen.col(), 5);
}

TEST_F(AnsiTest, ClearToEndOfLineUsesTheCurrentAttribute) {
  send("\x1b[3;1Habcdef\x1b[3;3H\x1b[46m\x1b[K");
  EXPECT_EQ(row_text(2, 0, 6), "ab    ");
  EXPECT_EQ(screen.at(2, 1).attr, 0x07);
  EXPECT_EQ(screen.at(2, 2).attr, 0x37);
  EXPECT_EQ(screen.at(2, 79).attr, 0x37);
  EXPECT_EQ(screen.col(), 2);
}

TEST_F(AnsiTest, TextTakesTheCurrentAttribute) {
  send("\x1b[0m\x1b[44;36;1mAB\x1b[37;44mC");
  EXPECT_EQ(row_text(0, 0, 3), "ABC");
  EXPECT_EQ(screen.at(0, 0).attr, 0x1B);
  EXPECT_EQ(screen.at(0, 2).attr, 0x1F);
}

TEST_F(AnsiTest, UnknownAndPrivateSequencesAreSwallowedWhole) {
  const char* sequences[] = {
      "\x1b[?25l",
      "\x1b[?1049h",
      "\x1b[>c",
      "\x1b[6n",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20z",
      "\x1b[ q",
      "\x1b[!p",
      "\x1b[=3h",
      "\x1b[2@",
      "\x1b[3~",
      "\x1b[<0;1;2M",
  };
  for (const char* s : sequences) {
    SCOPED_TRACE(testing::PrintToString(std::string(s)));
    send(s);
    EXPECT_EQ(cells_written(), 0);
    EXPECT_EQ(screen.col(), 0);
    EXPECT_EQ(screen.attribute(), 0x07);
  }
  send("ok");  // the interpreter is back in plain text
  EXPECT_EQ(row_text(0, 0, 2), "ok");
}

TEST_F(AnsiTest, EscapeNotFollowedByBracketShowsItsGlyph) {
  send(
      "\x1b"
      "A\x1b\x1b[1mB");
  EXPECT_EQ(screen.at(0, 0).ch, 27);
  EXPECT_EQ(screen.at(0, 1).ch, 'A');
  EXPECT_EQ(screen.at(0, 2).ch, 27);
  EXPECT_EQ(screen.at(0, 3).ch, 'B');
  EXPECT_EQ(screen.at(0, 3).attr, 0x0F);  // the second Esc began a sequence
}

TEST_F(AnsiTest, ControlByteInsideASequenceEndsIt) {
  send("\x1b[12\rX");
  EXPECT_EQ(screen.at(0, 0).ch, 'X');
  send("\x1b[3\x1b[2;2HY");
  EXPECT_EQ(screen.at(1, 1).ch, 'Y');
}

TEST_F(AnsiTest, RandomBytesKeepTheModelConsistent) {
  std::mt19937 random(1234);
  // Bytes biased towards the interesting ones.
  const std::string alphabet = "\x1b[;0123456789Hfm?JKABCDsu\a\b\t\n\r ~x";
  for (int round = 0; round < 20000; ++round) {
    const auto r = static_cast<uint32_t>(random());
    const uint8_t byte =
        (r & 1) ? static_cast<uint8_t>(r >> 8)
                : static_cast<uint8_t>(alphabet[(r >> 8) % alphabet.size()]);
    ansi.feed(byte);
    ASSERT_LT(screen.row(), kRows);
    ASSERT_LT(screen.col(), kCols);
  }
  // Whatever came before, a reset and a clear give a known screen.
  send("\x18\x1b[0m\x1b[2J");
  EXPECT_EQ(screen.attribute(), 0x07);
  EXPECT_EQ(cells_written(), 0);
}

// Output taken in runs of any length leaves the very screen that byte
// after byte leaves: glyph runs that wrap and scroll, sequences and
// control bytes split across runs, colours changing inside a run.
TEST(AnsiRuns, AnyCutIntoRunsDrawsWhatByteAfterByteDraws) {
  std::mt19937 random(99);
  const std::string alphabet = "\x1b[;0123456789HmJK\a\b\t\n\r abcdefgh";
  std::string output;
  for (int i = 0; i < 30000; ++i) {
    const auto r = static_cast<uint32_t>(random());
    output += (r % 5 == 0) ? static_cast<char>(r >> 8)
                           : alphabet[(r >> 8) % alphabet.size()];
  }
  output += std::string(500, 'w') + "\x1b[44;33m" + std::string(200, 'c');
  auto bytes_of = [&](size_t at) {
    return reinterpret_cast<const uint8_t*>(output.data()) + at;
  };
  auto one = std::make_unique<SharedBlock>();
  Screen one_screen{*one};
  AnsiInterpreter by_byte{one_screen};
  for (size_t i = 0; i < output.size(); ++i) by_byte.feed(*bytes_of(i));
  for (const size_t longest :
       {size_t{2}, size_t{7}, size_t{81}, size_t{4096}}) {
    SCOPED_TRACE(longest);
    auto runs = std::make_unique<SharedBlock>();
    Screen runs_screen{*runs};
    AnsiInterpreter by_run{runs_screen};
    for (size_t at = 0; at < output.size();) {
      const size_t n =
          std::min<size_t>(output.size() - at, 1 + random() % longest);
      by_run.feed(bytes_of(at), n);
      at += n;
    }
    EXPECT_TRUE(std::equal(std::begin(one->cells), std::end(one->cells),
                           std::begin(runs->cells)));
    EXPECT_EQ(runs->row, one->row);
    EXPECT_EQ(runs->col, one->col);
    EXPECT_EQ(runs->attribute, one->attribute);
    EXPECT_EQ(runs->beeps, one->beeps);
  }
}

}  // namespace
}  // namespace console
