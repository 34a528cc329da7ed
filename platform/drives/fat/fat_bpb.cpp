// BPB parsing and volume finding.
#include "platform/drives/fat/fat_bpb.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/fat/fat_partition.h"

namespace dos::fat {
namespace {

// Cluster counts that decide the FAT type, as DOS decides it.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5 - 2;

constexpr uint32_t kSectorBytes = 512;
// The DOS 1 diskettes, which have no BPB, are the table's sizes up to this.
constexpr uint32_t kLargestBpbLess = 360;

constexpr DisketteFormat kDiskettes[] = {
    {160, 320, 0xFE, 1, 64, 1, 8, 1},
    {180, 360, 0xFC, 1, 64, 2, 9, 1},
    {320, 640, 0xFF, 2, 112, 1, 8, 2},
    {360, 720, 0xFD, 2, 112, 2, 9, 2},
    {720, 1440, 0xF9, 2, 112, 3, 9, 2},
    {1200, 2400, 0xF9, 1, 224, 7, 15, 2},
    {1440, 2880, 0xF0, 1, 224, 9, 18, 2},
    {2880, 5760, 0xF0, 2, 240, 9, 36, 2},
    // The distribution diskettes of 21 sectors a track, with 1024-byte
    // clusters and, the form a format makes, 2048-byte ones.
    {1680, 3360, 0xF0, 2, 16, 5, 21, 2},
    {1680, 3360, 0xF0, 4, 16, 3, 21, 2},
};

// The common fields, as they stand.
Bpb read_fields(const uint8_t* s) {
  Bpb b;
  b.bytes_per_sector = get16(s + boot::kBytesPerSector);
  b.sectors_per_cluster = s[boot::kSectorsPerCluster];
  b.reserved_sectors = get16(s + boot::kReservedSectors);
  b.fat_count = s[boot::kFatCount];
  b.root_entries = get16(s + boot::kRootEntries);
  const uint16_t total16 = get16(s + boot::kTotalSectors16);
  b.total_sectors = total16 != 0 ? total16 : get32(s + boot::kTotalSectors32);
  b.media = s[boot::kMedia];
  const uint16_t fat16 = get16(s + boot::kSectorsPerFat16);
  b.sectors_per_fat = fat16 != 0 ? fat16 : get32(s + boot::kSectorsPerFat32);
  b.sectors_per_track = get16(s + boot::kSectorsPerTrack);
  b.heads = get16(s + boot::kHeads);
  b.hidden_sectors = get32(s + boot::kHiddenSectors);
  return b;
}

bool sizes_sound(const Bpb& b) {
  const uint16_t bps = b.bytes_per_sector;
  return bps >= 512 && bps <= 4096 && std::has_single_bit(bps) &&
         b.sectors_per_cluster != 0 &&
         std::has_single_bit(b.sectors_per_cluster) &&
         b.reserved_sectors != 0 && b.fat_count != 0 && b.fat_count <= 4 &&
         b.total_sectors != 0 && b.sectors_per_fat != 0 &&
         (b.media >= 0xF8 || b.media == 0xF0);
}

// Works out the areas and the FAT type; false when they do not fit.
bool lay_out(Bpb& b) {
  const uint64_t bps = b.bytes_per_sector;
  b.root_sectors =
      static_cast<uint32_t>((uint64_t{b.root_entries} * 32 + bps - 1) / bps);
  const uint64_t data = uint64_t{b.reserved_sectors} +
                        uint64_t{b.fat_count} * b.sectors_per_fat +
                        b.root_sectors;
  if (data >= b.total_sectors) return false;
  b.data_sector = static_cast<uint32_t>(data);
  b.root_sector = static_cast<uint32_t>(
      b.reserved_sectors + uint64_t{b.fat_count} * b.sectors_per_fat);
  const uint64_t clusters = (b.total_sectors - data) / b.sectors_per_cluster;
  if (clusters == 0 || clusters > kMaxFat32Clusters) return false;
  b.clusters = static_cast<uint32_t>(clusters);
  b.type = clusters <= kMaxFat12Clusters   ? FatType::Fat12
           : clusters <= kMaxFat16Clusters ? FatType::Fat16
                                           : FatType::Fat32;
  // The FAT must hold an entry for every cluster.
  const uint64_t entries = clusters + kFirstCluster;
  const uint64_t need = b.type == FatType::Fat12   ? (entries * 3 + 1) / 2
                        : b.type == FatType::Fat16 ? entries * 2
                                                   : entries * 4;
  return need <= uint64_t{b.sectors_per_fat} * bps;
}

// The fields that differ between FAT12/16 and FAT32; false when the
// volume's own kind of fields contradicts its type.
bool read_type_fields(const uint8_t* s, Bpb& b) {
  const bool fat32 = b.type == FatType::Fat32;
  if (fat32 != (get16(s + boot::kSectorsPerFat16) == 0)) return false;
  if (fat32) {
    if (b.root_entries != 0) return false;
    b.root_cluster = get32(s + boot::kRootCluster);
    if (b.root_cluster < kFirstCluster || b.root_cluster > b.last_cluster())
      return false;
    const uint16_t info = get16(s + boot::kFsInfoSector);
    b.fsinfo_sector = info < b.reserved_sectors ? info : 0;
    const uint16_t backup = get16(s + boot::kBackupBoot);
    b.backup_boot = backup < b.reserved_sectors ? backup : 0;
    const uint16_t flags = get16(s + boot::kExtFlags);
    b.mirrored = (flags & boot::kNotMirrored) == 0;
    b.active_fat =
        static_cast<uint8_t>(b.mirrored ? 0 : flags & boot::kActiveFatMask);
    if (b.active_fat >= b.fat_count) return false;  // names no FAT it has
  } else if (b.root_entries == 0) {
    return false;
  }
  b.extended = s[fat32 ? boot::kBootSignature32 : boot::kBootSignature] ==
               boot::kExtendedSignature;
  if (b.extended) {
    b.serial = get32(s + b.serial_offset());
    std::copy_n(s + b.label_offset(), b.label.size(), b.label.begin());
  } else {
    b.label.fill(' ');
  }
  return true;
}

// A DOS 1 diskette carries no BPB: the image's size and the media byte at
// the start of its FAT (the rest of entries 0 and 1 all ones) tell it.
std::optional<Bpb> bpb_less_diskette(Image& disk) {
  for (const DisketteFormat& d : kDiskettes) {
    if (d.kilobytes > kLargestBpbLess) break;
    if (uint64_t{d.kilobytes} * 1024 != disk.size()) continue;
    uint8_t start[3] = {};
    if (!disk.read(kSectorBytes, start, sizeof start)) return std::nullopt;
    if (start[0] != d.media || start[1] != 0xFF || start[2] != 0xFF)
      return std::nullopt;
    return diskette_bpb(d);
  }
  return std::nullopt;
}

VolumeSearch trouble(DiskTrouble why, uint32_t partition = 0,
                     Error error = Error::UnknownMedia) {
  VolumeSearch found;
  found.trouble = why;
  found.error = error;
  found.partition = partition;
  return found;
}

DiskTrouble trouble_of(PartitionFault fault) {
  switch (fault) {
    case PartitionFault::PastDisk:
      return DiskTrouble::PartitionPastDisk;
    case PartitionFault::OutsideExtended:
      return DiskTrouble::PartitionOutsideExtended;
    case PartitionFault::Overlaps:
      return DiskTrouble::PartitionOverlaps;
    case PartitionFault::None:
      break;
  }
  return DiskTrouble::None;
}

// The partition a search is about: the one asked for, or the first of a
// FAT type; refused when its entry is faulty.
VolumeSearch partition_of(const PartitionTable& table, uint32_t number) {
  const Partition* p = nullptr;
  if (number != 0) {
    p = partition_numbered(table, number);
    if (p == nullptr) return trouble(DiskTrouble::NoSuchPartition, number);
  } else {
    for (const Partition& each : table.partitions)
      if (partition_fat_type(each.type)) {
        p = &each;
        break;
      }
    if (p == nullptr) return trouble(DiskTrouble::NotDos);
  }
  if (p->fault != PartitionFault::None)
    return trouble(trouble_of(p->fault), p->number);
  VolumeSearch found;
  found.partition = p->number;
  found.span = {p->offset(), p->bytes(), p->type};
  return found;
}

// The partition table's answer, or the reason there is none to give.
VolumeSearch search_table(uint32_t number,
                          const std::optional<PartitionTable>& table) {
  if (!table)
    return trouble(
        number != 0 ? DiskTrouble::NoPartitionTable : DiskTrouble::NotDos,
        number);
  if (table->gpt) return trouble(DiskTrouble::Gpt, number);
  return partition_of(*table, number);
}

// The volume's boot sector, read from the start of its span; the volume
// must lie inside its partition.
void read_volume(Image& disk, VolumeSearch& found) {
  uint8_t sector[kSectorBytes];
  if (Status s = disk.read(found.span.offset, sector, sizeof sector); !s) {
    found = trouble(DiskTrouble::Unreadable, found.partition, s.error);
    return;
  }
  found.bpb = parse_bpb(sector, found.span.bytes);
  if (!found.bpb) {
    found = trouble(DiskTrouble::NotDos, found.partition);
  } else if (uint64_t{found.bpb->total_sectors} * found.bpb->bytes_per_sector >
             found.span.bytes) {
    found = trouble(DiskTrouble::VolumeTooLarge, found.partition);
  }
}

// What the first sector says of its own: a BPB, or a DOS 1 diskette.
std::optional<Bpb> bare_volume(Image& disk, const uint8_t* sector) {
  std::optional<Bpb> bpb =
      parse_bpb(std::span<const uint8_t>(sector, kSectorBytes), disk.size());
  return bpb ? bpb : bpb_less_diskette(disk);
}

}  // namespace

uint32_t Bpb::label_offset() const {
  return type == FatType::Fat32 ? boot::kVolumeLabel32 : boot::kVolumeLabel;
}

uint32_t Bpb::serial_offset() const {
  return type == FatType::Fat32 ? boot::kVolumeId32 : boot::kVolumeId;
}

std::optional<Bpb> parse_bpb(std::span<const uint8_t> sector,
                             uint64_t volume_bytes) {
  if (sector.size() < 512) return std::nullopt;
  Bpb b = read_fields(sector.data());
  if (!sizes_sound(b) || !lay_out(b) || !read_type_fields(sector.data(), b))
    return std::nullopt;
  // The boot area and every FAT must be on the image; the data area may
  // be cut short (reads past the end are errors then).
  if (uint64_t{b.root_sector} * b.bytes_per_sector > volume_bytes)
    return std::nullopt;
  return b;
}

std::span<const DisketteFormat> diskette_formats() { return kDiskettes; }

const DisketteFormat* diskette_format_of(const Bpb& bpb) {
  for (const DisketteFormat& d : kDiskettes)
    if (bpb.bytes_per_sector == 512 && bpb.total_sectors == d.total_sectors &&
        bpb.media == d.media)
      return &d;
  return nullptr;
}

Bpb diskette_bpb(const DisketteFormat& d) {
  Bpb b;
  b.bytes_per_sector = kSectorBytes;
  b.sectors_per_cluster = d.sectors_per_cluster;
  b.reserved_sectors = 1;
  b.fat_count = 2;
  b.root_entries = d.root_entries;
  b.total_sectors = d.total_sectors;
  b.media = d.media;
  b.sectors_per_fat = d.sectors_per_fat;
  b.sectors_per_track = d.sectors_per_track;
  b.heads = d.heads;
  b.label.fill(' ');
  lay_out(b);
  return b;
}

VolumeSearch find_volume(Image& disk, uint32_t partition) {
  uint8_t sector[kSectorBytes];
  if (Status s = disk.read(0, sector, sizeof sector); !s)
    return trouble(DiskTrouble::Unreadable, partition, s.error);
  if (partition == 0)
    if (std::optional<Bpb> bare = bare_volume(disk, sector)) {
      VolumeSearch found;
      found.span = {0, disk.size()};
      found.bpb = bare;
      return found;
    }
  VolumeSearch found = search_table(partition, read_partition_table(disk));
  if (found.trouble == DiskTrouble::None) read_volume(disk, found);
  return found;
}

Result<Bpb> find_volume(Image& image, uint64_t& offset) {
  const VolumeSearch found = find_volume(image, 0);
  offset = found.span.offset;
  if (!found.bpb) return Result<Bpb>::fail(found.error);
  return Result<Bpb>{*found.bpb};
}

VolumeSearch format_span(Image& disk, uint32_t partition) {
  uint8_t sector[kSectorBytes];
  if (Status s = disk.read(0, sector, sizeof sector); !s)
    return trouble(DiskTrouble::Unreadable, partition, s.error);
  VolumeSearch whole;
  whole.span = {0, disk.size()};
  if (partition == 0 && bare_volume(disk, sector)) return whole;
  const std::optional<PartitionTable> table = read_partition_table(disk);
  // A blank disk, or one no system has used yet, is formatted whole.
  if (partition == 0 && !table) return whole;
  VolumeSearch found = search_table(partition, table);
  if (found.trouble != DiskTrouble::None) return found;
  if (!partition_fat_type(partition_numbered(*table, found.partition)->type))
    return trouble(DiskTrouble::NotFatPartition, found.partition);
  return found;
}

std::optional<FatType> partition_fat_type(uint8_t partition_type) {
  switch (partition_type) {
    case 0x01:
      return FatType::Fat12;
    case 0x04:
    case 0x06:
    case 0x0E:
      return FatType::Fat16;
    case 0x0B:
    case 0x0C:
      return FatType::Fat32;
    default:
      return std::nullopt;
  }
}

}  // namespace dos::fat
