#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/console/console.h"

namespace console {
namespace {

constexpr uint64_t kStart = 5000;

std::string ext(uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

// Feeds all bytes at one instant, as a terminal sends a sequence, then lets
// time pass so that a pending Esc is decided.
std::string decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::string keys;
  for (char b : bytes) decoder.feed(static_cast<uint8_t>(b), kStart, keys);
  decoder.idle(kStart + 1000, keys);
  return keys;
}

struct Case {
  const char* sent;
  std::string want;
};

void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(testing::PrintToString(std::string(c->sent)));
    EXPECT_EQ(decode(c->sent), c->want);
  }
}

TEST(KeyDecoderTest, Xterm) {
  const Case cases[] = {
      {"\x1bOP", ext(59)},   {"\x1bOQ", ext(60)},    {"\x1bOR", ext(61)},
      {"\x1bOS", ext(62)},   {"\x1b[15~", ext(63)},  {"\x1b[17~", ext(64)},
      {"\x1b[18~", ext(65)}, {"\x1b[19~", ext(66)},  {"\x1b[20~", ext(67)},
      {"\x1b[21~", ext(68)}, {"\x1b[23~", ext(133)}, {"\x1b[24~", ext(134)},
      {"\x1b[A", ext(72)},   {"\x1b[B", ext(80)},    {"\x1b[C", ext(77)},
      {"\x1b[D", ext(75)},   {"\x1bOA", ext(72)},    {"\x1bOD", ext(75)},
      {"\x1b[H", ext(71)},   {"\x1b[F", ext(79)},    {"\x1bOH", ext(71)},
      {"\x1bOF", ext(79)},   {"\x1b[2~", ext(82)},   {"\x1b[3~", ext(83)},
      {"\x1b[5~", ext(73)},  {"\x1b[6~", ext(81)},   {"\x1b[Z", ext(15)},
      {"\x1bOM", "\r"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, LinuxConsole) {
  const Case cases[] = {
      {"\x1b[[A", ext(59)}, {"\x1b[[B", ext(60)}, {"\x1b[[C", ext(61)},
      {"\x1b[[D", ext(62)}, {"\x1b[[E", ext(63)}, {"\x1b[1~", ext(71)},
      {"\x1b[4~", ext(79)}, {"\x1b[[F", ""},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, TmuxAndScreen) {
  const Case cases[] = {
      {"\x1b[11~", ext(59)}, {"\x1b[12~", ext(60)}, {"\x1b[13~", ext(61)},
      {"\x1b[14~", ext(62)}, {"\x1b[1~", ext(71)},  {"\x1b[4~", ext(79)},
      {"\x1b[7~", ext(71)},  {"\x1b[8~", ext(79)},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, ModifiedKeysGiveDosCodesOrTheBaseKey) {
  const Case cases[] = {
      // Ctrl (5), Alt (3), Shift (2) with arrows and editing keys.
      {"\x1b[1;5A", ext(141)},
      {"\x1b[1;5D", ext(115)},
      {"\x1b[1;5C", ext(116)},
      {"\x1b[1;5H", ext(119)},
      {"\x1b[1;5F", ext(117)},
      {"\x1b[5;5~", ext(132)},
      {"\x1b[6;5~", ext(118)},
      {"\x1b[3;5~", ext(147)},
      {"\x1b[1;3A", ext(152)},
      {"\x1b[1;3B", ext(160)},
      {"\x1b[1;2A", ext(72)},
      {"\x1b[2;2~", ext(82)},
      // Function keys with Shift, Ctrl and Alt.
      {"\x1b[1;2P", ext(84)},
      {"\x1b[15;5~", ext(98)},
      {"\x1b[21;3~", ext(113)},
      {"\x1b[24;2~", ext(136)},
      // Ctrl wins over Alt and Shift together.
      {"\x1b[1;8A", ext(141)},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, AltAndPlainBytes) {
  const Case cases[] = {
      {"\x1bx", ext(45)},
      {"\x1bX", ext(45)},
      {"\x1b"
       "a",
       ext(30)},
      {"\x1bq", ext(16)},
      {"\x1bm", ext(50)},
      {"\x1b"
       "1",
       ext(120)},
      {"\x1b"
       "0",
       ext(129)},
      {"\x1b\x7f", ext(14)},
      {"\x1b\r", ext(28)},
      // Esc and a byte without an Alt code: both as typed.
      {"\x1b!", "\x1b!"},
      {"\x7f", "\b"},
      {"\b", "\b"},
      {"\r", "\r"},
      {"\n", "\r"},
      {"\t", "\t"},
      {"\x03", "\x03"},
      {"abc", "abc"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, CtrlSpaceIsCtrlAt) {
  KeyDecoder decoder;
  std::string keys;
  decoder.feed(0, kStart, keys);
  EXPECT_EQ(keys, ext(3));
}

TEST(KeyDecoderTest, Utf8OfCodePage437GivesItsByte) {
  const Case cases[] = {
      {"é", "\x82"},
      {"Ç", "\x80"},
      {"ß", "\xe1"},
      {"½", "\xab"},
      {"─", "\xc4"},
      {"é!", "\x82!"},
      // Characters the code page lacks, and broken UTF-8, give nothing.
      {"€", ""},
      {"😀", ""},
      {"\xa9", ""},
      {"\xc3x", "x"},
  };
  check(std::begin(cases), std::end(cases));
}

// Every character of the code page's upper half types its byte; one the
// code page lacks gives no key and is counted as refused, for a beep. The
// glyphs of the control bytes are no keys (a heart would be Ctrl-C).
TEST(KeyDecoderTest, EveryUpperHalfCharacterTypesItsByteOthersAreRefused) {
  for (int b = 0x80; b < 0x100; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    SCOPED_TRACE(b);
    KeyDecoder decoder;
    std::string keys;
    for (const char* at = glyph_utf8(byte); *at != '\0'; ++at)
      decoder.feed(static_cast<uint8_t>(*at), kStart, keys);
    EXPECT_EQ(keys, std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(decoder.take_refused(), 0u);
  }
  struct {
    const char* typed;
    std::string want;
    uint32_t refused;
  } cases[] = {
      {"ж", "", 1},   {"€", "", 1}, {"a€b", "ab", 1},
      {"жж€", "", 3}, {"♥", "", 1}, {"é", "\x82", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    KeyDecoder decoder;
    std::string keys;
    for (const char* at = c.typed; *at != '\0'; ++at)
      decoder.feed(static_cast<uint8_t>(*at), kStart, keys);
    EXPECT_EQ(keys, c.want);
    EXPECT_EQ(decoder.take_refused(), c.refused);
    EXPECT_EQ(decoder.take_refused(), 0u);
  }
}

TEST(KeyDecoderTest, UnknownSequencesGiveNoKey) {
  const Case cases[] = {
      {"\x1b[99~", ""},
      {"\x1b[E", ""},
      {"\x1b[?1;2c", ""},
      {"\x1b[<0;5;5M", ""},
      {"\x1bOx", ""},
      {"\x1b[200~", ""},
      // What follows an unknown sequence still counts.
      {"\x1b[99~a", "a"},
      // A sequence broken off by a control byte: the byte counts.
      {"\x1b[1\r", "\r"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, LoneEscIsDecidedByTheTimePassed) {
  KeyDecoder decoder(50);
  std::string keys;
  EXPECT_EQ(decoder.timeout_ms(kStart), -1);
  decoder.feed(27, kStart, keys);
  EXPECT_EQ(decoder.timeout_ms(kStart), 50);
  EXPECT_EQ(decoder.timeout_ms(kStart + 30), 20);
  decoder.idle(kStart + 49, keys);
  EXPECT_EQ(keys, "");
  decoder.idle(kStart + 50, keys);
  EXPECT_EQ(keys, "\x1b");
  EXPECT_EQ(decoder.timeout_ms(kStart + 50), -1);
}

TEST(KeyDecoderTest, SequenceBytesThatComeSoonAreOneKey) {
  KeyDecoder decoder;
  std::string keys;
  decoder.feed(27, kStart, keys);
  decoder.feed('[', kStart + 20, keys);
  decoder.feed('A', kStart + 30, keys);
  EXPECT_EQ(keys, ext(72));
}

TEST(KeyDecoderTest, ByteAfterTheTimeoutFollowsALoneEsc) {
  struct {
    uint64_t gap_ms;
    uint8_t next;
    std::string want;
  } cases[] = {
      {10, 'x', ext(45)},  // Alt-X
      {60, 'x', "\x1bx"},  // Esc, then x
      {60, '[', "\x1b["},  // Esc, then a plain bracket
      {10, 27, "\x1b"},    // Esc Esc: the first is a key at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap_ms);
    KeyDecoder decoder(50);
    std::string keys;
    decoder.feed(27, kStart, keys);
    decoder.feed(c.next, kStart + c.gap_ms, keys);
    EXPECT_EQ(keys, c.want);
  }
}

// Over a slow link the rest of a sequence may come late: by default an Esc
// waits 200 ms for it, and the settings may ask for another delay.
TEST(KeyDecoderTest, EscWaitsForTheDelayItIsGiven) {
  struct {
    uint64_t delay_ms;
    uint64_t gap_ms;  // from the Esc to "OP"
    std::string want;
  } cases[] = {
      {KeyDecoder::kDefaultEscapeDelayMs, 120, ext(59)},  // F1
      {KeyDecoder::kDefaultEscapeDelayMs, 199, ext(59)},
      {KeyDecoder::kDefaultEscapeDelayMs, 200, "\x1bOP"},
      {500, 450, ext(59)},
      {20, 30, "\x1bOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay_ms) + " " + std::to_string(c.gap_ms));
    KeyDecoder decoder(c.delay_ms);
    std::string keys;
    decoder.feed(27, kStart, keys);
    EXPECT_EQ(decoder.timeout_ms(kStart), static_cast<int>(c.delay_ms));
    decoder.idle(kStart + c.gap_ms, keys);
    decoder.feed('O', kStart + c.gap_ms, keys);
    decoder.feed('P', kStart + c.gap_ms, keys);
    EXPECT_EQ(keys, c.want);
  }
}

// A slow link: the bytes of one key come far apart. The decoder is driven
// as the input loop drives it: told the time whenever its time-out runs
// out before the next byte comes.
TEST(KeyDecoderTest, DelayCountsFromTheLatestByteOfASequence) {
  struct {
    const char* bytes;
    uint64_t gap_ms;  // between each two bytes
    std::string want;
  } cases[] = {
      {"\x1bOP", 110, ext(59)},      // F1
      {"\x1b[D", 150, ext(75)},      // Left
      {"\x1b[15~", 190, ext(63)},    // F5, five bytes
      {"\x1b[1;5C", 120, ext(116)},  // Ctrl-Right
      {"\x1b"
       "c",
       250,
       "\x1b"
       "c"},  // Esc, then c
      {"\x1bOP", 200,
       "\x1b"
       "OP"},                     // the delay itself: typed
      {"\x1b[D", 210, "\x1b[D"},  // Esc, [ and D
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + " " +
                 std::to_string(c.gap_ms));
    KeyDecoder decoder;
    std::string keys;
    uint64_t now = kStart;
    for (const char* b = c.bytes; *b != '\0'; ++b) {
      const uint64_t arrives = b == c.bytes ? now : now + c.gap_ms;
      for (int wait = decoder.timeout_ms(now);
           wait >= 0 && now + static_cast<uint64_t>(wait) <= arrives;
           wait = decoder.timeout_ms(now)) {
        now += static_cast<uint64_t>(wait);
        decoder.idle(now, keys);
      }
      now = arrives;
      decoder.feed(static_cast<uint8_t>(*b), now, keys);
    }
    decoder.idle(now + 1000, keys);
    EXPECT_EQ(keys, c.want);
  }
}

// A locale of one byte a character: typed bytes are looked up, not
// gathered as UTF-8.
TEST(KeyDecoderTest, SingleByteCharsetGivesCodePageBytes) {
  std::array<uint8_t, 128> table{};
  table[0xE9 - 0x80] = 0x82;  // é
  KeyDecoder decoder;
  decoder.use_single_byte(table);
  std::string keys;
  for (const uint8_t b : {uint8_t{0xE9}, uint8_t{0xC3}, uint8_t{'a'}})
    decoder.feed(b, kStart, keys);
  EXPECT_EQ(keys,
            "\x82"
            "a");  // 0xC3 has no code page byte here: dropped
}

TEST(KeyDecoderTest, UnfinishedIntroducersAreAltKeys) {
  const Case cases[] = {{"\x1b[", ext(26)}, {"\x1bO", ext(24)}};
  check(std::begin(cases), std::end(cases));
}

TEST(KeyDecoderTest, RandomBytesGiveWholeKeys) {
  std::mt19937 random(99);
  const std::string alphabet = "\x1b[O;0123456789~ABCDHFPQRSZ[\x7f\r\n\xc3\xa9";
  KeyDecoder decoder(50);
  std::string keys;
  uint64_t now = kStart;
  for (int round = 0; round < 20000; ++round) {
    const auto r = static_cast<uint32_t>(random());
    now += (r >> 24) % 70;  // sometimes past the Esc timeout
    const uint8_t byte =
        (r & 1) ? static_cast<uint8_t>(r >> 8)
                : static_cast<uint8_t>(alphabet[(r >> 8) % alphabet.size()]);
    decoder.feed(byte, now, keys);
    if (r & 0x10) decoder.idle(now, keys);
  }
  decoder.idle(now + 1000, keys);
  EXPECT_EQ(decoder.timeout_ms(now + 1000), -1);
  // An extended key never comes without its scan code.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0') {
      ASSERT_LT(i + 1, keys.size());
      ++i;
    }
  }
}

}  // namespace
}  // namespace console
