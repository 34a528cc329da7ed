#include "platform/dos/fat_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/fat_layout.h"

namespace dos::fat {
namespace {

// The standard layouts of the diskette sizes, known by their byte count.
struct DisketteFormat {
  uint64_t bytes;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint8_t media;
  uint16_t sectors_per_track;
  uint16_t heads;
};
constexpr DisketteFormat kDiskettes[] = {
    {163'840, 1, 64, 0xFE, 8, 1},      // 160K
    {184'320, 1, 64, 0xFC, 9, 1},      // 180K
    {327'680, 2, 112, 0xFF, 8, 2},     // 320K
    {368'640, 2, 112, 0xFD, 9, 2},     // 360K
    {737'280, 2, 112, 0xF9, 9, 2},     // 720K
    {1'228'800, 1, 224, 0xF9, 15, 2},  // 1.2M
    {1'474'560, 1, 224, 0xF0, 18, 2},  // 1.44M
    {2'949'120, 2, 240, 0xF0, 36, 2},  // 2.88M
};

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
constexpr uint32_t kFewestFat32Clusters = 65'525;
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

// Grows the FAT until it holds an entry for every cluster it leaves.
void size_fats(FormatLayout& layout) {
  layout.fat_sectors = 0;
  for (;;) {
    uint32_t needed =
        (fat_bytes(layout.type, layout.clusters() + 2) + kSectorBytes - 1) /
        kSectorBytes;
    if (needed <= layout.fat_sectors) return;
    layout.fat_sectors = needed;
  }
}

FormatLayout diskette_layout(const DisketteFormat& d) {
  FormatLayout layout;
  layout.diskette = true;
  layout.media = d.media;
  layout.sectors_per_cluster = d.sectors_per_cluster;
  layout.root_entries = d.root_entries;
  layout.total_sectors = static_cast<uint32_t>(d.bytes / kSectorBytes);
  layout.sectors_per_track = d.sectors_per_track;
  layout.heads = d.heads;
  size_fats(layout);
  return layout;
}

uint8_t cluster_size(const ClusterRow* rows, size_t count, uint64_t sectors) {
  for (size_t i = 0; i < count; ++i)
    if (sectors <= rows[i].up_to_sectors) return rows[i].sectors_per_cluster;
  return rows[count - 1].sectors_per_cluster;
}

// A fixed disk: the FAT type by size, clusters by the tables, FAT12 with
// the smallest clusters that keep it FAT12.
FormatLayout fixed_layout(uint32_t sectors) {
  FormatLayout layout;
  layout.total_sectors = sectors;
  layout.sectors_per_track = 63;
  layout.heads = sectors <= 1024u * 16 * 63 ? 16 : 255;
  layout.root_entries = 512;
  if (sectors > kLargestFat16) {
    layout.type = FatType::Fat32;
    layout.root_entries = 0;
    layout.reserved_sectors = kFat32Reserved;
    layout.sectors_per_cluster =
        cluster_size(kFat32Clusters, std::size(kFat32Clusters), sectors);
  } else if (sectors > kLargestFat12) {
    layout.type = FatType::Fat16;
    layout.sectors_per_cluster =
        cluster_size(kFat16Clusters, std::size(kFat16Clusters), sectors);
  }
  size_fats(layout);
  while (layout.type == FatType::Fat12 &&
         layout.clusters() > kMostFat12Clusters) {
    layout.sectors_per_cluster =
        static_cast<uint8_t>(layout.sectors_per_cluster * 2);
    size_fats(layout);
  }
  return layout;
}

bool clusters_fit_type(const FormatLayout& layout) {
  const uint32_t clusters = layout.clusters();
  switch (layout.type) {
    case FatType::Fat12:
      return clusters >= 1 && clusters <= kMostFat12Clusters;
    case FatType::Fat16:
      return clusters > kMostFat12Clusters && clusters <= kMostFat16Clusters;
    case FatType::Fat32:
      break;
  }
  return clusters >= kFewestFat32Clusters && clusters < 0x0FFF'FFF5;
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
constexpr char kNoLabel[] = "NO NAME    ";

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

void put_common_block(const FormatLayout& layout, uint8_t* sector) {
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
    put16(sector + kSectorsPerFat16, static_cast<uint16_t>(layout.fat_sectors));
  put16(sector + kSectorsPerTrack, layout.sectors_per_track);
  put16(sector + kHeads, layout.heads);
  put32(sector + kHiddenSectors, layout.hidden_sectors);
}

// The extended block: drive number, serial, label and type name, at the
// place the FAT type gives it.
void put_extended_block(const FormatLayout& layout, const VolumeId& id,
                        uint8_t* sector) {
  using namespace boot;
  const bool fat32 = layout.type == FatType::Fat32;
  const uint32_t base = fat32 ? kDriveNumber32 - kDriveNumber : 0;
  sector[base + kDriveNumber] = layout.diskette ? 0x00 : 0x80;
  sector[base + kBootSignature] = kExtendedSignature;
  put32(sector + base + kVolumeId, id.serial);
  put_text(sector + base + kVolumeLabel, id.label.empty() ? kNoLabel : id.label,
           kLabelSize);
  static constexpr const char* kTypeNames[] = {"FAT12", "FAT16", "FAT32"};
  put_text(sector + base + kFsType, kTypeNames[static_cast<int>(layout.type)],
           kFsTypeSize);
  if (!fat32) return;
  put32(sector + kSectorsPerFat32, layout.fat_sectors);
  put32(sector + kRootCluster, kRootClusterNumber);
  put16(sector + kFsInfoSector, kFsInfoAt);
  put16(sector + kBackupBoot, kBackupBootAt);
}

static_assert(kCodeAt32 + sizeof kBootProgram + sizeof kBootMessage <=
              boot::kSignature);

uint64_t sector_offset(uint64_t sector) { return sector * kSectorBytes; }

Status write_zeros(const VolumeWriter& write, uint64_t offset, uint64_t bytes) {
  const std::vector<uint8_t> zeros(64 * 1024, 0);
  while (bytes > 0) {
    const size_t size =
        static_cast<size_t>(std::min<uint64_t>(bytes, zeros.size()));
    if (Status done = write(offset, zeros.data(), size); !done) return done;
    offset += size;
    bytes -= size;
  }
  return {};
}

Status write_sector(const VolumeWriter& write, uint64_t sector,
                    const uint8_t (&bytes)[kSectorBytes]) {
  return write(sector_offset(sector), bytes, kSectorBytes);
}

// The first FAT sector: the media byte and end marks in entries 0 and 1,
// and on FAT32 the end of the root's one-cluster chain.
void build_fat_start(const FormatLayout& layout,
                     uint8_t (&sector)[kSectorBytes]) {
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

Status write_fats(const FormatLayout& layout, const VolumeWriter& write) {
  uint8_t start[kSectorBytes];
  build_fat_start(layout, start);
  for (uint32_t copy = 0; copy < layout.fat_count; ++copy) {
    const uint64_t first =
        layout.reserved_sectors + uint64_t{copy} * layout.fat_sectors;
    Status done = write_zeros(write, sector_offset(first),
                              sector_offset(layout.fat_sectors));
    if (done) done = write_sector(write, first, start);
    if (!done) return done;
  }
  return {};
}

// The root directory, empty but for the label entry.
Status write_root(const FormatLayout& layout, const VolumeId& id,
                  const VolumeWriter& write) {
  const bool fat32 = layout.type == FatType::Fat32;
  const uint64_t first =
      fat32 ? layout.first_data_sector()
            : layout.first_data_sector() - layout.root_sectors();
  const uint32_t sectors =
      fat32 ? layout.sectors_per_cluster : layout.root_sectors();
  if (Status done =
          write_zeros(write, sector_offset(first), sector_offset(sectors));
      !done || id.label.empty())
    return done;
  uint8_t sector[kSectorBytes] = {};
  put_text(sector + entry::kName, id.label, boot::kLabelSize);
  sector[entry::kAttributes] = attr::kVolume;
  put16(sector + entry::kTime, id.stamp.time);
  put16(sector + entry::kDate, id.stamp.date);
  return write_sector(write, first, sector);
}

void build_fsinfo(const FormatLayout& layout, uint8_t (&sector)[kSectorBytes]) {
  std::memset(sector, 0, kSectorBytes);
  put32(sector + fsinfo::kLeadSignature, fsinfo::kLeadValue);
  put32(sector + fsinfo::kStructSignature, fsinfo::kStructValue);
  put32(sector + fsinfo::kFreeCount, layout.clusters() - 1);  // root has one
  put32(sector + fsinfo::kNextFree, kRootClusterNumber + 1);
  put32(sector + fsinfo::kTrailSignature, fsinfo::kTrailValue);
}

// The reserved sectors, the boot sector last: the disk takes its new
// identity once everything it describes is in place.
Status write_boot_area(const FormatLayout& layout, const VolumeId& id,
                       const VolumeWriter& write) {
  Status done = write_zeros(write, sector_offset(1),
                            sector_offset(layout.reserved_sectors - 1u));
  uint8_t boot_sector[kSectorBytes];
  build_boot_sector(layout, id, boot_sector);
  if (done && layout.type == FatType::Fat32) {
    uint8_t info[kSectorBytes];
    build_fsinfo(layout, info);
    done = write_sector(write, kFsInfoAt, info);
    if (done) done = write_sector(write, kBackupBootAt + kFsInfoAt, info);
    if (done) done = write_sector(write, kBackupBootAt, boot_sector);
  }
  return done ? write_sector(write, 0, boot_sector) : done;
}

// What a refused write of the image is to DOS.
Error write_error(int host_error) {
  switch (host_error) {
    case EROFS:
    case EBADF:
    case EPERM:
    case EACCES:
      return Error::WriteProtect;
    case ENOSPC:
    case EFBIG:
      return Error::DiskFull;
    default:
      return Error::AccessDenied;
  }
}

// The image file, opened for writing; one that does not exist yet is
// made as a blank 1.44M diskette image.
Result<int> open_image(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor >= 0 || errno != ENOENT)
    return descriptor >= 0 ? Result<int>{descriptor}
                           : Result<int>::fail(write_error(errno), -1);
  descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return Result<int>::fail(write_error(errno), -1);
  if (ftruncate(descriptor, static_cast<off_t>(kNewImageBytes)) != 0) {
    const Error error = write_error(errno);
    close(descriptor);
    unlink(path.c_str());
    return Result<int>::fail(error, -1);
  }
  return Result<int>{descriptor};
}

}  // namespace

uint32_t FormatLayout::root_sectors() const {
  return (uint32_t{root_entries} * entry::kSize + kSectorBytes - 1) /
         kSectorBytes;
}

uint32_t FormatLayout::first_data_sector() const {
  return reserved_sectors + uint32_t{fat_count} * fat_sectors + root_sectors();
}

uint32_t FormatLayout::clusters() const {
  const uint32_t system = first_data_sector();
  return system >= total_sectors
             ? 0
             : (total_sectors - system) / sectors_per_cluster;
}

std::optional<FormatLayout> choose_layout(uint64_t volume_bytes,
                                          uint32_t hidden_sectors) {
  const uint64_t sectors = volume_bytes / kSectorBytes;
  if (sectors < kSmallestVolume || sectors > 0xFFFF'FFFF) return std::nullopt;
  FormatLayout layout = fixed_layout(static_cast<uint32_t>(sectors));
  for (const DisketteFormat& d : kDiskettes)
    if (d.bytes == volume_bytes && hidden_sectors == 0)
      layout = diskette_layout(d);
  layout.hidden_sectors = hidden_sectors;
  if (!clusters_fit_type(layout)) return std::nullopt;
  return layout;
}

void build_boot_sector(const FormatLayout& layout, const VolumeId& id,
                       uint8_t (&sector)[kSectorBytes]) {
  std::memset(sector, 0, kSectorBytes);
  put_common_block(layout, sector);
  put_extended_block(layout, id, sector);
  put_boot_program(layout.type == FatType::Fat32 ? kCodeAt32 : kCodeAt12,
                   sector);
  sector[boot::kSignature] = boot::kSignature0;
  sector[boot::kSignature + 1] = boot::kSignature1;
}

Status write_file_system(const FormatLayout& layout, const VolumeId& id,
                         const VolumeWriter& write) {
  if (id.label.size() > boot::kLabelSize) return Status{Error::InvalidData};
  Status done = write_fats(layout, write);
  if (done) done = write_root(layout, id, write);
  return done ? write_boot_area(layout, id, write) : done;
}

VolumeWriter host_file_writer(int descriptor, uint64_t base) {
  return [descriptor, base](uint64_t offset, const uint8_t* bytes,
                            size_t size) {
    while (size > 0) {
      const ssize_t put =
          pwrite(descriptor, bytes, size, static_cast<off_t>(base + offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        return Status{put < 0 ? write_error(errno) : Error::DiskFull};
      bytes += put;
      size -= static_cast<size_t>(put);
      offset += static_cast<uint64_t>(put);
    }
    return Status{};
  };
}

Status format_image_file(const std::string& path, const VolumeId& id) {
  Result<int> opened = open_image(path);
  if (!opened) return Status{opened.error};
  const off_t size = lseek(opened.value, 0, SEEK_END);
  std::optional<FormatLayout> layout =
      size < 0 ? std::nullopt : choose_layout(static_cast<uint64_t>(size));
  Status done{Error::BadFormat};
  if (layout)
    done = write_file_system(*layout, id, host_file_writer(opened.value, 0));
  if (done && fsync(opened.value) != 0) done = Status{write_error(errno)};
  close(opened.value);
  return done;
}

}  // namespace dos::fat
