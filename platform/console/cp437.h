// Code page 437 and UTF-8: what each byte shows, and which byte a typed
// character is.
#pragma once

#include <cstdint>

namespace console {

// The Unicode code point a code page 437 byte shows (byte 0: a blank).
char32_t glyph_code_point(uint8_t byte);

// The byte of the upper half of code page 437 that shows the code point,
// or 0 when the code page has no such character.
uint8_t upper_byte_of(char32_t code_point);

// Gathers the bytes of one UTF-8 character; a malformed one is dropped.
class Utf8Gatherer {
 public:
  // Takes one byte; true when it completes a character (see code_point).
  bool take(uint8_t byte);
  // True while a character is begun and not yet complete.
  bool pending() const { return remaining_ > 0; }
  char32_t code_point() const { return code_point_; }
  void reset() { remaining_ = 0; }

 private:
  char32_t code_point_ = 0;
  char32_t smallest_ = 0;  // below it the form is overlong, and refused
  int remaining_ = 0;
};

}  // namespace console
