#include "platform/dos/arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace dos {
namespace {

constexpr uint16_t kOwner = 0x1234;
constexpr uint16_t kAll = Arena::kEnd - Arena::kFirstHeader - 1;

uint32_t total_free(const Arena& arena) {
  uint32_t sum = 0;
  for (const Block& b : arena.blocks()) {
    if (b.owner == 0) sum += b.size;
  }
  return sum;
}

// Every block must start right behind the one before and the last must
// close at the end of conventional memory.
void expect_sound_chain(const Arena& arena) {
  const auto chain = arena.blocks();
  ASSERT_FALSE(chain.empty());
  uint32_t expected = Arena::kFirstHeader + 1;
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].segment, expected) << "block " << i;
    EXPECT_EQ(chain[i].last, i + 1 == chain.size()) << "block " << i;
    expected = uint32_t{chain[i].segment} + chain[i].size + 1;
  }
  EXPECT_EQ(expected - 1, Arena::kEnd);
}

TEST(Arena, StartsAsOneFreeBlockUpTo640K) {
  const Arena arena;
  const auto chain = arena.blocks();
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].owner, 0);
  EXPECT_EQ(chain[0].size, kAll);
  EXPECT_EQ(arena.largest_free(), kAll);
  // The header is the one DOS would write.
  EXPECT_EQ(*arena.memory().at(Arena::kFirstHeader, mcb::kType), 'Z');
}

TEST(Arena, AllocatesFirstFitUntilFullThenReportsTheLargestBlock) {
  Arena arena;
  std::vector<uint16_t> segments;
  Allocation a;
  while ((a = arena.allocate(0x1000, kOwner))) segments.push_back(a.segment);
  EXPECT_EQ(a.error, Error::InsufficientMemory);
  // Each block costs its size plus one header paragraph.
  EXPECT_EQ(segments.size(), size_t{(kAll + 1) / 0x1001});
  EXPECT_EQ(a.largest, arena.largest_free());
  EXPECT_LT(a.largest, 0x1000);

  const Allocation rest = arena.allocate(a.largest, kOwner);
  ASSERT_TRUE(rest);
  const Allocation none = arena.allocate(1, kOwner);
  EXPECT_EQ(none.error, Error::InsufficientMemory);
  EXPECT_EQ(none.largest, 0);
  expect_sound_chain(arena);
  for (size_t i = 1; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i], segments[i - 1] + 0x1001);
  }
}

TEST(Arena, ImpossibleRequestReportsAllFreeMemory) {
  Arena arena;
  const Allocation a = arena.allocate(0xFFFF, kOwner);
  EXPECT_EQ(a.error, Error::InsufficientMemory);
  EXPECT_EQ(a.largest, kAll);
}

TEST(Arena, FreeingAMiddleBlockFragmentsAndNeighboursMerge) {
  Arena arena;
  const uint16_t a = arena.allocate(100, kOwner).segment;
  const uint16_t b = arena.allocate(200, kOwner).segment;
  const uint16_t c = arena.allocate(300, kOwner).segment;
  ASSERT_TRUE(arena.free(b));
  // The largest block is the tail; the hole is free memory it cannot join.
  EXPECT_EQ(total_free(arena), uint32_t{arena.largest_free()} + 200);
  EXPECT_LT(arena.largest_free(), total_free(arena));

  // A fitting request goes into the hole (first fit), a larger one past it.
  EXPECT_EQ(arena.allocate(150, kOwner).segment, b);
  EXPECT_EQ(arena.allocate(150, kOwner).segment, c + 301);
  ASSERT_TRUE(arena.free(a));
  ASSERT_TRUE(arena.free(b));
  // a, b and the rest of the hole behind b are one free block again.
  const auto chain = arena.blocks();
  EXPECT_EQ(chain[0].owner, 0);
  EXPECT_EQ(chain[0].size, 100 + 1 + 200);
  EXPECT_EQ(chain[1].segment, c);
  expect_sound_chain(arena);
}

TEST(Arena, FreeingEverythingGivesBackOneBlock) {
  Arena arena;
  std::vector<uint16_t> segments;
  for (const int size : {10, 20, 30, 40}) {
    segments.push_back(
        arena.allocate(static_cast<uint16_t>(size), kOwner).segment);
  }
  for (const size_t i : {2u, 0u, 3u, 1u}) ASSERT_TRUE(arena.free(segments[i]));
  ASSERT_EQ(arena.blocks().size(), 1u);
  EXPECT_EQ(arena.largest_free(), kAll);
}

TEST(Arena, ResizeShrinksInPlaceAndGrowsIntoFreeSpaceBehind) {
  Arena arena;
  const uint16_t a = arena.allocate(1000, kOwner).segment;
  const uint16_t b = arena.allocate(10, kOwner).segment;

  // Shrinking splits; the freed tail is an ordinary free block.
  ASSERT_TRUE(arena.resize(a, 400));
  EXPECT_EQ(arena.blocks()[0].size, 400);
  EXPECT_EQ(arena.blocks()[1].owner, 0);
  EXPECT_EQ(arena.blocks()[1].size, 1000 - 400 - 1);

  // Growing takes from the free block right behind, up to all of it.
  ASSERT_TRUE(arena.resize(a, 1000));
  EXPECT_EQ(arena.blocks()[0].size, 1000);
  EXPECT_EQ(arena.blocks()[1].segment, b);

  // b can grow to the end of memory, not beyond; the error tells how far.
  const uint16_t most = static_cast<uint16_t>(Arena::kEnd - b);
  const Allocation too_big = arena.resize(b, most + 1);
  EXPECT_EQ(too_big.error, Error::InsufficientMemory);
  EXPECT_EQ(too_big.largest, most);
  EXPECT_EQ(arena.blocks()[1].size, 10);  // unchanged by the refusal
  ASSERT_TRUE(arena.resize(b, most));
  EXPECT_TRUE(arena.blocks().back().last);
  EXPECT_EQ(arena.allocate(1, kOwner).error, Error::InsufficientMemory);
  expect_sound_chain(arena);
}

TEST(Arena, ResizeCannotGrowPastAnOwnedBlock) {
  Arena arena;
  const uint16_t a = arena.allocate(100, kOwner).segment;
  arena.allocate(100, kOwner);
  const Allocation grown = arena.resize(a, 101);
  EXPECT_EQ(grown.error, Error::InsufficientMemory);
  EXPECT_EQ(grown.largest, 100);
}

TEST(Arena, RejectsSegmentsThatStartNoBlock) {
  Arena arena;
  const uint16_t a = arena.allocate(100, kOwner).segment;
  struct {
    uint16_t segment;
    const char* what;
  } cases[] = {
      {static_cast<uint16_t>(a + 1), "inside a block"},
      {static_cast<uint16_t>(a - 1), "its header"},
      {0x0100, "below the arena"},
      {0xB800, "above it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(arena.free(c.segment).error, Error::InvalidBlock) << c.what;
    EXPECT_EQ(arena.resize(c.segment, 1).error, Error::InvalidBlock) << c.what;
  }
  EXPECT_TRUE(arena.free(a));
}

TEST(Arena, ABrokenChainIsReportedAsDestroyed) {
  Arena arena;
  const uint16_t a = arena.allocate(100, kOwner).segment;
  const uint16_t b = arena.allocate(100, kOwner).segment;
  *arena.memory().at(static_cast<uint16_t>(b - 1), mcb::kType) = 'X';
  EXPECT_EQ(arena.free(b).error, Error::ArenaTrashed);
  EXPECT_EQ(arena.allocate(10, kOwner).error, Error::ArenaTrashed);
  // A block before the damage is still found.
  EXPECT_TRUE(arena.resize(a, 50));
}

TEST(Memory, WordsAreLittleEndianAndReachFFFFFFFF) {
  Memory memory;
  memory.set_word(0x1234, 2, 0xBEEF);
  EXPECT_EQ(*memory.at(0x1234, 2), 0xEF);
  EXPECT_EQ(*memory.at(0x1000, 0x2342), 0xEF);  // same linear address
  EXPECT_EQ(memory.word(0x1234, 2), 0xBEEF);
  *memory.at(0xFFFF, 0xFFFF) = 1;  // the last byte exists
  EXPECT_EQ(memory.at(0xFFFF, 0xFFFF) - memory.at(0), 0x10FFEF);
}

}  // namespace
}  // namespace dos
