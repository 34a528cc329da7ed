#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/console/console.h"
#include "platform/console/cp437.h"

namespace console {
namespace {

TEST(GlyphTest, SpotChecks) {
  struct {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0, " "},    {1, "☺"},    {7, "•"},         {16, "►"},   {30, "▲"},
      {31, "▼"},   {' ', " "},  {'A', "A"},       {'~', "~"},  {127, "⌂"},
      {0x80, "Ç"}, {0xB3, "│"}, {0xC4, "─"},      {0xCD, "═"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_STREQ(glyph_utf8(c.byte), c.utf8);
  }
}

// The screen dumps are read back glyph by glyph: every byte but 0 (a
// blank, like 32) needs a glyph of its own.
TEST(GlyphTest, EveryByteButZeroHasItsOwnGlyph) {
  std::set<std::string> seen;
  for (int b = 1; b < 256; ++b)
    EXPECT_TRUE(seen.insert(glyph_utf8(static_cast<uint8_t>(b))).second) << b;
}

TEST(GlyphTest, UpperHalfRoundTripsThroughItsCodePoint) {
  for (int b = 128; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(upper_byte_of(glyph_code_point(byte)), byte);
  }
  EXPECT_EQ(upper_byte_of(U'€'), 0);
  EXPECT_EQ(upper_byte_of(U'A'), 0);
}

}  // namespace
}  // namespace console
