// The boot sector of a FAT volume: the BIOS parameter block, the extended
// blocks of FAT12/16 and of FAT32, and the signature. Offsets are from the
// start of the sector; numbers on the disk are little-endian.
#pragma once

#include <cstdint>

namespace dos {

// Boot sector: BIOS parameter block, common to every FAT type.
namespace boot {
inline constexpr uint32_t kJump = 0;     // 3 bytes: jump to the boot code
inline constexpr uint32_t kOemName = 3;  // 8 bytes: formatting system
inline constexpr uint32_t kBytesPerSector = 11;     // 16 bits: 512..4096
inline constexpr uint32_t kSectorsPerCluster = 13;  // 8 bits: a power of two
inline constexpr uint32_t kReservedSectors = 14;    // 16 bits: boot's own
inline constexpr uint32_t kFatCount = 16;           // 8 bits: copies of the FAT
inline constexpr uint32_t kRootEntries = 17;  // 16 bits: fixed root; 0 on FAT32
inline constexpr uint32_t kTotalSectors16 = 19;   // 16 bits: 0 when it needs 32
inline constexpr uint32_t kMedia = 21;            // 8 bits: media descriptor
inline constexpr uint32_t kSectorsPerFat16 = 22;  // 16 bits: 0 on FAT32
inline constexpr uint32_t kSectorsPerTrack = 24;  // 16 bits: BIOS geometry
inline constexpr uint32_t kHeads = 26;            // 16 bits: BIOS geometry
inline constexpr uint32_t kHiddenSectors = 28;    // 32 bits: sectors before it
inline constexpr uint32_t kTotalSectors32 = 32;   // 32 bits: when 16 is 0

// Extended block of FAT12 and FAT16.
inline constexpr uint32_t kDriveNumber = 36;  // 8 bits: 00h diskette, 80h disk
inline constexpr uint32_t kVolumeState = 37;  // 8 bits: bit 0 set while in use
inline constexpr uint32_t kBootSignature = 38;  // 8 bits: 29h, rest valid
inline constexpr uint32_t kVolumeId = 39;       // 32 bits: serial number
inline constexpr uint32_t kVolumeLabel = 43;    // 11 bytes: label, blank padded
inline constexpr uint32_t kFsType = 54;         // 8 bytes: "FAT12   " ...

// FAT32 fields after the common block, then its own extended block.
inline constexpr uint32_t kSectorsPerFat32 = 36;  // 32 bits
inline constexpr uint32_t kExtFlags = 40;         // 16 bits: mirroring flags
inline constexpr uint16_t kNotMirrored = 0x0080;  // in kExtFlags: one FAT used
inline constexpr uint16_t kActiveFatMask = 0x000F;  // in kExtFlags: that FAT
inline constexpr uint32_t kFsVersion = 42;          // 16 bits: 0
inline constexpr uint32_t kRootCluster = 44;      // 32 bits: first root cluster
inline constexpr uint32_t kFsInfoSector = 48;     // 16 bits: in reserved area
inline constexpr uint32_t kBackupBoot = 50;       // 16 bits: copy of the boot
inline constexpr uint32_t kDriveNumber32 = 64;    // 8 bits
inline constexpr uint32_t kVolumeState32 = 65;    // 8 bits: as kVolumeState
inline constexpr uint32_t kBootSignature32 = 66;  // 8 bits: 29h
inline constexpr uint32_t kVolumeId32 = 67;       // 32 bits
inline constexpr uint32_t kVolumeLabel32 = 71;    // 11 bytes
inline constexpr uint32_t kFsType32 = 82;         // 8 bytes: "FAT32   "

inline constexpr uint32_t kSignature = 510;  // 16 bits: 55h AAh
inline constexpr uint8_t kSignature0 = 0x55;
inline constexpr uint8_t kSignature1 = 0xAA;
inline constexpr uint8_t kExtendedSignature = 0x29;
inline constexpr uint8_t kStateInUse = 0x01;  // not closed properly
inline constexpr uint32_t kLabelSize = 11;
inline constexpr char kNoLabel[] = "NO NAME    ";  // the field without a label
inline constexpr uint32_t kFsTypeSize = 8;
}  // namespace boot

}  // namespace dos
