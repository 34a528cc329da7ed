/*
 * Checks the bytes a painter sends to bring a terminal in line with the 25 by 80 cell model. The
 * screen puts cells, cursor and beeps into the shared block, Frame::of turns the block into a
 * frame, and the painter writes the frame out as escape sequences and text. The painter remembers
 * between calls what it has already sent, so a test about differences paints once first to set its
 * starting point.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/console/painter.h"

namespace console {
namespace {

class PainterTest : public ::testing::Test {
 protected:
  std::string paint() {
    std::string out;
    painter.paint(Frame::of(*block), out);
    return out;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
      ++n;
    return n;
  }

  std::unique_ptr<SharedBlock> block = std::make_unique<SharedBlock>();
  Screen screen{*block};
  Painter painter;
};

// The low four bits are the foreground, the next three the background, the top bit blink. Red and
// blue sit the other way round from ANSI: in 0x1B the foreground 11 is bright 3, sent as 96, and
// the background 1 is sent as 44.
TEST_F(PainterTest, SgrOfAttributes) {
  struct {
    uint8_t attr;
    const char* want;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},
      {0x1B, "\x1b[0;96;44m"},  // bright cyan on blue: the trap both ways
      {0x1F, "\x1b[0;97;44m"},
      {0x30, "\x1b[0;30;46m"},
      {0x14, "\x1b[0;31;44m"},
      {0x41, "\x1b[0;34;41m"},
      {0x8E, "\x1b[0;93;40;5m"},
  };
  for (const auto& c : cases) {
    std::string out;
    Painter::append_sgr(c.attr, out);
    EXPECT_EQ(out, c.want) << static_cast<int>(c.attr);
  }
}

TEST_F(PainterTest, FirstPaintClearsAndDrawsEveryCell) {
  screen.clear(0x1B);
  screen.set_cursor(0, 0);
  screen.put(0xC4, 0x1B);
  screen.put(0x10, 0x1F);
  screen.set_cursor(23, 39);
  const std::string out = paint();
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[0;96;44m─\x1b[0;97;44m►\x1b[0;96;44m "),
            std::string::npos);
  // The escape sequences hold no spaces, so this counts blank cells: 2000 less the two glyphs is
  // 1998.
  EXPECT_EQ(count(out, " "), 25u * 80u - 2u);
  // A move at the start of each row (the right margin is not trusted) and
  // the cursor placed last.
  EXPECT_EQ(count(out, "H"), 1u + 25u + 1u);
  EXPECT_TRUE(out.ends_with("\x1b[24;40H"));
}

TEST_F(PainterTest, LaterPaintsSendOnlyTheChangedCells) {
  paint();
  EXPECT_EQ(paint(), "");  // nothing changed, the cursor already there

  screen.set_cursor(4, 10);
  screen.put('A', 0x07);
  screen.put('B', 0x07);
  screen.set_cursor(4, 12);
  // After B the terminal's cursor already stands where the model's does, so no closing move is
  // sent.
  EXPECT_EQ(paint(), "\x1b[5;11HAB");  // the colours are still in force

  screen.set_cursor(9, 0);
  screen.put('C', 0x1E);
  EXPECT_EQ(paint(), "\x1b[10;1H\x1b[0;93;44mC");
}

TEST_F(PainterTest, BeepsSinceTheLastPaintRing) {
  paint();
  screen.beep();
  screen.beep();
  EXPECT_EQ(paint(), "\a\a");
  EXPECT_EQ(paint(), "");
  screen.beep();
  // Takes the screen's count as already rung, so the next paint sends no bell for it.
  painter.beeps_heard(screen.beeps());  // a child's beep, already heard
  EXPECT_EQ(paint(), "");
}

TEST_F(PainterTest, InvalidateRepaintsEverything) {
  paint();
  painter.invalidate();
  const std::string out = paint();
  EXPECT_EQ(count(out, " "), 25u * 80u);
}

}  // namespace
}  // namespace console
