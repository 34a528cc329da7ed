#include "platform/console/painter.h"

#include <algorithm>

namespace console {

namespace {

// CGA colour bits (1 blue, 4 red) to ANSI colour numbers (1 red, 4 blue).
constexpr char kCgaToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
constexpr uint32_t kMaxBeeps = 8;  // a file full of BELs rings a few times

void append_number(int n, std::string& out) {
  if (n >= 10) append_number(n / 10, out);
  out += static_cast<char>('0' + n % 10);
}

void append_move(int row, int col, std::string& out) {
  out += "\x1b[";
  append_number(row + 1, out);
  out += ';';
  append_number(col + 1, out);
  out += 'H';
}

}  // namespace

void Painter::append_sgr(uint8_t attr, std::string& out) {
  out += "\x1b[0;";
  out += (attr & 0x08) ? '9' : '3';
  out += kCgaToAnsi[attr & 0x07];
  out += ";4";
  out += kCgaToAnsi[(attr >> 4) & 0x07];
  if (attr & 0x80) out += ";5";
  out += 'm';
}

void Painter::paint(const SharedBlock& block, std::string& out) {
  if (!valid_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    pen_ = -1;
    at_row_ = -1;
  }
  for (int i = 0; i < kRows * kCols; ++i) {
    const Cell cell = block.cells[i];
    if (valid_ && painted_[i] == cell) continue;
    const int row = i / kCols;
    const int col = i % kCols;
    if (row != at_row_ || col != at_col_) append_move(row, col, out);
    if (cell.attr != pen_) {
      append_sgr(cell.attr, out);
      pen_ = cell.attr;
    }
    out += glyph_utf8(cell.ch);
    painted_[i] = cell;
    at_row_ = row;
    at_col_ = col + 1 < kCols ? col + 1 : -1;  // no trust in the right margin
  }
  valid_ = true;
  const uint32_t beeps = std::min(block.beeps - beeps_, kMaxBeeps);
  out.append(beeps, '\a');
  beeps_ = block.beeps;
  if (block.row != at_row_ || block.col != at_col_) {
    append_move(block.row, block.col, out);
    at_row_ = block.row;
    at_col_ = block.col;
  }
}

}  // namespace console
