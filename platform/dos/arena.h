// The machine's memory and the conventional-memory arena in it: a chain
// of memory control blocks from just above the kernel up to segment A000h,
// allocated, freed and resized as DOS does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/mcb.h"

namespace dos {

// The first megabyte and the 64 KB above it that FFFF:FFFF reaches.
class Memory {
 public:
  static constexpr size_t kSize = 0x110000;

  // Zeroed by calloc, which takes fresh pages from the kernel: a page the
  // programs never touch costs them nothing at start-up.
  Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
    if (!bytes_) throw std::bad_alloc();
  }

  // The byte at segment:offset.
  uint8_t* at(uint16_t segment, uint16_t offset = 0) {
    return bytes_.get() + linear(segment, offset);
  }
  const uint8_t* at(uint16_t segment, uint16_t offset = 0) const {
    return bytes_.get() + linear(segment, offset);
  }
  // Little-endian words, as the machine stores them.
  uint16_t word(uint16_t segment, uint16_t offset) const;
  void set_word(uint16_t segment, uint16_t offset, uint16_t value);

 private:
  static size_t linear(uint16_t segment, uint16_t offset) {
    return size_t{segment} * 16 + offset;
  }
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
};

// One block of the chain as seen from outside.
struct Block {
  uint16_t segment = 0;  // first paragraph of the block, after its header
  uint16_t size = 0;     // paragraphs
  uint16_t owner = 0;    // 0 when free
  bool last = false;
};

class Arena {
 public:
  static constexpr uint16_t kFirstHeader = 0x0C00;  // above the kernel
  static constexpr uint16_t kEnd = 0xA000;          // 640 KB

  // One free block spanning all conventional memory.
  Arena();

  // First fit; error 8 with the largest free block when nothing fits.
  Allocation allocate(uint16_t paragraphs, uint16_t owner);
  // Error 9 when no block starts at segment, 7 when the chain is broken.
  Status free(uint16_t segment);
  // Shrinks in place, or grows into free blocks that follow; error 8 with
  // the largest size the block could have.
  Allocation resize(uint16_t segment, uint16_t paragraphs);
  // Hands a block to another owner (the loader giving a program its
  // environment).
  Status set_owner(uint16_t segment, uint16_t owner);

  // The largest free block, in paragraphs, and the chain as it stands.
  uint16_t largest_free() const;
  std::vector<Block> blocks() const;

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }

 private:
  Block read(uint16_t header) const;
  void write(uint16_t header, const Block& block);
  // The header of the block that starts at segment, or an error.
  Result<uint16_t> find(uint16_t segment) const;
  // Cuts the block at header down to paragraphs, freeing what is left.
  void split(uint16_t header, uint16_t paragraphs);
  // Joins every run of adjacent free blocks into one.
  void merge_free();
  // The block at header as it would be with the free blocks behind it.
  Block with_free_behind(uint16_t header) const;

  Memory memory_;
};

}  // namespace dos
