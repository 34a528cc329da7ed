// The ANSI console driver: interprets the escape sequences in CON output
// and draws everything else on the screen model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"
#include "platform/console/csi_params.h"

namespace console {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(Screen& screen) : screen_(screen) {}

  // Takes one byte of CON output. Sequences act on the screen; any other
  // sequence is swallowed whole, so none reaches the host terminal.
  void feed(uint8_t byte);
  // Takes a run of CON output: runs of glyphs go to the screen whole.
  void feed(const uint8_t* bytes, size_t count);

 private:
  enum class State : uint8_t { Ground, Escape, Csi };

  void ground(uint8_t byte);
  void collect(uint8_t byte);
  void dispatch(uint8_t final_byte);
  void select_graphics();
  void move_cursor(int rows, int cols);

  Screen& screen_;
  State state_ = State::Ground;
  CsiParams params_;
  bool ignored_ = false;  // private or intermediate bytes: not ours
  int saved_row_ = 0;
  int saved_col_ = 0;
};

}  // namespace console
