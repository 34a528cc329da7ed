// Who has the host terminal: the program, a child it lent the terminal to,
// or nobody because the family is stopped (Ctrl-Z). A stop gives the
// terminal back as it was before the start; a continue in the foreground
// takes it again and repaints the whole screen. A pure class: it says what
// to do, the console does it.
#pragma once

#include <cstdint>

namespace console {

class TerminalHold {
 public:
  enum class State : uint8_t { Held, Lent, Stopped, LentStopped };

  // What a change asks of the console, in this order.
  struct Steps {
    bool give_back = false;  // the terminal's modes and the shell's screen
    bool pass_on = false;    // the stop to the child that has the terminal
    bool stop = false;       // the process stops until it is continued
    bool retake = false;     // raw mode and the program's screen again
    bool repaint = false;    // every cell painted anew
    bool operator==(const Steps&) const = default;
  };

  State state() const { return state_; }
  // Only the holder paints; a child or a stopped family does not get our
  // screen drawn over theirs.
  bool paints() const { return state_ == State::Held; }

  // A child program starts with the terminal.
  void lend() {
    state_ = state_ == State::Stopped ? State::LentStopped : State::Lent;
  }
  // The child has ended.
  Steps take_back() {
    if (state_ == State::LentStopped) {
      state_ = State::Stopped;
      return {};
    }
    state_ = State::Held;
    return {.retake = true, .repaint = true};
  }
  // The child stopped; this program stops after it.
  void child_stopped() {
    if (state_ == State::Lent) state_ = State::LentStopped;
  }
  // Ctrl-Z or SIGTSTP.
  Steps stop() {
    switch (state_) {
      case State::Held:
        state_ = State::Stopped;
        return {.give_back = true, .stop = true};
      case State::Lent:
        // This program stops once the child has (child_stopped).
        state_ = State::LentStopped;
        return {.pass_on = true};
      case State::Stopped:
        return {.stop = true};
      default:
        return {};  // the wait for the stopped child stops this program
    }
  }
  // SIGCONT. In the background the terminal stays the shell's until the
  // next continue brings the program to the foreground.
  Steps continued(bool foreground) {
    if (state_ == State::LentStopped) state_ = State::Lent;
    if (state_ == State::Lent || !foreground) return {};
    state_ = State::Held;
    return {.retake = true, .repaint = true};
  }

 private:
  State state_ = State::Held;
};

}  // namespace console
