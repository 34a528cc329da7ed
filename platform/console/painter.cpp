/*
 * Turns a frame into terminal output by comparing it with painted_, the cells last sent, and
 * writing the ones that differ. The pen and cursor position carry over between paints, so a colour
 * or move sequence goes out only where it is needed. When the picture is invalid both are
 * forgotten and each shown cell is drawn again.
 */
#include "platform/console/painter.h"

#include <algorithm>

namespace console {

namespace {
constexpr uint32_t kMaxBeeps = 8;  // a file full of BELs rings a few times
}  // namespace

Frame Frame::of(const SharedBlock& block) {
  Frame frame;
  std::copy(std::begin(block.cells), std::end(block.cells), frame.cells);
  frame.row = block.row;
  frame.col = block.col;
  frame.beeps = block.beeps;
  return frame;
}

bool Frame::blank_row(int at) const {
  const Cell* line = cells + at * kCols;
  return std::all_of(line, line + kCols, [](Cell c) {
    return c.ch == ' ' || c.ch == 0 || c.ch == 0xFF;
  });
}

int Painter::shown_row(int row) const {
  // With model row 0 left out, model row 24 lands in terminal row 23.
  return left_out_ >= 0 && row > left_out_ ? row - 1 : row;
}

void Painter::leave_out(int row) {
  if (row == left_out_) return;
  left_out_ = row;
  valid_ = false;
}

void Painter::paint(const Frame& frame, std::string& out) {
  if (!valid_) {
    out += caps_->reset;
    out += caps_->clear;
    pen_ = -1;
    at_row_ = -1;
  }
  for (int i = 0; i < kRows * kCols; ++i) {
    const Cell cell = frame.cells[i];
    if (valid_ && painted_[i] == cell) continue;
    if (i / kCols == left_out_) continue;
    const int row = shown_row(i / kCols);
    const int col = i % kCols;
    if (row != at_row_ || col != at_col_) caps_->append_move(row, col, out);
    if (cell.attr != pen_) {
      out += caps_->sgr[cell.attr];
      pen_ = cell.attr;
    }
    out += charset_->glyph(cell.ch);
    painted_[i] = cell;
    at_row_ = row;
    at_col_ = col + 1 < kCols ? col + 1 : -1;  // no trust in the right margin
  }
  valid_ = true;
  // Unsigned subtraction survives a wrap of the counter; 15 new beeps are cut to 8.
  const uint32_t beeps = std::min(frame.beeps - beeps_, kMaxBeeps);
  out.append(beeps, '\a');
  beeps_ = frame.beeps;
  const int row = shown_row(frame.row);
  if (row != at_row_ || frame.col != at_col_) {
    caps_->append_move(row, frame.col, out);
    at_row_ = row;
    at_col_ = frame.col;
  }
}

}  // namespace console
