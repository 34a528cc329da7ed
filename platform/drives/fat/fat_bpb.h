// The boot sector of a FAT volume: its BIOS parameter block read and
// checked, the standard diskette layouts, and finding the volume on a disk
// (a bare file system, a diskette of DOS 1 that has no BPB, or a FAT
// partition of an MBR disk), always inside its partition.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/dos/hdr/error.h"
#include "platform/drives/fat/fat_image.h"

namespace dos::fat {

enum class FatType : uint8_t { Fat12 = 12, Fat16 = 16, Fat32 = 32 };

// Cluster numbers below this are not data clusters (0 free, 1 reserved).
inline constexpr uint32_t kFirstCluster = 2;
inline constexpr uint32_t kFreeCluster = 0;

// The BIOS parameter block of a boot sector and the layout it implies.
// Sector numbers are counted from the volume's boot sector.
struct Bpb {
  uint16_t bytes_per_sector = 0;
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved_sectors = 0;
  uint8_t fat_count = 0;
  uint16_t root_entries = 0;  // the fixed root of FAT12/16
  uint32_t total_sectors = 0;
  uint8_t media = 0;
  uint32_t sectors_per_fat = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;
  uint32_t hidden_sectors = 0;
  uint32_t root_cluster = 0;   // FAT32: first cluster of the root
  uint16_t fsinfo_sector = 0;  // FAT32: 0 when there is none
  uint16_t backup_boot = 0;    // FAT32: copy of the boot sector, 0 for none
  // FAT32 may keep one FAT in use and the others as they stand: then only
  // the active copy is read and written.
  bool mirrored = true;
  uint8_t active_fat = 0;
  bool extended = false;  // serial and label fields are present
  uint32_t serial = 0;
  std::array<char, 11> label{};  // the boot sector's copy, blank padded

  FatType type = FatType::Fat12;
  uint32_t root_sector = 0;   // FAT12/16: first sector of the fixed root
  uint32_t root_sectors = 0;  // FAT12/16: its length
  uint32_t data_sector = 0;   // sector of cluster 2
  uint32_t clusters = 0;      // data clusters, numbered 2 .. clusters + 1

  uint32_t cluster_bytes() const {
    return uint32_t{bytes_per_sector} * sectors_per_cluster;
  }
  uint32_t last_cluster() const { return clusters + 1; }
  // The first sector of a FAT copy.
  uint32_t fat_sector(uint8_t copy) const {
    return reserved_sectors + uint32_t{copy} * sectors_per_fat;
  }
  // Where the extended fields lie for this FAT type.
  uint32_t label_offset() const;
  uint32_t serial_offset() const;
  bool operator==(const Bpb&) const = default;
};

// Reads a boot sector's BPB; empty when it is no usable BPB (sizes zero or
// out of proportion, a FAT too small for its clusters, FAT32 fields on a
// FAT12/16 volume or the other way round). volume_bytes is what the image
// holds from this boot sector on: the FATs must lie within it.
std::optional<Bpb> parse_bpb(std::span<const uint8_t> sector,
                             uint64_t volume_bytes);

// A standard diskette layout: what FORMAT writes and what is recognised.
struct DisketteFormat {
  uint32_t kilobytes;
  uint16_t total_sectors;
  uint8_t media;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint16_t sectors_per_fat;
  uint16_t sectors_per_track;
  uint8_t heads;
};
std::span<const DisketteFormat> diskette_formats();
// The standard diskette a BPB describes, if it is one.
const DisketteFormat* diskette_format_of(const Bpb& bpb);
// The BPB of a standard diskette, as its boot sector would give it.
Bpb diskette_bpb(const DisketteFormat& format);

// Why a disk holds no volume that can be used, or no place for a format.
enum class DiskTrouble : uint8_t {
  None,
  NotDos,            // no BPB, no DOS 1 diskette, no FAT partition
  Unreadable,        // its first sectors cannot be read
  Gpt,               // a GPT disk: its partitions are not in an MBR
  NoPartitionTable,  // a partition was asked for on a disk without one
  NoSuchPartition,
  NotFatPartition,  // the partition asked for has no FAT type (a format)
  PartitionPastDisk,
  PartitionOutsideExtended,
  PartitionOverlaps,
  VolumeTooLarge,  // the boot sector claims more than its partition holds
};

struct VolumeSpan {
  uint64_t offset = 0;
  uint64_t bytes = 0;
  uint8_t partition_type = 0;  // the MBR's type of it; 0 for a bare volume
};

// Where a volume was looked for, and what was found there.
struct VolumeSearch {
  DiskTrouble trouble = DiskTrouble::None;
  Error error = Error::None;  // what DOS is told when there is trouble
  uint32_t partition = 0;     // the partition looked in; 0 for none
  VolumeSpan span;            // where the volume lies, or would lie
  std::optional<Bpb> bpb;     // the volume (a search for one to mount)
};

// Finds the volume on a disk. Partition 0 asks for the default: a boot
// sector with a BPB at the start, a DOS 1 diskette (an image of its size
// whose FAT starts with its media byte), else the first FAT partition of
// the disk's table. Another number asks for that partition. A volume
// whose boot sector claims more than its partition holds is refused.
VolumeSearch find_volume(Image& disk, uint32_t partition);
// The same for partition 0, as a result; offset receives the start.
Result<Bpb> find_volume(Image& image, uint64_t& offset);

// Where a format puts the volume: the partition asked for (it must be of
// a FAT type), or by default the whole disk when it starts with a BPB or
// holds no partition table, else its first FAT partition. A disk whose
// partitions are none of them DOS's is never formatted whole.
VolumeSearch format_span(Image& disk, uint32_t partition);
// The FAT type a partition type names: 01h FAT12, 04h/06h/0Eh FAT16,
// 0Bh/0Ch FAT32; nothing for any other, which is no FAT partition.
std::optional<FatType> partition_fat_type(uint8_t partition_type);

}  // namespace dos::fat
