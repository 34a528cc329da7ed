#include "platform/bios/bios.h"

#include "platform/console/console.h"

namespace bios {

void Bios::teletype(uint8_t byte, uint8_t attribute, uint8_t /*page*/) {
  // Every page is shown as page 0: there is one screen.
  console::Edit(console_).screen().teletype(byte, attribute);
}

void Bios::set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  if (page != 0) return;  // pages 1-7 are never shown
  console::Edit(console_).screen().set_cursor(row, col);
}

uint8_t Bios::video_mode() const {
  return console_.screen().block().video_mode;
}

void Bios::set_video_mode(uint8_t /*mode*/) {
  // Only the 80 x 25 colour text mode exists; setting a mode clears it.
  console::Edit(console_).screen().clear(console::kStartAttribute);
}

}  // namespace bios
