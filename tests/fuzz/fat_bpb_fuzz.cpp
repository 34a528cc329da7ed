// Boot sectors and partition tables from the input: a BPB that parses
// describes areas that fit inside the volume and a FAT that holds every
// cluster; finding the volume, by default or in a partition of a number,
// never reads past the image and never takes a volume larger than its
// partition.
#include <cstdint>
#include <vector>

#include "platform/drives/fat/fat_bpb.h"
#include "platform/drives/fat/fat_image.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_layout(const dos::fat::Bpb& b, uint64_t volume_bytes) {
  using dos::fat::FatType;
  fuzz::check(b.bytes_per_sector >= 512 && b.sectors_per_cluster > 0,
              "sizes are not zero");
  fuzz::check(b.data_sector < b.total_sectors, "the data area is inside");
  fuzz::check(b.clusters > 0, "there is a cluster");
  fuzz::check(uint64_t{b.clusters} * b.sectors_per_cluster <=
                  b.total_sectors - b.data_sector,
              "the clusters fit the data area");
  fuzz::check(uint64_t{b.root_sector} * b.bytes_per_sector <= volume_bytes,
              "the FATs are on the image");
  const uint64_t width2 = b.type == FatType::Fat12   ? 3
                          : b.type == FatType::Fat16 ? 4
                                                     : 8;
  fuzz::check((uint64_t{b.clusters} + 2) * width2 / 2 <=
                  uint64_t{b.sectors_per_fat} * b.bytes_per_sector,
              "the FAT holds every cluster");
  if (b.type == FatType::Fat32)
    fuzz::check(b.root_cluster >= 2 && b.root_cluster <= b.last_cluster(),
                "the FAT32 root is a data cluster");
  else
    fuzz::check(b.root_entries > 0, "a fixed root has room");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 512) bytes.resize(512);
  if (auto bpb = dos::fat::parse_bpb(bytes, bytes.size() * 64))
    check_layout(*bpb, bytes.size() * 64);
  // The same bytes as a whole image: a bare volume or an MBR disk.
  dos::fat::MemoryImage image(std::vector<uint8_t>(data, data + size));
  uint64_t offset = 0;
  auto found = dos::fat::find_volume(image, offset);
  if (found) check_layout(found.value, image.size() - offset);
  const dos::fat::VolumeSearch span = dos::fat::format_span(image, 0);
  if (span.trouble == dos::fat::DiskTrouble::None)
    fuzz::check(span.span.offset + span.span.bytes <= image.size(),
                "the volume's span lies on the image");
  // A partition by number, from the input's last byte: what is found lies
  // inside its partition, and the partition inside the disk.
  const uint32_t number = size == 0 ? 1 : data[size - 1] % 12;
  const dos::fat::VolumeSearch found_in = dos::fat::find_volume(image, number);
  if (found_in.bpb) {
    check_layout(*found_in.bpb, found_in.span.bytes);
    fuzz::check(found_in.span.offset + found_in.span.bytes <= image.size() ||
                    found_in.partition == 0,
                "a partition lies on the disk");
    fuzz::check(
        found_in.partition == 0 || uint64_t{found_in.bpb->total_sectors} *
                                           found_in.bpb->bytes_per_sector <=
                                       found_in.span.bytes,
        "a volume lies inside its partition");
  }
  const dos::fat::VolumeSearch place = dos::fat::format_span(image, number);
  if (place.trouble == dos::fat::DiskTrouble::None)
    fuzz::check(place.span.offset + place.span.bytes <= image.size(),
                "a format stays on the disk");
  return 0;
}
