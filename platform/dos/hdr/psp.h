// The program segment prefix: the 256 bytes in front of every program,
// with the fields this platform fills.
#pragma once

#include <cstdint>

#include "platform/dos/hdr/fcb.h"

namespace dos::psp {

inline constexpr int kExit = 0x00;         // 2 bytes: CD 20, int 20h
inline constexpr int kMemoryTop = 0x02;    // 16 bits: first segment beyond
inline constexpr int kEnvironment = 0x2C;  // 16 bits: environment segment
inline constexpr int kFcb1 = 0x5C;         // 16 bytes: first argument
inline constexpr int kFcb2 = 0x6C;         // 16 bytes: second argument
inline constexpr int kFcbBytes = fcb::kHandedOn;
inline constexpr int kTail = 0x80;  // 128 bytes: length, text, CR
inline constexpr int kTailBytes = 128;
inline constexpr int kTailMax = 126;  // characters before the CR
inline constexpr int kSize = 0x100;

}  // namespace dos::psp
