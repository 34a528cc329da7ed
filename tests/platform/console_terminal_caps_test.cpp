#include <gtest/gtest.h>

#include <string>

#include "platform/console/terminal_caps.h"

namespace console {
namespace {

TEST(TerminalCapsTest, NoCursorAddressingIsRefusedWithAReason) {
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
  EXPECT_EQ(caps->sgr[0x1B], "\x1b[0;96;44m");
  EXPECT_EQ(caps->enter_screen, "\x1b[?1049h");
  std::string move;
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
    if (caps->reset == TerminalCaps::fallback().reset)
      GTEST_SKIP() << "no terminfo description of " << c.term;
    EXPECT_EQ(caps->sgr[0x1B], c.bright_cyan_on_blue);
    EXPECT_EQ(caps->enter_screen.rfind("\x1b[?1049h", 0), 0u);
    EXPECT_EQ(caps->leave_screen.rfind("\x1b[?1049l", 0), 0u);
    std::string move;
    caps->append_move(24, 79, move);
    EXPECT_EQ(move, "\x1b[25;80H");
  }
}

}  // namespace
}  // namespace console
