// The file control block: the old way of naming a file, which a parent
// still hands its child in the PSP, parsed from the first two arguments.
#pragma once

#include <cstdint>

namespace dos::fcb {

inline constexpr int kDrive = 0;  // 8 bits: 0 default, 1 = A:
inline constexpr int kName = 1;   // 8 bytes, blank-padded
inline constexpr int kNameLength = 8;
inline constexpr int kExtension = 9;  // 3 bytes, blank-padded
inline constexpr int kExtensionLength = 3;
inline constexpr int kBlock = 12;     // 16 bits: current block number
inline constexpr int kHandedOn = 16;  // drive to block: what the PSP gets
inline constexpr int kSize = 37;      // the unopened block a caller fills

}  // namespace dos::fcb
