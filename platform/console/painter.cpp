#include "platform/console/painter.h"

#include <algorithm>

namespace console {

namespace {
constexpr uint32_t kMaxBeeps = 8;  // a file full of BELs rings a few times
}  // namespace

void Painter::paint(const SharedBlock& block, std::string& out) {
  if (!valid_) {
    out += caps_->reset;
    out += caps_->clear;
    pen_ = -1;
    at_row_ = -1;
  }
  for (int i = 0; i < kRows * kCols; ++i) {
    const Cell cell = block.cells[i];
    if (valid_ && painted_[i] == cell) continue;
    const int row = i / kCols;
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
  const uint32_t beeps = std::min(block.beeps - beeps_, kMaxBeeps);
  out.append(beeps, '\a');
  beeps_ = block.beeps;
  if (block.row != at_row_ || block.col != at_col_) {
    caps_->append_move(block.row, block.col, out);
    at_row_ = block.row;
    at_col_ = block.col;
  }
}

}  // namespace console
