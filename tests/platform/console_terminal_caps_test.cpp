/*
 * Checks how a terminal's name becomes the set of sequences the painter sends. for_terminal either
 * refuses and fills in a reason, or returns sequences from the terminal's description, with a
 * common ANSI set for a name it does not know. Delay marks in descriptions are removed before
 * anything is sent, which is checked on single strings and then on a whole first paint.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/console/painter.h"
#include "platform/console/terminal_caps.h"

namespace console {
namespace {

TEST(TerminalCapsTest, NoCursorAddressingIsRefusedWithAReason) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // compile here.
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb"}) {
    SCOPED_TRACE(term != nullptr ? term : "unset");
    std::string why;
    EXPECT_FALSE(TerminalCaps::for_terminal(term, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos);
  }
}

TEST(TerminalCapsTest, AnUnknownTerminalGetsTheCommonSequences) {
  std::string why;
  const auto caps = TerminalCaps::for_terminal("voskari-no-such-term", why);
  ASSERT_TRUE(caps);
  // The table is indexed by the attribute byte itself, so painting a colour is a lookup.
  EXPECT_EQ(caps->sgr[0x1B], "\x1b[0;96;44m");
  EXPECT_EQ(caps->enter_screen, "\x1b[?1049h");
  std::string move;
  // Takes zero-based positions and sends one-based ones: 4, 9 becomes 5;10.
  caps->append_move(4, 9, move);
  EXPECT_EQ(move, "\x1b[5;10H");
}

// The sequences come from the description: xterm's own sgr0, 16 colours;
// screen has 8, so bright colours are bold there.
TEST(TerminalCapsTest, SequencesComeFromTheDescription) {
  struct {
    const char* term;
    const char* bright_cyan_on_blue;
  } cases[] = {
      {"xterm-256color", "\x1b(B\x1b[m\x1b[96m\x1b[44m"},
      {"screen", "\x1b[m\x0f\x1b[1m\x1b[36m\x1b[44m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    std::string why;
    const auto caps = TerminalCaps::for_terminal(c.term, why);
    ASSERT_TRUE(caps) << why;
    // A reset equal to the fallback's is taken to mean that this machine has no description of the
    // terminal. The skip returns from the whole test, so later cases are not run either.
    if (caps->reset == TerminalCaps::fallback().reset)
      GTEST_SKIP() << "no terminfo description of " << c.term;
    EXPECT_EQ(caps->sgr[0x1B], c.bright_cyan_on_blue);
    // Only the start is compared, since a description may add more after the switch of screens.
    EXPECT_EQ(caps->enter_screen.rfind("\x1b[?1049h", 0), 0u);
    EXPECT_EQ(caps->leave_screen.rfind("\x1b[?1049l", 0), 0u);
    std::string move;
    caps->append_move(24, 79, move);
    EXPECT_EQ(move, "\x1b[25;80H");
  }
}

// A delay is $< followed by a number, perhaps with a fraction, * or /, and then >. Text without
// the number or the closing bracket stays as it is.
TEST(TerminalCapsTest, DelaysAreNoBytesToSend) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"\x1b[?5h$<100/>\x1b[?5l", "\x1b[?5h\x1b[?5l"},
      {"$<2.5*>x", "x"},
      // Not a delay: kept as it is.
      {"$<x>", "$<x>"},
      {"$<5", "$<5"},
      {"$", "$"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TerminalCaps::without_padding(c.in), c.out) << c.in;
}

// The first paint on terminals whose descriptions carry delays: none is
// written (the tmux test sees where the cells land).
TEST(TerminalCapsTest, FirstPaintHoldsNoDelay) {
  for (const char* term :
       {"vt100", "vt102", "xterm", "screen", "linux", "tmux-256color"}) {
    SCOPED_TRACE(term);
    std::string why;
    const auto caps = TerminalCaps::for_terminal(term, why);
    ASSERT_TRUE(caps) << why;
    auto block = std::make_unique<SharedBlock>();
    Screen screen(*block);
    screen.clear(0x1B);
    screen.set_cursor(2, 25);
    // One row and one attribute keep the letters next to each other in the output, so the search
    // below can look for the whole text.
    for (const char ch : std::string("Terminal Check")) screen.put(ch, 0x1B);
    Painter painter(*caps);
    std::string out;
    painter.paint(Frame::of(*block), out);
    EXPECT_EQ(out.find("$<"), std::string::npos);
    EXPECT_NE(out.find("Terminal Check"), std::string::npos);
  }
}

}  // namespace
}  // namespace console
