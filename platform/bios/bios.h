// The BIOS video services (interrupt 10h) on the console's screen model.
#pragma once

#include <cstdint>

namespace console {
class Console;
}

namespace bios {

class Bios {
 public:
  explicit Bios(console::Console& console) : console_(console) {}

  // 0Eh: teletype output of one byte with a colour attribute.
  void teletype(uint8_t byte, uint8_t attribute, uint8_t page = 0);
  // 02h: cursor position, zero-based; only page 0 is shown.
  void set_cursor(uint8_t page, uint8_t row, uint8_t col);
  // 0Fh: the current video mode.
  uint8_t video_mode() const;
  // 00h: set a video mode, which clears the screen.
  void set_video_mode(uint8_t mode);

 private:
  console::Console& console_;
};

}  // namespace bios
