// How a terminal of 24 rows shows the 25-row model: without one row. The
// menus and panels leave rows 1 and 2 blank and put their prompts and
// messages in row 25; the viewer's pages run from row 1 to a blank row 24
// and the prompt in row 25. So a blank row is left out, the one left out
// before while it stays blank, else row 1, else the lowest: everything
// written is seen, in its order. The cursor's row is never left out. A
// screen with no blank row loses row 1 or row 25: the one the cursor is
// not in, and not one just written. A pure class shown each frame to paint.
#pragma once

#include <algorithm>

#include "platform/console/console.h"
#include "platform/console/painter.h"

namespace console {

class ScreenView {
 public:
  // The smallest terminal the model is shown on.
  static constexpr int kLeastRows = kRows - 1;

  // The model row a terminal of the rows given does not show for the
  // frame; -1 when it shows all 25.
  int left_out_for(const Frame& frame, int rows) {
    const bool first_written = written(frame, 0, first_);
    const bool last_written = written(frame, kLast, last_);
    if (rows >= kRows) return left_out_ = -1;
    if (can_leave_out(frame, left_out_)) return left_out_;
    if (can_leave_out(frame, 0)) return left_out_ = 0;
    for (int row = kLast; row > 0; --row)
      if (can_leave_out(frame, row)) return left_out_ = row;
    // Nothing blank: the first or last row goes.
    if (frame.row == 0 || frame.row == kLast)
      left_out_ = frame.row == 0 ? kLast : 0;
    else if (first_written != last_written)
      left_out_ = first_written ? kLast : 0;
    else if (left_out_ != kLast)
      left_out_ = 0;  // as a terminal scrolls: the newest row is seen
    return left_out_;
  }

 private:
  static constexpr int kLast = kRows - 1;
  using Row = Cell[kCols];

  static bool can_leave_out(const Frame& frame, int row) {
    return row >= 0 && row != frame.row && frame.blank_row(row);
  }

  // Whether the row changed since the last frame and holds something now.
  static bool written(const Frame& frame, int row, Row& seen) {
    const Cell* line = frame.cells + row * kCols;
    const bool changed = !std::equal(line, line + kCols, seen);
    std::copy(line, line + kCols, seen);
    return changed && !frame.blank_row(row);
  }

  int left_out_ = -1;
  Row first_ = {};
  Row last_ = {};
};

}  // namespace console
