/*
 * Reads and rewrites the environment block in emulated DOS memory: NUL-ended entries, an empty
 * entry, then a count and the program's name. Nothing is cached, so each lookup parses the block
 * again from the segment DOS reports. A change parses the block into strings, edits them, and
 * writes the whole image back, first moving to a larger block if the image no longer fits.
 * Pointers into the block go stale on such a move and must be fetched again.
 */
#include "tools/command/environment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/mcb.h"
#include "platform/dos/hdr/psp.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"

namespace command {
namespace {

// The largest block DOS gives an environment, and the least a grown one
// gets, so that a few more SETs find room.
constexpr size_t kMaxBytes = 32768;
constexpr size_t kGrownBytes = 1024;

// Holds copies, so it stays valid while the block it came from is overwritten or freed.
struct Block {
  std::vector<std::string> entries;
  std::string rest;  // what follows the empty entry, kept as it is
};

Block read_block(const uint8_t* bytes, size_t size) {
  Block block;
  size_t at = 0;
  while (at < size && bytes[at] != 0) {
    const auto* start = reinterpret_cast<const char*>(bytes + at);
    // The length is bounded by the bytes left, so an entry without its NUL ends at the block's
    // edge; the next step then goes past size and ends the loop.
    const size_t length = strnlen(start, size - at);
    block.entries.emplace_back(start, length);
    at += length + 1;
  }
  // The rest is the count and the program's name DOS adds; a short one
  // is passed on as it is.
  if (at + 1 < size)
    block.rest.assign(reinterpret_cast<const char*>(bytes + at + 1),
                      std::min<size_t>(size - at - 1, 2 + 128));
  return block;
}

std::string bytes_of(const Block& block) {
  std::string out;
  for (const std::string& entry : block.entries) {
    out += entry;
    out.push_back('\0');
  }
  out.push_back('\0');
  // The program's name after the count ends at its own NUL.
  const size_t name_end = block.rest.find('\0', 2);
  if (block.rest.size() >= 2 && name_end != std::string::npos)
    out += block.rest.substr(0, name_end + 1);
  return out;
}

// The '=' must come right after the name, so PATH does not match "PATHS=X". The size test comes
// first to keep that index inside the entry.
bool names(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         dos::same_ignoring_case(std::string_view(entry).substr(0, name.size()),
                                 name);
}

uint16_t paragraphs_for(size_t bytes) {
  // Rounds up to 16-byte paragraphs: 1024 bytes give 64, 1025 give 65.
  return static_cast<uint16_t>((bytes + 15) / 16);
}

}  // namespace

size_t DosEnvironment::capacity() const {
  dos::Dos& dos = rt_.machine.dos();
  const uint16_t segment = dos.environment_segment();
  // The memory control block sits in the paragraph just before the segment and holds the size in
  // paragraphs, low byte first: 0x40, 0x00 means 64, or 1024 bytes.
  const uint8_t* header = dos.memory_at(static_cast<uint16_t>(segment - 1));
  if (segment == 0 || header == nullptr) return 0;
  const size_t paragraphs =
      header[dos::mcb::kSize] | size_t{header[dos::mcb::kSize + 1]} << 8;
  return std::min(paragraphs * 16, kMaxBytes);
}

std::vector<std::string> DosEnvironment::entries() const {
  const uint8_t* bytes =
      rt_.machine.dos().memory_at(rt_.machine.dos().environment_segment());
  if (bytes == nullptr) return {};
  return read_block(bytes, capacity()).entries;
}

std::optional<std::string> DosEnvironment::get(std::string_view name) const {
  for (const std::string& entry : entries())
    if (names(entry, name)) return entry.substr(name.size() + 1);
  return std::nullopt;
}

bool DosEnvironment::set(std::string_view name, std::string_view value) {
  dos::Dos& dos = rt_.machine.dos();
  const uint8_t* bytes = dos.memory_at(dos.environment_segment());
  if (bytes == nullptr) return false;
  Block block = read_block(bytes, capacity());
  // Duplicates of the name go too, and the new entry is added last, so setting a variable again
  // moves it to the end.
  std::erase_if(block.entries,
                [&](const std::string& entry) { return names(entry, name); });
  if (!value.empty())
    block.entries.push_back(dos::ascii_upper(name) + "=" + std::string(value));
  const std::string out = bytes_of(block);
  // The full image is built before memory is touched, so a failed grow leaves the old block
  // intact.
  if (out.size() > capacity() && !grow(out.size())) return false;
  // The segment is asked for again, since grow may have moved the block.
  std::memcpy(dos.memory_at(dos.environment_segment()), out.data(), out.size());
  return true;
}

bool DosEnvironment::grow(size_t bytes) {
  if (bytes > kMaxBytes) return false;
  dos::Dos& dos = rt_.machine.dos();
  const uint16_t old = dos.environment_segment();
  // A need of 300 bytes gets 1024, one of 1500 gets 1500, which the allocation rounds up to 94
  // paragraphs.
  const size_t size = std::min(std::max(bytes, kGrownBytes), kMaxBytes);
  const dos::Allocation block = dos.allocate(paragraphs_for(size));
  if (!block) return false;
  // capacity() must still describe the old block here, so the copy comes before the PSP is
  // changed.
  std::memcpy(dos.memory_at(block.segment), dos.memory_at(old), capacity());
  uint8_t* psp = dos.memory_at(dos.program_layout().psp);
  psp[dos::psp::kEnvironment] = static_cast<uint8_t>(block.segment & 0xFF);
  psp[dos::psp::kEnvironment + 1] = static_cast<uint8_t>(block.segment >> 8);
  // Freed only once the entries are copied and the PSP points to the new block.
  static_cast<void>(dos.free(old));
  rt_.process.environment_moved();
  return true;
}

}  // namespace command
