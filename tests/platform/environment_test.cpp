/*
 * Checks the memory a program finds when it is loaded: its environment block, its PSP with command
 * tail and file control blocks, and the two arena blocks that hold them. A test fills Settings and
 * hands them to Loaded, whose constructor does the loading into a fresh arena; the result is read
 * back from arena memory or asked of the Environment. Some tests build the contents from plain
 * settings, others take them from the inherited fields, as for a child program.
 */
#include "platform/dos/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/arena.h"
#include "platform/settings.h"

namespace dos {
namespace {

using namespace std::string_literals;

// The arena must stay declared before the environment, which is built in it by the constructor.
struct Loaded {
  Arena arena;
  Environment environment;
  explicit Loaded(const platform::Settings& s) : environment(arena, s) {}

  const uint8_t* psp(int offset = 0) const {
    return arena.memory().at(environment.psp(), static_cast<uint16_t>(offset));
  }
  std::string bytes(uint16_t segment, size_t n) const {
    return std::string(
        reinterpret_cast<const char*>(arena.memory().at(segment)), n);
  }
  // The byte at kTail is the length and the text starts one byte later; the carriage return behind
  // it is not counted.
  std::string tail_text() const {
    return std::string(reinterpret_cast<const char*>(psp(psp::kTail + 1)),
                       psp(psp::kTail)[0]);
  }
};

platform::Settings child_with_environment(std::string block) {
  platform::Settings s;
  s.inherited.environment = std::move(block);
  return s;
}

// Each entry ends in a zero and one more zero ends the block. The s suffix keeps these zeros in
// the expected string.
TEST(Environment, BuiltFromComspecAndPathAndFoundThroughThePsp) {
  platform::Settings s;
  s.comspec = "C:\\DOS\\COMMAND.COM";
  s.dos_path = "C:\\DOS;Z:\\";
  const Loaded loaded(s);
  const std::string expected =
      "COMSPEC=C:\\DOS\\COMMAND.COM\0PATH=C:\\DOS;Z:\\\0\0"s;
  EXPECT_EQ(loaded.environment.block(), expected);

  // A program finds its environment at PSP offset 2Ch, as find_env does.
  const uint16_t segment =
      loaded.arena.memory().word(loaded.environment.psp(), psp::kEnvironment);
  EXPECT_EQ(segment, loaded.environment.segment());
  EXPECT_EQ(loaded.bytes(segment, expected.size()), expected);
}

TEST(Environment, LoaderGivesTheProgramAllMemoryAndBothBlocksToIt) {
  const Loaded loaded(platform::Settings{});
  const auto chain = loaded.arena.blocks();
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].segment, loaded.environment.segment());
  EXPECT_EQ(chain[1].segment, loaded.environment.psp());
  EXPECT_EQ(chain[0].owner, loaded.environment.psp());
  EXPECT_EQ(chain[1].owner, loaded.environment.psp());
  EXPECT_TRUE(chain[1].last);
  EXPECT_EQ(loaded.arena.largest_free(), 0);
  // CD 20 is the instruction INT 20h, which ends a program and stands at the start of a PSP.
  EXPECT_EQ(loaded.psp()[0], 0xCD);
  EXPECT_EQ(loaded.psp()[1], 0x20);
}

TEST(Environment, KeepingImageAndStackLeavesRealisticFreeMemory) {
  Loaded loaded(platform::Settings{});
  const ProgramLayout layout = loaded.environment.layout();
  EXPECT_GT(layout.stack, layout.psp);
  ASSERT_TRUE(loaded.arena.resize(
      layout.psp, static_cast<uint16_t>(layout.stack - layout.psp + 96)));
  // Widened before multiplying, because the byte count does not fit in 16 bits: 560000 bytes are
  // already 35000 paragraphs.
  const uint32_t free_bytes = uint32_t{loaded.arena.largest_free()} * 16;
  EXPECT_GE(free_bytes, 560000u);
  EXPECT_LE(free_bytes, 600000u);
}

TEST(Environment, AChildReceivesItsParentsBlockByteForByte) {
  // A lower-case name, an empty value, letters beyond ASCII and a control character would each
  // show up if the block were parsed and rebuilt instead of copied.
  const std::string parent =
      "COMSPEC=Z:\\COMMAND.COM\0path=a;b\0X=\0\xE9t\xE9=\x01\0\0"s;
  const Loaded loaded(child_with_environment(parent));
  EXPECT_EQ(loaded.environment.block(), parent);
  EXPECT_EQ(loaded.bytes(loaded.environment.segment(), parent.size()), parent);
}

// What is added depends on what is there: "A=1" lacks its own zero and the final one, "A=1" with a
// zero lacks only the final one, and an empty string becomes a single zero.
TEST(Environment, AnInheritedBlockWithoutItsEndGetsOne) {
  struct {
    std::string given;
    std::string block;
  } cases[] = {
      {""s, "\0"s},
      {"A=1"s, "A=1\0\0"s},
      {"A=1\0"s, "A=1\0\0"s},
      {"\0"s, "\0"s},  // an empty environment, already ended
  };
  for (const auto& c : cases) {
    const Loaded loaded(child_with_environment(c.given));
    EXPECT_EQ(loaded.environment.block(), c.block)
        << "given " << c.given.size() << " bytes";
  }
}

TEST(Environment, AnOversizedBlockIsCutAtAWholeEntry) {
  // 5 + 995 + 1 = 1001 bytes. Of the 40 entries, 32 take 32032 bytes and the final zero makes
  // 32033; a 33rd would pass 32768.
  const std::string entry = "NAME=" + std::string(995, 'v') + '\0';
  std::string huge;
  for (int i = 0; i < 40; ++i) huge += entry;
  const Loaded loaded(child_with_environment(huge + '\0'));
  const std::string block = loaded.environment.block();
  EXPECT_LE(block.size(), Environment::kMaxBlock);
  // 32 whole entries of 1001 bytes and the empty entry fit in 32 KB.
  EXPECT_EQ(block.size(), 32 * entry.size() + 1);
  EXPECT_EQ(block.substr(block.size() - 2), "\0\0"s);
}

// Arguments that are not empty get a blank in front. The 200 characters are cut to 125, which
// makes 126 with the blank and leaves the last byte of the 128-byte area for the carriage return.
TEST(Environment, CommandTailFromTheArguments) {
  struct {
    std::string arguments;
    std::string tail;
  } cases[] = {
      {"", ""},
      {"A: B:", " A: B:"},
      {std::string(200, 'x'), " " + std::string(125, 'x')},
  };
  for (const auto& c : cases) {
    platform::Settings s;
    s.arguments = c.arguments;
    const Loaded loaded(s);
    EXPECT_EQ(loaded.tail_text(), c.tail);
    EXPECT_EQ(loaded.psp(psp::kTail + 1 + int(c.tail.size()))[0], 13)
        << "carriage return after the text";
  }
}

TEST(Environment, FileControlBlocksAreBlankOutsideAChild) {
  const Loaded loaded(platform::Settings{});
  for (const int fcb : {psp::kFcb1, psp::kFcb2}) {
    EXPECT_EQ(loaded.psp(fcb)[0], 0) << "default drive";
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(loaded.psp(fcb + 1)), 11),
        std::string(11, ' '));
  }
}

TEST(Environment, AChildsTailAndFileControlBlocksAreWhatItsParentSent) {
  platform::Settings s;
  std::string tail(128, '\0');
  const std::string text = " A: B:";
  tail[0] = static_cast<char>(text.size());
  tail.replace(1, text.size(), text);
  tail[1 + text.size()] = '\r';
  // Lies beyond the counted text, so only a comparison of the whole 128 bytes, as below, notices
  // when it is lost.
  tail[1 + text.size() + 1] = '\r';  // what run_program leaves behind
  // Two blocks of 16 bytes side by side, each with its drive number first: 1 for A: and 2 for B:,
  // as in the tail.
  std::string fcbs(32, ' ');
  fcbs[0] = 1;
  fcbs[16] = 2;
  s.inherited.tail = tail;
  s.inherited.fcbs = fcbs;
  // Set to show that the inherited tail wins over the arguments.
  s.arguments = "ignored in a child";
  const Loaded loaded(s);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(loaded.psp(psp::kTail)), 128),
      tail);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(loaded.psp(psp::kFcb1)), 32),
      fcbs);
}

// The length byte is lowered to kTailMax and a carriage return is put right behind the text that
// remains, over the inherited byte.
TEST(Environment, AnInheritedTailLengthBeyondTheAreaIsCut) {
  platform::Settings s;
  s.inherited.tail = std::string(128, '\xC8');  // length byte 200
  const Loaded loaded(s);
  EXPECT_EQ(loaded.psp(psp::kTail)[0], psp::kTailMax);
  EXPECT_EQ(loaded.psp(psp::kTail + 1 + psp::kTailMax)[0], 13);
}

}  // namespace
}  // namespace dos
