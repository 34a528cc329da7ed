// BPB parsing and volume finding.
#include "platform/drives/fat/fat_bpb.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/dos/hdr/partition.h"

namespace dos::fat {
namespace {

// Cluster counts that decide the FAT type, as DOS decides it.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5 - 2;

// The partition types of a FAT volume an MBR may name.
constexpr uint8_t kFatPartitions[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E};

constexpr DisketteFormat kDiskettes[] = {
    {160, 320, 0xFE, 1, 64, 1, 8, 1},     {180, 360, 0xFC, 1, 64, 2, 9, 1},
    {320, 640, 0xFF, 2, 112, 1, 8, 2},    {360, 720, 0xFD, 2, 112, 2, 9, 2},
    {720, 1440, 0xF9, 2, 112, 3, 9, 2},   {1200, 2400, 0xF9, 1, 224, 7, 15, 2},
    {1440, 2880, 0xF0, 1, 224, 9, 18, 2}, {2880, 5760, 0xF0, 2, 240, 9, 36, 2},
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

bool is_fat_partition(uint8_t type) {
  return std::find(std::begin(kFatPartitions), std::end(kFatPartitions),
                   type) != std::end(kFatPartitions);
}

// The first FAT partition of an MBR, if any.
std::optional<VolumeSpan> first_fat_partition(const uint8_t* sector) {
  for (uint32_t i = 0; i < mbr::kEntries; ++i) {
    const uint8_t* e = sector + mbr::kTable + i * mbr::kEntrySize;
    const uint32_t first = get32(e + mbr::kFirstLba);
    const uint32_t count = get32(e + mbr::kSectorCount);
    if (is_fat_partition(e[mbr::kType]) && first != 0 && count != 0)
      return VolumeSpan{uint64_t{first} * 512, uint64_t{count} * 512};
  }
  return std::nullopt;
}

bool has_signature(const uint8_t* sector) {
  return sector[boot::kSignature] == boot::kSignature0 &&
         sector[boot::kSignature + 1] == boot::kSignature1;
}

Result<Bpb> bpb_at(Image& image, uint64_t offset) {
  std::vector<uint8_t> sector(512);
  if (Status s = image.read(offset, sector.data(), sector.size()); !s)
    return Result<Bpb>::fail(s.error);
  const std::optional<Bpb> bpb = parse_bpb(sector, image.size() - offset);
  if (!bpb) return Result<Bpb>::fail(Error::UnknownMedia);
  return Result<Bpb>{*bpb};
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

Result<Bpb> find_volume(Image& image, uint64_t& offset) {
  offset = 0;
  Result<Bpb> bare = bpb_at(image, 0);
  if (bare || bare.error != Error::UnknownMedia) return bare;
  std::vector<uint8_t> sector(512);
  if (Status s = image.read(0, sector.data(), sector.size()); !s)
    return Result<Bpb>::fail(s.error);
  const std::optional<VolumeSpan> part =
      has_signature(sector.data()) ? first_fat_partition(sector.data())
                                   : std::nullopt;
  if (!part) return Result<Bpb>::fail(Error::UnknownMedia);
  offset = part->offset;
  return bpb_at(image, offset);
}

Result<VolumeSpan> volume_span(Image& image) {
  const VolumeSpan whole{0, image.size()};
  std::vector<uint8_t> sector(512);
  if (Status s = image.read(0, sector.data(), sector.size()); !s)
    return Result<VolumeSpan>::fail(s.error);
  if (parse_bpb(sector, image.size()) || !has_signature(sector.data()))
    return Result<VolumeSpan>{whole};
  const std::optional<VolumeSpan> part = first_fat_partition(sector.data());
  if (!part || part->offset >= image.size()) return Result<VolumeSpan>{whole};
  return Result<VolumeSpan>{
      {part->offset, std::min(part->bytes, image.size() - part->offset)}};
}

}  // namespace dos::fat
