// What the FAT fuzz targets share: an image of zeros that holds only what
// is written to it, so a FAT32 volume of 66,000 clusters costs a few
// sectors, and the boot sector of a small volume of each FAT type.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/fat/fat_bpb.h"
#include "platform/drives/fat/fat_image.h"

namespace fuzz {

class SparseImage final : public dos::fat::Image {
 public:
  explicit SparseImage(uint64_t size) : size_(size) {}
  dos::Status read(uint64_t offset, uint8_t* data, size_t size) override {
    return pieces(offset, size,
                  [&](uint64_t sector, size_t within, size_t done, size_t n) {
                    auto it = sectors_.find(sector);
                    if (it == sectors_.end())
                      std::memset(data + done, 0, n);
                    else
                      std::memcpy(data + done, it->second.data() + within, n);
                  });
  }
  dos::Status write(uint64_t offset, const uint8_t* data,
                    size_t size) override {
    return pieces(offset, size,
                  [&](uint64_t sector, size_t within, size_t done, size_t n) {
                    std::vector<uint8_t>& bytes = sectors_[sector];
                    if (bytes.empty()) bytes.resize(kSector);
                    std::memcpy(bytes.data() + within, data + done, n);
                  });
  }
  uint64_t size() const override { return size_; }
  bool writable() const override { return true; }
  // Grows for nothing: sectors never written read as zeros.
  dos::Status grow_to(uint64_t bytes) override {
    if (bytes < size_) return dos::Status{dos::Error::WriteFault};
    size_ = bytes;
    return {};
  }

 private:
  static constexpr size_t kSector = 512;
  // Calls take(sector, offset within it, bytes done, count) for each
  // sector the range touches.
  template <class Take>
  dos::Status pieces(uint64_t offset, size_t size, Take take) {
    if (offset > size_ || size > size_ - offset)
      return dos::Status{dos::Error::SectorNotFound};
    for (size_t done = 0; done < size;) {
      const uint64_t at = offset + done;
      const size_t within = at % kSector;
      const size_t n = std::min(kSector - within, size - done);
      take(at / kSector, within, done, n);
      done += n;
    }
    return {};
  }
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> sectors_;
};

// A volume's boot sector and where its areas start, counted from the
// boot sector, which lies at sector `base` of the disk.
struct Template {
  uint8_t boot[512] = {};
  uint32_t fat_sector = 0;
  uint32_t fat_sectors = 0;
  uint32_t root_sector = 0;  // fixed root; data start on FAT32
  uint32_t total_sectors = 0;
  uint32_t base = 0;  // 0: a bare volume; else its partition's start
  uint8_t partition_type = 0;
  uint64_t disk_bytes() const { return (uint64_t{base} + total_sectors) * 512; }
};

// A small volume of a FAT type (0 FAT12, 1 FAT16, 2 FAT32): 512-byte
// sectors, one per cluster, two FATs.
inline Template small_volume(int type) {
  namespace boot = dos::boot;
  static constexpr uint32_t kClusters[] = {200, 4200, 66000};
  static constexpr uint32_t kFatSectors[] = {1, 17, 516};
  Template t;
  const bool fat32 = type == 2;
  const uint16_t reserved = fat32 ? 32 : 1;
  const uint16_t root_entries = fat32 ? 0 : 64;
  t.fat_sector = reserved;
  t.fat_sectors = kFatSectors[type];
  t.root_sector = reserved + 2 * t.fat_sectors;
  t.total_sectors = t.root_sector + root_entries / 16 + kClusters[type];
  uint8_t* b = t.boot;
  dos::put16(b + boot::kBytesPerSector, 512);
  b[boot::kSectorsPerCluster] = 1;
  dos::put16(b + boot::kReservedSectors, reserved);
  b[boot::kFatCount] = 2;
  dos::put16(b + boot::kRootEntries, root_entries);
  dos::put32(b + boot::kTotalSectors32, t.total_sectors);
  b[boot::kMedia] = 0xF8;
  if (fat32) {
    dos::put32(b + boot::kSectorsPerFat32, t.fat_sectors);
    dos::put32(b + boot::kRootCluster, 2);
    dos::put16(b + boot::kFsInfoSector, 1);
  } else {
    dos::put16(b + boot::kSectorsPerFat16,
               static_cast<uint16_t>(t.fat_sectors));
  }
  b[boot::kSignature] = boot::kSignature0;
  b[boot::kSignature + 1] = boot::kSignature1;
  static constexpr uint8_t kTypes[] = {0x01, 0x06, 0x0C};
  t.partition_type = kTypes[type];
  return t;
}

// The volume both bare and as the first partition of an MBR disk, so that
// every target also runs where the volume does not start the image.
inline std::array<Template, 2> layouts(const Template& bare) {
  Template partitioned = bare;
  partitioned.base = 63;
  return {bare, partitioned};
}

// The template's volume with the bytes written at a sector.
inline void put_at(SparseImage& image, uint32_t sector,
                   std::string_view bytes) {
  // The template's sectors: always within the image.
  static_cast<void>(image.write(uint64_t{sector} * 512,
                                reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size()));
}

// The boot sector, and for a partition the MBR that holds it.
inline void put_boot(SparseImage& image, const Template& t) {
  if (t.base != 0) {
    uint8_t mbr[512] = {};
    uint8_t* entry = mbr + 446;
    entry[4] = t.partition_type;
    dos::put32(entry + 8, t.base);
    dos::put32(entry + 12, t.total_sectors);
    mbr[510] = dos::boot::kSignature0;
    mbr[511] = dos::boot::kSignature1;
    put_at(image, 0, {reinterpret_cast<const char*>(mbr), 512});
  }
  put_at(image, t.base, {reinterpret_cast<const char*>(t.boot), 512});
}

// The template's boot sector, then the input: its first bytes as the root
// and the clusters after it, the 512 after them as the first FAT sector of
// the first copy (of both copies when asked).
inline void fill_from_input(SparseImage& image, const Template& t,
                            std::string_view input, bool both_fats) {
  put_boot(image, t);
  const size_t tree = std::min<size_t>(input.size(), 6 * 512);
  put_at(image, t.base + t.root_sector, input.substr(0, tree));
  const std::string_view fat = input.substr(tree, 512);
  put_at(image, t.base + t.fat_sector, fat);
  if (both_fats) put_at(image, t.base + t.fat_sector + t.fat_sectors, fat);
}

}  // namespace fuzz
