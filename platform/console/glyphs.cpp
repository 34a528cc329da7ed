/*
 * Turns a code page 437 byte into the character it shows, and a typed character back into a byte.
 * Two glyph tables supply the code points. They are encoded into a UTF-8 table at compile time,
 * and the reverse lookup searches the upper one. The gatherer builds code points from incoming
 * UTF-8 bytes, keeping its state between calls.
 */
#include <array>

#include "platform/console/console.h"
#include "platform/console/cp437.h"

namespace console {

namespace {

// Glyphs of the control range 0-31 (0 shows as a blank cell).
constexpr char32_t kControlGlyphs[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•',  //
    U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',  //
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨',  //
    U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

constexpr char32_t kHouse = U'⌂';  // byte 127

// Glyphs of the upper half, 128-255.
constexpr char32_t kUpperGlyphs[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',  //
    U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',  //
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù',  //
    U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  //
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º',  //
    U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',  //
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖',  //
    U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',  //
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟',  //
    U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',  //
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫',  //
    U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  //
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ',  //
    U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',  //
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',  //
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Takes 0 to 255. The test for 127 has to precede the ASCII one, which would otherwise return it
// as a control character.
constexpr char32_t code_point_of(int byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte == 127) return kHouse;
  if (byte < 128) return static_cast<char32_t>(byte);
  return kUpperGlyphs[byte - 128];
}

using Utf8 = std::array<char, 4>;  // up to three bytes and a NUL

// Takes code points up to U+FFFF, so at least the last array element stays zero and ends the
// string. For example, U+00E9 becomes C3 A9.
constexpr Utf8 encode(char32_t cp) {
  Utf8 out{};
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Byte 0 is encoded as a space, so no entry is an empty string.
constexpr std::array<Utf8, 256> kGlyphs = [] {
  std::array<Utf8, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = encode(code_point_of(b));
  return table;
}();

}  // namespace

const char* glyph_utf8(uint8_t byte) { return kGlyphs[byte].data(); }

char32_t glyph_code_point(uint8_t byte) { return code_point_of(byte); }

// A result of 0 is unambiguous because matches start at 128. ASCII characters and the
// control-range glyphs also give 0.
uint8_t upper_byte_of(char32_t code_point) {
  for (int i = 0; i < 128; ++i)
    if (kUpperGlyphs[i] == code_point) return static_cast<uint8_t>(128 + i);
  return 0;
}

bool Utf8Gatherer::take(uint8_t byte) {
  // C3 leaves 3 with one byte due; A9 then gives (3 << 6) | 0x29 = 0xE9.
  if (remaining_ > 0 && (byte & 0xC0) == 0x80) {
    code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
    // An overlong form (C0 80 for NUL) names nothing: it would smuggle a
    // byte past whoever checked the short form.
    return --remaining_ == 0 && code_point_ >= smallest_;
  }
  // A lead byte (or a stray one, which starts afresh).
  if (byte < 0x80) {
    remaining_ = 0;
    code_point_ = byte;
    return true;
  }
  // A lead byte that arrives mid-character overwrites the unfinished one, which is thereby
  // dropped.
  if ((byte & 0xE0) == 0xC0) {
    code_point_ = byte & 0x1Fu;
    smallest_ = 0x80;
    remaining_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    code_point_ = byte & 0x0Fu;
    smallest_ = 0x800;
    remaining_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    code_point_ = byte & 0x07u;
    smallest_ = 0x10000;
    remaining_ = 3;
  } else {
    remaining_ = 0;  // a continuation byte without a lead: dropped
  }
  return false;
}

}  // namespace console
