// The FSInfo sector of FAT32, in the reserved area: the free count.
// Offsets are from the start of the sector.
#pragma once

#include <cstdint>

namespace dos {

// FAT32 FSInfo sector: the free-cluster count and where to look next.
namespace fsinfo {
inline constexpr uint32_t kLeadSignature = 0;      // 32 bits: 41615252h
inline constexpr uint32_t kStructSignature = 484;  // 32 bits: 61417272h
inline constexpr uint32_t kFreeCount = 488;        // 32 bits: FFFFFFFFh unknown
inline constexpr uint32_t kNextFree = 492;         // 32 bits: a hint
inline constexpr uint32_t kTrailSignature = 508;   // 32 bits: AA550000h
inline constexpr uint32_t kLeadValue = 0x41615252;
inline constexpr uint32_t kStructValue = 0x61417272;
inline constexpr uint32_t kTrailValue = 0xAA550000;
inline constexpr uint32_t kUnknown = 0xFFFFFFFF;
}  // namespace fsinfo

}  // namespace dos
