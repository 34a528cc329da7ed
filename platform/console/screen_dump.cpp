/*
 * Renders a block as text in two passes over the cells, first the glyphs and then the attributes,
 * below a header line.
 */
#include "platform/console/screen_dump.h"

#include <cstdio>

namespace console {

std::string format_dump(const SharedBlock& block, uint32_t index,
                        std::string_view reason) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kRows * (kCols * 3 + 1) + kRows * (kCols * 2 + 1) + 80);
  char header[96];
  // The reason is printed by length, since a string_view need not end in a null.
  std::snprintf(header, sizeof header,
                "=== screen %u %.*s cursor %d,%d beeps %u\n", index,
                static_cast<int>(reason.size()), reason.data(), block.row + 1,
                block.col + 1, block.beeps);
  out += header;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c)
      out += glyph_utf8(block.cells[r * kCols + c].ch);
    out += '\n';
  }
  out += "--- attributes\n";
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const uint8_t a = block.cells[r * kCols + c].attr;
      // High nibble first: attribute 0x1F becomes "1f".
      out += kHex[a >> 4];
      out += kHex[a & 0x0F];
    }
    out += '\n';
  }
  return out;
}

}  // namespace console
