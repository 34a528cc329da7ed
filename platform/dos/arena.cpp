// The memory control block chain of conventional memory.
#include "platform/dos/arena.h"

#include <algorithm>

#include "platform/dos/hdr/little_endian.h"

namespace dos {

uint16_t Memory::word(uint16_t segment, uint16_t offset) const {
  return get16(at(segment, offset));
}

void Memory::set_word(uint16_t segment, uint16_t offset, uint16_t value) {
  put16(at(segment, offset), value);
}

namespace {

// A block's segment is one past its header, so adding the size lands on the header that follows:
// 0C01h + 93FFh = A000h for a block filling the arena. The sum is 32 bits wide, so a damaged size
// cannot wrap round and pass the check against kEnd.
uint32_t next_header(const Block& b) { return uint32_t{b.segment} + b.size; }

// A chain is sound when its walk ends on a last block that closes exactly
// at the end of conventional memory.
bool sound(const std::vector<Block>& chain) {
  return !chain.empty() && chain.back().last &&
         next_header(chain.back()) == Arena::kEnd;
}

}  // namespace

Arena::Arena() {
  write(kFirstHeader, Block{kFirstHeader + 1, kEnd - kFirstHeader - 1, 0,
                            /*last=*/true});
}

Block Arena::read(uint16_t header) const {
  return Block{static_cast<uint16_t>(header + 1),
               memory_.word(header, mcb::kSize),
               memory_.word(header, mcb::kOwner),
               *memory_.at(header, mcb::kType) == mcb::kLast};
}

void Arena::write(uint16_t header, const Block& block) {
  *memory_.at(header, mcb::kType) = block.last ? mcb::kLast : mcb::kMiddle;
  memory_.set_word(header, mcb::kOwner, block.owner);
  memory_.set_word(header, mcb::kSize, block.size);
}

// The walk stops at a header with a wrong type byte or a block that runs
// past the end of conventional memory.
std::vector<Block> Arena::blocks() const {
  std::vector<Block> chain;
  uint32_t header = kFirstHeader;
  while (header < kEnd) {
    const uint8_t type = *memory_.at(static_cast<uint16_t>(header));
    if (type != mcb::kMiddle && type != mcb::kLast) break;
    const Block b = read(static_cast<uint16_t>(header));
    if (next_header(b) > kEnd) break;
    chain.push_back(b);
    if (b.last) break;
    // The next header is at least one paragraph further on, even after a block of size 0, so the
    // walk cannot loop.
    header = next_header(b);
  }
  return chain;
}

// A match counts even when the chain is broken further on; soundness only picks the error when
// nothing matched.
Result<uint16_t> Arena::find(uint16_t segment) const {
  const std::vector<Block> chain = blocks();
  for (const Block& b : chain) {
    if (b.segment == segment) return Result<uint16_t>{b.segment};
  }
  return Result<uint16_t>::fail(sound(chain) ? Error::InvalidBlock
                                             : Error::ArenaTrashed);
}

uint16_t Arena::largest_free() const {
  uint16_t largest = 0;
  for (const Block& b : blocks()) {
    if (b.owner == 0) largest = std::max(largest, b.size);
  }
  return largest;
}

// The new header comes out of the surplus. Cutting 93FFh paragraphs at 0C01h down to 100h puts a
// header at 0D01h with 92FEh paragraphs behind it; a surplus of 1 leaves a free block of size 0.
// The owner of the block that is cut stays as it was.
void Arena::split(uint16_t header, uint16_t paragraphs) {
  Block b = read(header);
  if (b.size <= paragraphs) return;
  const auto rest_header = static_cast<uint16_t>(b.segment + paragraphs);
  // The rest is written while b.last still holds the old value, since it takes over the end of the
  // chain if this block had it.
  write(rest_header,
        Block{static_cast<uint16_t>(rest_header + 1),
              static_cast<uint16_t>(b.size - paragraphs - 1), 0, b.last});
  b.size = paragraphs;
  b.last = false;
  write(header, b);
}

void Arena::merge_free() {
  const std::vector<Block> chain = blocks();
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].owner != 0) continue;
    Block joined = chain[i];
    while (i + 1 < chain.size() && chain[i + 1].owner == 0) {
      ++i;
      // The header swallowed becomes usable space: free blocks of 10h and 20h join to 31h.
      joined.size = static_cast<uint16_t>(joined.size + chain[i].size + 1);
      joined.last = chain[i].last;
    }
    write(static_cast<uint16_t>(joined.segment - 1), joined);
  }
}

// 640 KB is fewer than 65,536 paragraphs, so the sum fits a block's size.
Block Arena::with_free_behind(uint16_t header) const {
  // Works on a copy and writes nothing, so resize can refuse a request without having changed the
  // chain.
  Block grown = read(header);
  while (!grown.last) {
    const Block next = read(static_cast<uint16_t>(next_header(grown)));
    if (next.owner != 0) break;
    grown.size = static_cast<uint16_t>(grown.size + next.size + 1);
    grown.last = next.last;
  }
  return grown;
}

Allocation Arena::allocate(uint16_t paragraphs, uint16_t owner) {
  // Joining first lets a request fit that no single fragment could hold, and makes largest the
  // true maximum on failure.
  merge_free();
  const std::vector<Block> chain = blocks();
  if (!sound(chain)) return Allocation{0, 0, Error::ArenaTrashed};
  uint16_t largest = 0;
  for (const Block& b : chain) {
    if (b.owner != 0) continue;
    if (b.size >= paragraphs) {
      const auto header = static_cast<uint16_t>(b.segment - 1);
      split(header, paragraphs);
      // Read again, because split may have changed the size and the last flag in the header.
      Block taken = read(header);
      taken.owner = owner;
      write(header, taken);
      return Allocation{b.segment, 0, Error::None};
    }
    largest = std::max(largest, b.size);
  }
  return Allocation{0, largest, Error::InsufficientMemory};
}

Status Arena::free(uint16_t segment) {
  const auto found = find(segment);
  if (!found) return Status{found.error};
  const auto header = static_cast<uint16_t>(segment - 1);
  Block b = read(header);
  b.owner = 0;
  write(header, b);
  merge_free();
  return Status{};
}

Allocation Arena::resize(uint16_t segment, uint16_t paragraphs) {
  const auto found = find(segment);
  if (!found) return Allocation{0, 0, found.error};
  const auto header = static_cast<uint16_t>(segment - 1);
  if (paragraphs > read(header).size) {
    Block grown = with_free_behind(header);
    if (paragraphs > grown.size) {
      return Allocation{0, grown.size, Error::InsufficientMemory};
    }
    // Takes in all the free blocks directly behind, then the split gives back the excess: 10h with
    // 20h free behind it grows to 31h, and a request for 18h leaves 18h free. The owner is kept,
    // since grown began as a copy of this block.
    write(header, grown);
  }
  split(header, paragraphs);
  merge_free();
  return Allocation{segment, 0, Error::None};
}

Status Arena::set_owner(uint16_t segment, uint16_t owner) {
  const auto found = find(segment);
  if (!found) return Status{found.error};
  const auto header = static_cast<uint16_t>(segment - 1);
  Block b = read(header);
  b.owner = owner;
  write(header, b);
  return Status{};
}

}  // namespace dos
