#include <gtest/gtest.h>

#include "platform/console/terminal_hold.h"

namespace console {
namespace {

using State = TerminalHold::State;
using Steps = TerminalHold::Steps;

constexpr Steps kNothing{};
constexpr Steps kGiveBackAndStop{.give_back = true, .stop = true};
constexpr Steps kPassOn{.pass_on = true};
constexpr Steps kStopOnly{.stop = true};
constexpr Steps kRetake{.retake = true, .repaint = true};

TEST(TerminalHoldTest, StopAndContinueOfTheProgramThatHoldsTheTerminal) {
  TerminalHold hold;
  EXPECT_TRUE(hold.paints());
  EXPECT_EQ(hold.stop(), kGiveBackAndStop);
  EXPECT_EQ(hold.state(), State::Stopped);
  EXPECT_FALSE(hold.paints());
  // A second SIGTSTP finds the terminal given back already.
  EXPECT_EQ(hold.stop(), kStopOnly);
  // bg: continued in the background, the terminal stays the shell's.
  EXPECT_EQ(hold.continued(false), kNothing);
  EXPECT_FALSE(hold.paints());
  // fg: raw mode and a full repaint.
  EXPECT_EQ(hold.continued(true), kRetake);
  EXPECT_TRUE(hold.paints());
}

TEST(TerminalHoldTest, WhileAChildHasTheTerminalTheChildDoesTheWork) {
  TerminalHold hold;
  hold.lend();
  EXPECT_FALSE(hold.paints());
  // The child is asked to stop; this program stops when the child has, so
  // that the shell never takes the terminal from a child still running.
  EXPECT_EQ(hold.stop(), kPassOn);
  EXPECT_EQ(hold.state(), State::LentStopped);
  EXPECT_EQ(hold.stop(), kNothing);
  hold.child_stopped();
  EXPECT_EQ(hold.state(), State::LentStopped);
  // On fg the child repaints; the parent keeps out of it.
  EXPECT_EQ(hold.continued(true), kNothing);
  EXPECT_EQ(hold.state(), State::Lent);
  EXPECT_EQ(hold.take_back(), kRetake);
  EXPECT_TRUE(hold.paints());
}

TEST(TerminalHoldTest, AContinueWithoutAStopRepaintsOnlyInTheForeground) {
  struct {
    bool lent;
    bool foreground;
    Steps want;
  } cases[] = {
      {false, true, kRetake},
      {false, false, kNothing},
      {true, true, kNothing},
      {true, false, kNothing},
  };
  for (const auto& c : cases) {
    TerminalHold hold;
    if (c.lent) hold.lend();
    EXPECT_EQ(hold.continued(c.foreground), c.want)
        << c.lent << " " << c.foreground;
  }
}

TEST(TerminalHoldTest, AChildStoppedFromOutsideStopsTheFamily) {
  TerminalHold hold;
  hold.lend();
  hold.child_stopped();
  EXPECT_EQ(hold.state(), State::LentStopped);
  EXPECT_EQ(hold.continued(true), kNothing);
  EXPECT_EQ(hold.state(), State::Lent);
}

TEST(TerminalHoldTest, AChildEndingWhileTheFamilyIsStoppedLeavesItStopped) {
  TerminalHold hold;
  hold.lend();
  hold.stop();
  EXPECT_EQ(hold.take_back(), kNothing);
  EXPECT_EQ(hold.state(), State::Stopped);
  EXPECT_EQ(hold.continued(true), kRetake);
}

}  // namespace
}  // namespace console
