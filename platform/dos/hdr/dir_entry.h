// The 32-byte directory entry of a FAT volume (attribute bits are in
// search_record.h). Offsets are from the start of the entry.
#pragma once

#include <cstdint>

namespace dos {

// Directory entry: 32 bytes, the 8.3 name first.
namespace dir_entry {
inline constexpr uint32_t kSize = 32;
inline constexpr uint32_t kName = 0;           // 11 bytes: name and extension
inline constexpr uint32_t kAttributes = 11;    // 8 bits
inline constexpr uint32_t kCaseFlags = 12;     // 8 bits: lower-case hints
inline constexpr uint32_t kCreateTenths = 13;  // 8 bits
inline constexpr uint32_t kCreateTime = 14;    // 16 bits
inline constexpr uint32_t kCreateDate = 16;    // 16 bits
inline constexpr uint32_t kAccessDate = 18;    // 16 bits
inline constexpr uint32_t kClusterHigh = 20;   // 16 bits: FAT32 only
inline constexpr uint32_t kTime = 22;          // 16 bits: last written
inline constexpr uint32_t kDate = 24;          // 16 bits: last written
inline constexpr uint32_t kClusterLow = 26;    // 16 bits: first cluster
inline constexpr uint32_t kFileSize = 28;      // 32 bits: 0 for a folder

inline constexpr uint8_t kEnd = 0x00;      // first name byte: no more
inline constexpr uint8_t kDeleted = 0xE5;  // first name byte: free slot
inline constexpr uint8_t kE5Stand = 0x05;  // first name byte standing for E5h

// Case-flag bits other systems set to show a short name in lower case.
inline constexpr uint8_t kLowerBase = 0x08;       // the 8 characters
inline constexpr uint8_t kLowerExtension = 0x10;  // the 3 characters
}  // namespace dir_entry

}  // namespace dos
