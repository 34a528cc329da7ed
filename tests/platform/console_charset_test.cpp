#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/console/charset.h"
#include "platform/console/console.h"

namespace console {
namespace {

constexpr const char* kAscii = "ANSI_X3.4-1968";  // the C and POSIX locales

TEST(CharsetTest, Utf8IsTheGlyphTable) {
  const Charset& set = Charset::utf8();
  for (int b = 0; b < 256; ++b)
    EXPECT_STREQ(set.glyph(static_cast<uint8_t>(b)),
                 glyph_utf8(static_cast<uint8_t>(b)));
  EXPECT_TRUE(Charset::for_codeset("UTF-8").is_utf8());
}

// In the C locale every cell is one ASCII byte, so nothing above 127
// reaches the terminal and every text stays at its column.
TEST(CharsetTest, AsciiGetsOneStandInByteForEveryGlyph) {
  const Charset set = Charset::for_codeset(kAscii);
  for (int b = 0; b < 256; ++b) {
    const char* glyph = set.glyph(static_cast<uint8_t>(b));
    ASSERT_EQ(std::strlen(glyph), 1u) << b;
    EXPECT_GE(glyph[0], 32) << b;
    EXPECT_LT(static_cast<unsigned char>(glyph[0]), 127) << b;
  }
  struct {
    uint8_t byte;
    char shown;
  } cases[] = {
      {0xC4, '-'}, {0xCD, '='}, {0xB3, '|'}, {0xBA, '|'}, {0xDA, '+'},
      {0xC5, '+'}, {0x10, '>'}, {0x1E, '^'}, {0x11, '<'}, {0x1F, 'v'},
      {0xDB, '#'}, {0x82, 'e'}, {0x00, ' '}, {'A', 'A'},  {0x7F, '^'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(set.glyph(c.byte)[0], c.shown) << static_cast<int>(c.byte);
  EXPECT_FALSE(set.single_byte());  // typed bytes above 127 name nothing
}

// A set iconv knows: what it has is converted, what it lacks stands in.
TEST(CharsetTest, Latin1ConvertsWhatItHasAndStandsInForTheRest) {
  const Charset set = Charset::for_codeset("ISO-8859-1");
  struct {
    uint8_t byte;
    const char* shown;
  } cases[] = {
      {0x82, "\xE9"},  // é
      {0x8E, "\xC4"},  // Ä
      {0xE1, "\xDF"},  // ß
      {0xF8, "\xB0"},  // °
      {0x14, "\xB6"},  // ¶
      {0xC4, "-"},     // ─, no box drawing in Latin-1
      {0xCD, "="},    {0x10, ">"}, {'x', "x"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(set.glyph(c.byte), c.shown) << static_cast<int>(c.byte);
  ASSERT_TRUE(set.single_byte());
  EXPECT_EQ(set.typed_bytes()[0xE9 - 0x80], 0x82);  // é typed
  EXPECT_EQ(set.typed_bytes()[0xC4 - 0x80], 0x8E);  // Ä typed
  EXPECT_EQ(set.typed_bytes()[0xC0 - 0x80], 0);     // À: not in the code page
}

TEST(CharsetTest, AnUnknownSetFallsBackToStandIns) {
  const Charset set = Charset::for_codeset("NO-SUCH-CHARSET");
  EXPECT_STREQ(set.glyph(0xC4), "-");
  EXPECT_STREQ(set.glyph(0x82), "e");
}

TEST(CharsetTest, TheLocaleIsReadFromTheEnvironment) {
  const char* saved = std::getenv("LC_ALL");
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Charset::locale_codeset(), kAscii);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(Charset::locale_codeset(), "UTF-8");
  if (saved != nullptr)
    ::setenv("LC_ALL", before.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace console
