// The header in front of every DOS device driver: the chain to the next
// driver, its attributes, its two entry points and its name.
#pragma once

namespace dos::device_header {

inline constexpr int kNext = 0x00;        // far pointer, FFFF:FFFF: the last
inline constexpr int kAttributes = 0x04;  // 16 bits
inline constexpr int kStrategy = 0x06;    // 16 bits: strategy entry offset
inline constexpr int kInterrupt = 0x08;   // 16 bits: interrupt entry offset
inline constexpr int kName = 0x0A;        // 8 bytes, blank-padded
inline constexpr int kSize = 0x12;

}  // namespace dos::device_header
