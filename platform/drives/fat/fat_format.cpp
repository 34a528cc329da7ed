#include "platform/drives/fat/fat_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/fsinfo.h"
#include "platform/dos/hdr/little_endian.h"

namespace dos::fat {
namespace {

// Cluster sizes by volume size in sectors: the first row whose limit the
// volume does not pass gives its sectors per cluster.
struct ClusterRow {
  uint64_t up_to_sectors;
  uint8_t sectors_per_cluster;
};
constexpr ClusterRow kFat16Clusters[] = {
    {32'680, 2}, {262'144, 4}, {524'288, 8}, {1'048'576, 16}};
constexpr ClusterRow kFat32Clusters[] = {
    {16'777'216, 8}, {33'554'432, 16}, {67'108'864, 32}, {0xFFFF'FFFF, 64}};

constexpr uint64_t kSmallestVolume = 320;  // sectors of a 160K diskette
constexpr uint64_t kLargestFat12 = 8'400;  // sectors; FAT16 above
constexpr uint64_t kLargestFat16 = 1'048'576;
constexpr uint32_t kMostFat12Clusters = 4'084;
constexpr uint32_t kMostFat16Clusters = 65'524;
constexpr uint8_t kMostSectorsPerCluster = 64;  // 32K clusters
constexpr uint32_t kFat32Reserved = 32;
constexpr uint32_t kFsInfoAt = 1;
constexpr uint32_t kBackupBootAt = 6;
constexpr uint32_t kRootClusterNumber = 2;

uint32_t fat_bytes(FatType type, uint32_t entries) {
  switch (type) {
    case FatType::Fat12:
      return (entries * 3 + 1) / 2;
    case FatType::Fat16:
      return entries * 2;
    case FatType::Fat32:
      break;
  }
  return entries * 4;
}

uint32_t root_sectors_of(uint16_t root_entries) {
  return (uint32_t{root_entries} * dir_entry::kSize + kSectorBytes - 1) /
         kSectorBytes;
}

uint32_t data_clusters(const Bpb& b) {
  const uint64_t system = b.reserved_sectors +
                          uint64_t{b.fat_count} * b.sectors_per_fat +
                          root_sectors_of(b.root_entries);
  return system >= b.total_sectors
             ? 0
             : static_cast<uint32_t>((b.total_sectors - system) /
                                     b.sectors_per_cluster);
}

// Grows the FAT until it holds an entry for every cluster it leaves.
void size_fats(Bpb& layout) {
  layout.sectors_per_fat = 0;
  for (;;) {
    const uint32_t needed =
        (fat_bytes(layout.type, data_clusters(layout) + kFirstCluster) +
         kSectorBytes - 1) /
        kSectorBytes;
    if (needed <= layout.sectors_per_fat) return;
    layout.sectors_per_fat = needed;
  }
}

Bpb common_fields(uint32_t sectors) {
  Bpb layout;
  layout.bytes_per_sector = kSectorBytes;
  layout.reserved_sectors = 1;
  layout.fat_count = 2;
  layout.total_sectors = sectors;
  return layout;
}

uint8_t cluster_size(std::span<const ClusterRow> rows, uint64_t sectors) {
  for (const ClusterRow& row : rows)
    if (sectors <= row.up_to_sectors) return row.sectors_per_cluster;
  return rows.back().sectors_per_cluster;
}

// The fields of a fixed disk's FAT type, with the cluster size its
// tables give the disk's size.
void set_kind(Bpb& layout, FatType type) {
  const uint32_t sectors = layout.total_sectors;
  const bool fat32 = type == FatType::Fat32;
  layout.type = type;
  layout.root_entries = fat32 ? 0 : 512;
  layout.reserved_sectors = fat32 ? kFat32Reserved : 1;
  layout.root_cluster = fat32 ? kRootClusterNumber : 0;
  layout.fsinfo_sector = fat32 ? kFsInfoAt : 0;
  layout.sectors_per_cluster = fat32 ? cluster_size(kFat32Clusters, sectors)
                               : type == FatType::Fat16
                                   ? cluster_size(kFat16Clusters, sectors)
                                   : 1;
}

// A fixed disk: the FAT type by size, clusters by the tables, FAT12 with
// the smallest clusters that keep it FAT12.
Bpb fixed_layout(uint32_t sectors) {
  Bpb layout = common_fields(sectors);
  layout.media = 0xF8;
  layout.sectors_per_track = 63;
  layout.heads = sectors <= 1024u * 16 * 63 ? 16 : 255;
  set_kind(layout, sectors > kLargestFat16   ? FatType::Fat32
                   : sectors > kLargestFat12 ? FatType::Fat16
                                             : FatType::Fat12);
  size_fats(layout);
  while (layout.type == FatType::Fat12 &&
         data_clusters(layout) > kMostFat12Clusters) {
    layout.sectors_per_cluster =
        static_cast<uint8_t>(layout.sectors_per_cluster * 2);
    size_fats(layout);
  }
  return layout;
}

// Whether a cluster count makes a volume of the type.
bool counts_as(FatType type, uint32_t clusters) {
  switch (type) {
    case FatType::Fat12:
      return clusters <= kMostFat12Clusters;
    case FatType::Fat16:
      return clusters > kMostFat12Clusters && clusters <= kMostFat16Clusters;
    case FatType::Fat32:
      break;
  }
  return clusters > kMostFat16Clusters;
}

// A fixed disk of the given FAT type, where its size allows one: the
// type's clusters by the tables, made larger (up to 32K) or smaller until
// their count is the type's.
std::optional<Bpb> layout_of_kind(uint32_t sectors, FatType type) {
  Bpb layout = fixed_layout(sectors);
  if (layout.type == type) return layout;
  set_kind(layout, type);
  size_fats(layout);
  const bool larger =
      type == FatType::Fat12 ||
      (type == FatType::Fat16 && data_clusters(layout) > kMostFat16Clusters);
  while (!counts_as(type, data_clusters(layout))) {
    const uint8_t spc = layout.sectors_per_cluster;
    if (larger ? spc >= kMostSectorsPerCluster : spc <= 1) return std::nullopt;
    layout.sectors_per_cluster =
        static_cast<uint8_t>(larger ? spc * 2 : spc / 2);
    size_fats(layout);
  }
  return layout;
}

// The boot program, run by a PC's BIOS at 0000:7C00 when the disk is
// started from: it prints the message that follows it, waits for a key and
// asks the BIOS to start the machine again. It never reaches for code
// that is not its own.
constexpr uint8_t kBootProgram[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 7C00h: the stack grows below the sector
    0xFB,              // sti
    0xBE, 0x00, 0x00,  // mov si, message (its address is filled in)
    0xFC,              // cld
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah, 0Eh: write a character as a teletype
    0xBB, 0x07, 0x00,  // mov bx, 0007h: page 0, grey
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x30, 0xE4,        // wait: xor ah, ah: read a key
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h: start the machine again
    0xFA,              // halt: cli
    0xF4,              // hlt
    0xEB, 0xFC,        // jmp halt
};
constexpr uint32_t kMessageAddressAt = 12;
constexpr char kBootMessage[] =
    "\r\nThis disk is not a system disk.\r\n"
    "Press any key to restart the computer...\r\n";
constexpr uint32_t kLoadAddress = 0x7C00;
constexpr uint32_t kCodeAt12 = 62;  // after the FAT12/FAT16 extended block
constexpr uint32_t kCodeAt32 = 90;  // after the FAT32 extended block
constexpr char kOemText[] = "VOSKARI ";

void put_text(uint8_t* at, const std::string& text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(text.size(), width));
}

void put_boot_program(uint32_t code_at, uint8_t* sector) {
  sector[0] = 0xEB;  // jmp short over the parameter block
  sector[1] = static_cast<uint8_t>(code_at - 2);
  sector[2] = 0x90;
  std::memcpy(sector + code_at, kBootProgram, sizeof kBootProgram);
  const uint32_t message_at = code_at + sizeof kBootProgram;
  put16(sector + code_at + kMessageAddressAt,
        static_cast<uint16_t>(kLoadAddress + message_at));
  std::memcpy(sector + message_at, kBootMessage, sizeof kBootMessage);
}

void put_common_block(const Bpb& layout, uint8_t* sector) {
  using namespace boot;
  std::memcpy(sector + kOemName, kOemText, 8);
  put16(sector + kBytesPerSector, kSectorBytes);
  sector[kSectorsPerCluster] = layout.sectors_per_cluster;
  put16(sector + kReservedSectors, layout.reserved_sectors);
  sector[kFatCount] = layout.fat_count;
  put16(sector + kRootEntries, layout.root_entries);
  const bool small =
      layout.type != FatType::Fat32 && layout.total_sectors <= 0xFFFF;
  put16(sector + kTotalSectors16,
        static_cast<uint16_t>(small ? layout.total_sectors : 0));
  put32(sector + kTotalSectors32, small ? 0 : layout.total_sectors);
  sector[kMedia] = layout.media;
  if (layout.type != FatType::Fat32)
    put16(sector + kSectorsPerFat16,
          static_cast<uint16_t>(layout.sectors_per_fat));
  put16(sector + kSectorsPerTrack, layout.sectors_per_track);
  put16(sector + kHeads, layout.heads);
  put32(sector + kHiddenSectors, layout.hidden_sectors);
}

// The extended block: drive number, serial, label and type name, at the
// place the FAT type gives it.
void put_extended_block(const Bpb& layout, const VolumeId& id,
                        uint8_t* sector) {
  using namespace boot;
  const bool fat32 = layout.type == FatType::Fat32;
  const uint32_t base = fat32 ? kDriveNumber32 - kDriveNumber : 0;
  sector[base + kDriveNumber] = diskette_format_of(layout) ? 0x00 : 0x80;
  sector[base + kBootSignature] = kExtendedSignature;
  put32(sector + base + kVolumeId, id.serial);
  put_text(sector + base + kVolumeLabel, id.label.empty() ? kNoLabel : id.label,
           kLabelSize);
  static constexpr const char* kTypeNames[] = {"FAT12", "FAT16", "FAT32"};
  put_text(sector + base + kFsType,
           kTypeNames[layout.type == FatType::Fat12   ? 0
                      : layout.type == FatType::Fat16 ? 1
                                                      : 2],
           kFsTypeSize);
  if (!fat32) return;
  put32(sector + kSectorsPerFat32, layout.sectors_per_fat);
  put32(sector + kRootCluster, layout.root_cluster);
  put16(sector + kFsInfoSector, layout.fsinfo_sector);
  put16(sector + kBackupBoot, kBackupBootAt);
}

static_assert(kCodeAt32 + sizeof kBootProgram + sizeof kBootMessage <=
              boot::kSignature);

// Writes to the volume that starts at base on an image.
struct VolumeWriter {
  Image& image;
  uint64_t base;

  Status bytes(uint64_t offset, const uint8_t* data, size_t size) const {
    return image.write(base + offset, data, size);
  }
  Status sector(uint64_t number, const uint8_t (&data)[kSectorBytes]) const {
    return bytes(number * kSectorBytes, data, kSectorBytes);
  }
  Status zeros(uint64_t first_sector, uint64_t sectors) const {
    const std::vector<uint8_t> zero(64 * 1024, 0);
    uint64_t offset = first_sector * kSectorBytes;
    for (uint64_t left = sectors * kSectorBytes; left > 0;) {
      const size_t size =
          static_cast<size_t>(std::min<uint64_t>(left, zero.size()));
      if (Status done = bytes(offset, zero.data(), size); !done) return done;
      offset += size;
      left -= size;
    }
    return {};
  }
};

// The first FAT sector: the media byte and end marks in entries 0 and 1,
// and on FAT32 the end of the root's one-cluster chain.
void build_fat_start(const Bpb& layout, uint8_t (&sector)[kSectorBytes]) {
  std::memset(sector, 0, kSectorBytes);
  switch (layout.type) {
    case FatType::Fat12:
      sector[0] = layout.media;
      sector[1] = sector[2] = 0xFF;
      break;
    case FatType::Fat16:
      put16(sector, static_cast<uint16_t>(0xFF00 | layout.media));
      put16(sector + 2, 0xFFFF);
      break;
    case FatType::Fat32:
      put32(sector, 0x0FFF'FF00 | layout.media);
      put32(sector + 4, 0x0FFF'FFFF);
      put32(sector + 8, 0x0FFF'FFFF);
      break;
  }
}

Status write_fats(const Bpb& layout, const VolumeWriter& out) {
  uint8_t start[kSectorBytes];
  build_fat_start(layout, start);
  for (uint32_t copy = 0; copy < layout.fat_count; ++copy) {
    const uint64_t first =
        layout.reserved_sectors + uint64_t{copy} * layout.sectors_per_fat;
    Status done = out.zeros(first, layout.sectors_per_fat);
    if (done) done = out.sector(first, start);
    if (!done) return done;
  }
  return {};
}

// The root directory, empty but for the label entry.
Status write_root(const Bpb& layout, const VolumeId& id,
                  const VolumeWriter& out) {
  const bool fat32 = layout.type == FatType::Fat32;
  const uint64_t first = fat32 ? layout.data_sector : layout.root_sector;
  const uint32_t sectors =
      fat32 ? layout.sectors_per_cluster : layout.root_sectors;
  if (Status done = out.zeros(first, sectors); !done || id.label.empty())
    return done;
  uint8_t sector[kSectorBytes] = {};
  put_text(sector + dir_entry::kName, id.label, boot::kLabelSize);
  sector[dir_entry::kAttributes] = attr::kVolume;
  put16(sector + dir_entry::kTime, id.stamp.time);
  put16(sector + dir_entry::kDate, id.stamp.date);
  return out.sector(first, sector);
}

void build_fsinfo(const Bpb& layout, uint8_t (&sector)[kSectorBytes]) {
  std::memset(sector, 0, kSectorBytes);
  put32(sector + fsinfo::kLeadSignature, fsinfo::kLeadValue);
  put32(sector + fsinfo::kStructSignature, fsinfo::kStructValue);
  put32(sector + fsinfo::kFreeCount, layout.clusters - 1);  // the root's
  put32(sector + fsinfo::kNextFree, layout.root_cluster + 1);
  put32(sector + fsinfo::kTrailSignature, fsinfo::kTrailValue);
}

// The reserved sectors, the boot sector last: the disk takes its new
// identity once everything it describes is in place.
Status write_boot_area(const Bpb& layout, const VolumeId& id,
                       const VolumeWriter& out) {
  Status done;
  uint8_t boot_sector[kSectorBytes];
  build_boot_sector(layout, id, boot_sector);
  if (done && layout.type == FatType::Fat32) {
    uint8_t info[kSectorBytes];
    build_fsinfo(layout, info);
    done = out.sector(kFsInfoAt, info);
    if (done) done = out.sector(kBackupBootAt + kFsInfoAt, info);
    if (done) done = out.sector(kBackupBootAt, boot_sector);
  }
  return done ? out.sector(0, boot_sector) : done;
}

// What a refusal of the host is to DOS.
Error host_error(int code) {
  switch (code) {
    case EROFS:
    case EPERM:
    case EACCES:
      return Error::WriteProtect;
    case ENOSPC:
    case EFBIG:
      return Error::DiskFull;
    case ENOENT:
    case ENOTDIR:
      return Error::PathNotFound;
    default:
      return Error::AccessDenied;
  }
}

}  // namespace

std::optional<Bpb> choose_layout(uint64_t volume_bytes, uint32_t hidden_sectors,
                                 std::optional<FatType> kind) {
  const uint64_t sectors = volume_bytes / kSectorBytes;
  if (sectors < kSmallestVolume || sectors > 0xFFFF'FFFF) return std::nullopt;
  Bpb layout = fixed_layout(static_cast<uint32_t>(sectors));
  if (kind)
    if (std::optional<Bpb> kept =
            layout_of_kind(static_cast<uint32_t>(sectors), *kind))
      layout = *kept;
  for (const DisketteFormat& d : diskette_formats())
    if (uint64_t{d.kilobytes} * 1024 == volume_bytes && hidden_sectors == 0)
      layout = diskette_bpb(d);
  layout.hidden_sectors = hidden_sectors;
  // The derived fields are those a boot sector with this layout gives.
  uint8_t sector[kSectorBytes];
  build_boot_sector(layout, VolumeId{}, sector);
  std::optional<Bpb> read = parse_bpb(sector, volume_bytes);
  if (!read || read->type != layout.type) return std::nullopt;
  return read;
}

void build_boot_sector(const Bpb& layout, const VolumeId& id,
                       uint8_t (&sector)[kSectorBytes]) {
  std::memset(sector, 0, kSectorBytes);
  put_common_block(layout, sector);
  put_extended_block(layout, id, sector);
  put_boot_program(layout.type == FatType::Fat32 ? kCodeAt32 : kCodeAt12,
                   sector);
  sector[boot::kSignature] = boot::kSignature0;
  sector[boot::kSignature + 1] = boot::kSignature1;
}

Status write_file_system(const Bpb& layout, const VolumeId& id, Image& image,
                         uint64_t offset) {
  if (id.label.size() > boot::kLabelSize) return Status{Error::InvalidData};
  const VolumeWriter out{image, offset};
  // The reserved sectors are emptied first, the old boot sector and its
  // copy with them: from then on the disk is no DOS disk until the new
  // boot sector is written last. Interrupted, a format leaves the old disk
  // or none, never the old directories over new, empty FATs.
  Status done = out.zeros(0, layout.reserved_sectors);
  if (done) done = write_fats(layout, out);
  if (done) done = write_root(layout, id, out);
  return done ? write_boot_area(layout, id, out) : done;
}

Status create_image_file(const std::string& path) {
  const int descriptor =
      open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return Status{host_error(errno)};
  Status made;
  if (ftruncate(descriptor, static_cast<off_t>(kNewImageBytes)) != 0 ||
      fsync(descriptor) != 0)
    made = Status{host_error(errno)};
  close(descriptor);
  if (!made) unlink(path.c_str());
  return made;
}

Status format_image_file(const std::string& path, const VolumeId& id) {
  OpenFailure failure = OpenFailure::None;
  std::unique_ptr<HostImage> image = HostImage::open(path, -1, failure);
  if (failure == OpenFailure::Missing) {
    if (Status made = create_image_file(path); !made) return made;
    image = HostImage::open(path, -1, failure);
  }
  if (!image) return Status{Error::AccessDenied};
  if (!image->writable()) return Status{Error::WriteProtect};
  std::optional<Bpb> layout = choose_layout(image->size());
  if (!layout) return Status{Error::BadFormat};
  Status written = write_file_system(*layout, id, *image, 0);
  return written ? image->sync() : written;
}

}  // namespace dos::fat
