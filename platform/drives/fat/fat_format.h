// A fresh FAT file system for a volume of a given size: the layout a DOS
// FORMAT chooses (the standard one for each diskette size, FAT12, FAT16 or
// FAT32 by the cluster-size tables for other sizes), and the writing of its
// boot sector, FAT copies, root directory and, on FAT32, FSInfo and backup
// boot sector. The volume's size is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/fat/fat_bpb.h"
#include "platform/drives/fat/fat_image.h"

namespace dos::fat {

inline constexpr uint32_t kSectorBytes = 512;
// The size of the image FORMAT creates when its file does not exist yet.
inline constexpr uint64_t kNewImageBytes = 1'474'560;

// The layout for a volume of this many bytes (whole sectors are used),
// with the fields a boot sector derives from it filled in; nothing for a
// volume too small for any FAT (under 160K) or too large for FAT32's
// 32-bit sector count. A volume that is a partition keeps the FAT type
// its partition type names where its size allows one of that type.
std::optional<Bpb> choose_layout(uint64_t volume_bytes,
                                 uint32_t hidden_sectors = 0,
                                 std::optional<FatType> kind = std::nullopt);

// What makes one format's volume its own.
struct VolumeId {
  std::string label;  // at most 11 characters; empty for none
  uint32_t serial = 0;
  FileTime stamp;  // of the label entry
};

// The boot sector: parameter block, identity and the boot program that,
// started on a PC, says the disk is no system disk, waits for a key and
// restarts the machine.
void build_boot_sector(const Bpb& layout, const VolumeId& id,
                       uint8_t (&sector)[kSectorBytes]);

// Writes the whole system area of the volume that starts at offset on the
// image: reserved sectors (emptied first, the old boot sector with them),
// every FAT copy, the root directory (holding the label entry when there
// is a label), the boot sector last. The first failed write ends it with
// that write's error.
Status write_file_system(const Bpb& layout, const VolumeId& id, Image& image,
                         uint64_t offset);

// Makes a blank 1.44M diskette image where no file is yet; the host's
// refusal as a DOS error otherwise (an existing file is left alone).
Status create_image_file(const std::string& path);

// Formats a whole image file with the layout its size asks for, creating
// it first when it does not exist. BadFormat for a size no FAT can use,
// the host's refusal otherwise.
Status format_image_file(const std::string& path, const VolumeId& id);

}  // namespace dos::fat
