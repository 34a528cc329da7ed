// A memory control block, the paragraph in front of every block of the
// conventional-memory arena.
#pragma once

#include <cstdint>

namespace dos::mcb {

inline constexpr int kType = 0;   // 8 bits: 'M', or 'Z' for the last block
inline constexpr int kOwner = 1;  // 16 bits: owner's PSP segment, 0 free
inline constexpr int kSize = 3;   // 16 bits: paragraphs, header excluded
inline constexpr int kName = 8;   // 8 bytes: owner's name, unused here
inline constexpr uint8_t kMiddle = 'M';
inline constexpr uint8_t kLast = 'Z';

}  // namespace dos::mcb
