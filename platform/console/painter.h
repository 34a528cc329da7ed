// Paints the screen model on a host terminal: glyphs in the host's
// character set, 16 colours, only the cells that changed since the last
// paint.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/charset.h"
#include "platform/console/console.h"
#include "platform/console/terminal_caps.h"

namespace console {

// What one paint shows: the model's cells, cursor and beeps, copied while
// the edit lock is held, so that the terminal is written with none held.
struct Frame {
  Cell cells[kRows * kCols];
  uint8_t row = 0;
  uint8_t col = 0;
  uint32_t beeps = 0;

  static Frame of(const SharedBlock& block);
  bool blank_row(int at) const;
};

class Painter {
 public:
  explicit Painter(const TerminalCaps& caps = TerminalCaps::fallback(),
                   const Charset& charset = Charset::utf8())
      : caps_(&caps), charset_(&charset) {}

  // Appends what brings the terminal from the last painted screen to the
  // frame's: changed cells, the beeps since the last paint as BEL, and the
  // terminal cursor at the model's cursor.
  void paint(const Frame& frame, std::string& out);
  // A terminal of 24 rows shows the model without one row (-1: none, the
  // terminal shows all 25); a change repaints every cell.
  void leave_out(int row);
  // The terminal's content is unknown: the next paint clears it and draws
  // every cell.
  void invalidate() { valid_ = false; }
  // Beeps up to this count have sounded already (a child's own).
  void beeps_heard(uint32_t beeps) { beeps_ = beeps; }

  // The SGR sequence of an attribute in the common ANSI form: 0,
  // foreground, background, blink.
  static void append_sgr(uint8_t attr, std::string& out) {
    out += TerminalCaps::fallback().sgr[attr];
  }

 private:
  // The terminal row a model row is shown in.
  int shown_row(int row) const;

  const TerminalCaps* caps_;
  const Charset* charset_;
  Cell painted_[kRows * kCols] = {};
  bool valid_ = false;
  int left_out_ = -1;  // the model row the terminal does not show
  int pen_ = -1;       // attribute the terminal draws in; -1 unknown
  int at_row_ = -1;    // where the terminal's cursor stands; -1 unknown
  int at_col_ = -1;
  uint32_t beeps_ = 0;
};

}  // namespace console
