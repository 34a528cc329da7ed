// Boot sectors and partition tables from the input: a BPB that parses
// describes areas that fit inside the volume and a FAT that holds every
// cluster; finding the volume never reads past the image.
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
  auto span = dos::fat::volume_span(image);
  if (span)
    fuzz::check(span.value.offset + span.value.bytes <= image.size(),
                "the volume's span lies on the image");
  return 0;
}
