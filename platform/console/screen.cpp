/*
 * Writes glyphs and control characters into the block's cells, wrapping at the right edge and
 * scrolling at the bottom. Single characters, tabs and printable teletype bytes all end in
 * put_run, which does the wrapping. The methods here keep the cursor inside the grid, and put_run
 * counts on that when it works out its cell address.
 */
#include <algorithm>

#include "platform/console/console.h"
#include "platform/dos/hdr/dos_codes.h"

namespace console {

namespace {
using dos::ctl::kBackspace;
using dos::ctl::kBell;
using dos::ctl::kLineFeed;
using dos::ctl::kReturn;
using dos::ctl::kTab;
constexpr int kTabStop = 8;
}  // namespace

void Screen::put(uint8_t ch, uint8_t attr) { put_run(&ch, 1, attr); }

void Screen::put_run(const uint8_t* glyphs, size_t count, uint8_t attr) {
  while (count > 0) {
    // From column 78, a run of 5 puts 2 cells here and 3 on the next row.
    const size_t n = std::min<size_t>(count, kCols - b_.col);
    Cell* cell = b_.cells + b_.row * kCols + b_.col;
    for (size_t i = 0; i < n; ++i) cell[i] = Cell{glyphs[i], attr};
    glyphs += n;
    count -= n;
    if (b_.col + n < kCols) {
      b_.col = static_cast<uint8_t>(b_.col + n);
      return;
    }
    // The cursor leaves column 80 at once, as the BIOS teletype does.
    b_.col = 0;
    if (b_.row + 1 < kRows)
      ++b_.row;
    else
      scroll_up(attr);
  }
}

void Screen::teletype(uint8_t byte, uint8_t attr) {
  switch (byte) {
    case kBell:
      beep();
      break;
    case kBackspace:
      if (b_.col > 0) --b_.col;
      break;
    case kTab:
      // At least one blank is written: column 8 goes to 16, and column 79 wraps to 0, which ends
      // the loop.
      do {
        put(' ', attr);
      } while (b_.col % kTabStop != 0);
      break;
    case kLineFeed:
      if (b_.row + 1 < kRows)
        ++b_.row;
      else
        scroll_up(attr);
      break;
    case kReturn:
      b_.col = 0;
      break;
    default:
      put(byte, attr);
  }
}

void Screen::set_cursor(int row, int col) {
  b_.row = static_cast<uint8_t>(std::clamp(row, 0, kRows - 1));
  b_.col = static_cast<uint8_t>(std::clamp(col, 0, kCols - 1));
}

void Screen::clear(uint8_t attr) {
  std::fill(std::begin(b_.cells), std::end(b_.cells), Cell{' ', attr});
  b_.row = 0;
  b_.col = 0;
}

void Screen::clear_to_end_of_line(uint8_t attr) {
  Cell* line = b_.cells + b_.row * kCols;
  std::fill(line + b_.col, line + kCols, Cell{' ', attr});
}

void Screen::scroll_up(uint8_t attr) {
  // The ranges overlap; a front-to-back copy works because the destination comes first.
  std::copy(std::begin(b_.cells) + kCols, std::end(b_.cells),
            std::begin(b_.cells));
  std::fill(std::end(b_.cells) - kCols, std::end(b_.cells), Cell{' ', attr});
}

}  // namespace console
