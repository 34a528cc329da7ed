// The VHD disk image: the footer every VHD ends with (a dynamic one also
// starts with a copy of it) and the header of a dynamic VHD. Offsets are
// from the start of each structure; numbers are big-endian.
#pragma once

#include <cstdint>

namespace dos {

namespace vhd {
// The footer: 512 bytes, the last of the file.
inline constexpr uint32_t kFooterBytes = 512;
inline constexpr uint32_t kCookie = 0;        // 8 bytes: "conectix"
inline constexpr uint32_t kDataOffset = 16;   // 64 bits: the dynamic header
inline constexpr uint32_t kCurrentSize = 48;  // 64 bits: the disk's bytes
inline constexpr uint32_t kDiskType = 60;     // 32 bits: 2, 3 or 4
inline constexpr uint32_t kChecksum = 64;     // 32 bits: of the footer
inline constexpr char kFooterCookie[] = "conectix";
inline constexpr uint32_t kCookieBytes = 8;
inline constexpr uint32_t kFixedDisk = 2;
inline constexpr uint32_t kDynamicDisk = 3;
inline constexpr uint32_t kDifferencingDisk = 4;

// The dynamic header: 1024 bytes where the footer's data offset points.
inline constexpr uint32_t kHeaderBytes = 1024;
inline constexpr uint32_t kTableOffset = 16;  // 64 bits: the allocation table
inline constexpr uint32_t kMaxEntries = 28;   // 32 bits: blocks it can hold
inline constexpr uint32_t kBlockSize = 32;    // 32 bits: bytes of data a block
inline constexpr uint32_t kHeaderChecksum = 36;  // 32 bits: of the header
inline constexpr char kHeaderCookie[] = "cxsparse";

// The block allocation table: a 32-bit sector number a block, this for
// a block not yet allocated. Each block is a sector bitmap, whole sectors
// of one bit a sector, then its data.
inline constexpr uint32_t kUnallocated = 0xFFFF'FFFF;
inline constexpr uint32_t kSectorBytes = 512;
}  // namespace vhd

}  // namespace dos
