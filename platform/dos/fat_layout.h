// The on-disk layouts of a FAT volume: the boot sector with its BIOS
// parameter block, the directory entry, the long-name entry, the FAT32
// FSInfo sector and the MBR partition entry. Each field is an offset (and
// a width in bytes, when more than one) from the start of its structure;
// every number on the disk is little-endian.
#pragma once

#include <cstdint>

namespace dos::fat {

// Boot sector: BIOS parameter block, common to every FAT type.
namespace boot {
inline constexpr uint32_t kJump = 0;                // 3: jump to the boot code
inline constexpr uint32_t kOemName = 3;             // 8: formatting system
inline constexpr uint32_t kBytesPerSector = 11;     // 2: 512..4096
inline constexpr uint32_t kSectorsPerCluster = 13;  // 1: a power of two
inline constexpr uint32_t kReservedSectors = 14;    // 2: boot sector onwards
inline constexpr uint32_t kFatCount = 16;           // 1: copies of the FAT
inline constexpr uint32_t kRootEntries = 17;        // 2: fixed root; 0 on FAT32
inline constexpr uint32_t kTotalSectors16 = 19;     // 2: 0 when it needs 32
inline constexpr uint32_t kMedia = 21;              // 1: media descriptor
inline constexpr uint32_t kSectorsPerFat16 = 22;    // 2: 0 on FAT32
inline constexpr uint32_t kSectorsPerTrack = 24;    // 2: BIOS geometry
inline constexpr uint32_t kHeads = 26;              // 2: BIOS geometry
inline constexpr uint32_t kHiddenSectors = 28;      // 4: sectors before it
inline constexpr uint32_t kTotalSectors32 = 32;     // 4: when 16 is 0

// Extended block of FAT12 and FAT16.
inline constexpr uint32_t kDriveNumber = 36;    // 1: 00h diskette, 80h disk
inline constexpr uint32_t kBootSignature = 38;  // 1: 29h when the rest holds
inline constexpr uint32_t kVolumeId = 39;       // 4: serial number
inline constexpr uint32_t kVolumeLabel = 43;    // 11: label, blank padded
inline constexpr uint32_t kFsType = 54;         // 8: "FAT12   " ...

// FAT32 fields after the common block, then its own extended block.
inline constexpr uint32_t kSectorsPerFat32 = 36;  // 4
inline constexpr uint32_t kExtFlags = 40;         // 2: mirroring flags
inline constexpr uint32_t kFsVersion = 42;        // 2: 0
inline constexpr uint32_t kRootCluster = 44;      // 4: first root cluster
inline constexpr uint32_t kFsInfoSector = 48;     // 2: in reserved area
inline constexpr uint32_t kBackupBoot = 50;       // 2: copy of the boot
inline constexpr uint32_t kDriveNumber32 = 64;    // 1
inline constexpr uint32_t kBootSignature32 = 66;  // 1: 29h
inline constexpr uint32_t kVolumeId32 = 67;       // 4
inline constexpr uint32_t kVolumeLabel32 = 71;    // 11
inline constexpr uint32_t kFsType32 = 82;         // 8: "FAT32   "

inline constexpr uint32_t kSignature = 510;  // 2: 55h AAh
inline constexpr uint8_t kSignature0 = 0x55;
inline constexpr uint8_t kSignature1 = 0xAA;
inline constexpr uint8_t kExtendedSignature = 0x29;
inline constexpr uint32_t kLabelSize = 11;
inline constexpr uint32_t kFsTypeSize = 8;
}  // namespace boot

// Directory entry: 32 bytes, the 8.3 name first.
namespace entry {
inline constexpr uint32_t kSize = 32;
inline constexpr uint32_t kName = 0;           // 11: name and extension
inline constexpr uint32_t kAttributes = 11;    // 1
inline constexpr uint32_t kCaseFlags = 12;     // 1: lower-case hints
inline constexpr uint32_t kCreateTenths = 13;  // 1
inline constexpr uint32_t kCreateTime = 14;    // 2
inline constexpr uint32_t kCreateDate = 16;    // 2
inline constexpr uint32_t kAccessDate = 18;    // 2
inline constexpr uint32_t kClusterHigh = 20;   // 2: FAT32 only
inline constexpr uint32_t kTime = 22;          // 2: last written
inline constexpr uint32_t kDate = 24;          // 2: last written
inline constexpr uint32_t kClusterLow = 26;    // 2: first cluster
inline constexpr uint32_t kFileSize = 28;      // 4: 0 for a folder

inline constexpr uint8_t kEnd = 0x00;      // first name byte: no more
inline constexpr uint8_t kDeleted = 0xE5;  // first name byte: free slot
inline constexpr uint8_t kE5Stand = 0x05;  // first name byte standing for E5h
}  // namespace entry

// Attribute bits of a directory entry.
namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kLongName = 0x0F;  // all four low bits: a long name
inline constexpr uint8_t kLongNameMask = 0x3F;
}  // namespace attr

// Long-name entry: 13 UCS-2 characters of a long name in three pieces,
// stored in reverse order before the short entry it belongs to.
namespace lfn {
inline constexpr uint32_t kOrder = 0;        // 1: piece number, 40h on last
inline constexpr uint32_t kName1 = 1;        // 10: characters 1-5
inline constexpr uint32_t kAttributes = 11;  // 1: 0Fh
inline constexpr uint32_t kType = 12;        // 1: 0
inline constexpr uint32_t kChecksum = 13;    // 1: of the short name
inline constexpr uint32_t kName2 = 14;       // 12: characters 6-11
inline constexpr uint32_t kCluster = 26;     // 2: always 0
inline constexpr uint32_t kName3 = 28;       // 4: characters 12-13
inline constexpr uint8_t kLastPiece = 0x40;
inline constexpr uint8_t kOrderMask = 0x1F;
inline constexpr uint32_t kCharsPerEntry = 13;
}  // namespace lfn

// FAT32 FSInfo sector: the free-cluster count and where to look next.
namespace fsinfo {
inline constexpr uint32_t kLeadSignature = 0;      // 4: 41615252h
inline constexpr uint32_t kStructSignature = 484;  // 4: 61417272h
inline constexpr uint32_t kFreeCount = 488;        // 4: FFFFFFFFh unknown
inline constexpr uint32_t kNextFree = 492;         // 4: a hint
inline constexpr uint32_t kTrailSignature = 508;   // 4: AA550000h
inline constexpr uint32_t kLeadValue = 0x41615252;
inline constexpr uint32_t kStructValue = 0x61417272;
inline constexpr uint32_t kTrailValue = 0xAA550000;
inline constexpr uint32_t kUnknown = 0xFFFFFFFF;
}  // namespace fsinfo

// Master boot record: four partition entries before the signature.
namespace mbr {
inline constexpr uint32_t kTable = 446;  // first partition entry
inline constexpr uint32_t kEntrySize = 16;
inline constexpr uint32_t kEntries = 4;
inline constexpr uint32_t kStatus = 0;        // 1: 80h bootable
inline constexpr uint32_t kFirstChs = 1;      // 3
inline constexpr uint32_t kType = 4;          // 1: system indicator
inline constexpr uint32_t kLastChs = 5;       // 3
inline constexpr uint32_t kFirstLba = 8;      // 4: first sector
inline constexpr uint32_t kSectorCount = 12;  // 4
}  // namespace mbr

// Reads and writes of the little-endian numbers of these layouts.
inline uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace dos::fat
