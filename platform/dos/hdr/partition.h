// The partition table of a master boot record (sector 0 of a hard disk).
// Offsets are from the start of the sector and of each entry.
#pragma once

#include <cstdint>

namespace dos {

// Master boot record: four partition entries before the signature.
namespace mbr {
inline constexpr uint32_t kTable = 446;  // first partition entry
inline constexpr uint32_t kEntrySize = 16;
inline constexpr uint32_t kEntries = 4;
inline constexpr uint32_t kStatus = 0;        // 8 bits: 80h bootable
inline constexpr uint32_t kFirstChs = 1;      // 3 bytes
inline constexpr uint32_t kType = 4;          // 8 bits: system indicator
inline constexpr uint32_t kLastChs = 5;       // 3 bytes
inline constexpr uint32_t kFirstLba = 8;      // 32 bits: first sector
inline constexpr uint32_t kSectorCount = 12;  // 32 bits
}  // namespace mbr

}  // namespace dos
