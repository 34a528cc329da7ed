// A fresh FAT file system for a volume of a given size: the layout a DOS
// FORMAT chooses (the standard one for each diskette size, FAT12, FAT16 or
// FAT32 by the cluster-size tables for other sizes), and the writing of its
// boot sector, FAT copies, root directory and, on FAT32, FSInfo and backup
// boot sector. The volume's size is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/error.h"

namespace dos::fat {

enum class FatType : uint8_t { Fat12, Fat16, Fat32 };

// The BIOS parameter block a format writes, and what follows from it.
struct FormatLayout {
  FatType type = FatType::Fat12;
  bool diskette = false;
  uint8_t media = 0xF8;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t fat_count = 2;
  uint16_t root_entries = 0;  // 0 on FAT32: the root is a cluster chain
  uint32_t total_sectors = 0;
  uint32_t fat_sectors = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;
  uint32_t hidden_sectors = 0;  // sectors before the volume on its disk

  uint32_t root_sectors() const;
  uint32_t first_data_sector() const;
  uint32_t clusters() const;  // data clusters, numbered from 2
};

inline constexpr uint32_t kSectorBytes = 512;
// The size of the image FORMAT creates when its file does not exist yet.
inline constexpr uint64_t kNewImageBytes = 1'474'560;

// The layout for a volume of this many bytes (whole sectors are used);
// nothing for a volume too small for any FAT (under 160K) or too large for
// FAT32's 32-bit sector count.
std::optional<FormatLayout> choose_layout(uint64_t volume_bytes,
                                          uint32_t hidden_sectors = 0);

// What makes one format's volume its own.
struct VolumeId {
  std::string label;  // at most 11 characters; empty for none
  uint32_t serial = 0;
  FileTime stamp;  // of the label entry
};

// The boot sector: parameter block, identity and the boot program that,
// started on a PC, says the disk is no system disk, waits for a key and
// restarts the machine.
void build_boot_sector(const FormatLayout& layout, const VolumeId& id,
                       uint8_t (&sector)[kSectorBytes]);

// Writes bytes at an offset from the start of the volume.
using VolumeWriter =
    std::function<Status(uint64_t offset, const uint8_t* bytes, size_t size)>;

// Writes the whole system area: reserved sectors, every FAT copy, the root
// directory (holding the label entry when there is a label). The first
// failed write ends it with that write's error.
Status write_file_system(const FormatLayout& layout, const VolumeId& id,
                         const VolumeWriter& write);

// A writer onto an open host file, the volume starting at base.
VolumeWriter host_file_writer(int descriptor, uint64_t base);

// Formats a whole image file with the layout its size asks for; a file that
// does not exist yet is created as a 1.44M diskette image first. BadFormat
// for a size no FAT can use, the host's refusal otherwise.
Status format_image_file(const std::string& path, const VolumeId& id);

}  // namespace dos::fat
