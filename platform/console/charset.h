// The host's character set: what bytes each code page 437 glyph is written
// as, and which code page 437 byte a typed character is. UTF-8 as the
// glyph table has it; any other set through iconv, each glyph it lacks
// drawn as a plain ASCII stand-in of the same width.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace console {

class Charset {
 public:
  // UTF-8, the glyph table as it is.
  static const Charset& utf8();
  // The set that iconv calls codeset (nl_langinfo's name for it).
  static Charset for_codeset(const std::string& codeset);
  // The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), read
  // without changing the program's own locale.
  static std::string locale_codeset();
  // A plain ASCII character of the same width for a code page 437 byte.
  static char stand_in(uint8_t byte);

  // The bytes a glyph is written as, NUL-ended.
  const char* glyph(uint8_t byte) const { return glyphs_[byte].data(); }
  bool is_utf8() const { return utf8_; }
  // In a single-byte set: the code page 437 byte of a typed byte of 128 or
  // more, 0 when the code page has no such character.
  const std::array<uint8_t, 128>& typed_bytes() const { return typed_; }
  bool single_byte() const { return single_byte_; }

 private:
  using Glyph = std::array<char, 8>;
  std::array<Glyph, 256> glyphs_{};
  std::array<uint8_t, 128> typed_{};
  bool utf8_ = false;
  bool single_byte_ = false;
};

}  // namespace console
