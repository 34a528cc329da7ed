// The long-name entry other systems write before a short directory
// entry. Offsets are from the start of the 32-byte entry.
#pragma once

#include <cstdint>

namespace dos {

// Long-name entry: 13 UCS-2 characters of a long name in three pieces,
// stored in reverse order before the short entry it belongs to.
namespace lfn {
inline constexpr uint32_t kOrder = 0;  // 8 bits: piece number, 40h on last
inline constexpr uint32_t kName1 = 1;  // 10 bytes: characters 1-5
inline constexpr uint32_t kAttributes = 11;  // 8 bits: 0Fh
inline constexpr uint32_t kType = 12;        // 8 bits: 0
inline constexpr uint32_t kChecksum = 13;    // 8 bits: of the short name
inline constexpr uint32_t kName2 = 14;       // 12 bytes: characters 6-11
inline constexpr uint32_t kCluster = 26;     // 16 bits: always 0
inline constexpr uint32_t kName3 = 28;       // 32 bits: characters 12-13
inline constexpr uint8_t kLastPiece = 0x40;
inline constexpr uint8_t kOrderMask = 0x1F;
inline constexpr uint32_t kCharsPerEntry = 13;
// Its attribute byte: all four low bits set, which no file has.
inline constexpr uint8_t kAttributeValue = 0x0F;
inline constexpr uint8_t kAttributeMask = 0x3F;
}  // namespace lfn

}  // namespace dos
