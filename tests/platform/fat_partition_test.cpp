// Partition tables as hostile or unusual as disks get: the numbering of
// primary and logical partitions, chains that loop, entries that overlap
// or reach past the disk, GPT disks; and the volume a search picks.
#include "platform/drives/fat/fat_partition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/dos/hdr/partition.h"
#include "platform/drives/fat/fat_bpb.h"
#include "platform/drives/fat/fat_format.h"
#include "platform/drives/fat/fat_volume.h"

namespace dos::fat {
namespace {

struct Entry {
  uint8_t type;
  uint32_t first;
  uint32_t sectors;
};

// A table sector at a sector of the disk: up to four entries, the
// signature.
void put_table(std::vector<uint8_t>& disk, uint64_t sector,
               const std::vector<Entry>& entries) {
  uint8_t* s = disk.data() + sector * 512;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = s + mbr::kTable + i * mbr::kEntrySize;
    e[mbr::kType] = entries[i].type;
    put32(e + mbr::kFirstLba, entries[i].first);
    put32(e + mbr::kSectorCount, entries[i].sectors);
  }
  s[boot::kSignature] = boot::kSignature0;
  s[boot::kSignature + 1] = boot::kSignature1;
}

constexpr uint32_t kDiskSectors = 20000;

std::vector<uint8_t> blank_disk() {
  return std::vector<uint8_t>(kDiskSectors * 512, 0);
}

// Number, type, first sector and fault of each partition, for a message.
std::string described(const std::optional<PartitionTable>& table) {
  if (!table) return "no table";
  std::string out = table->gpt ? "gpt" : "";
  for (const Partition& p : table->partitions)
    out += (out.empty() ? "" : " ") + std::to_string(p.number) + ":" +
           std::to_string(p.type) + "@" + std::to_string(p.first) +
           (p.fault == PartitionFault::None       ? ""
            : p.fault == PartitionFault::PastDisk ? "!past"
            : p.fault == PartitionFault::Overlaps ? "!overlaps"
                                                  : "!outside");
  return out;
}

std::string table_of(std::vector<uint8_t> disk) {
  MemoryImage image(std::move(disk));
  return described(read_partition_table(image));
}

TEST(PartitionTable, NumbersPrimaryAndLogicalPartitionsAsLinuxDoes) {
  std::vector<uint8_t> disk = blank_disk();
  // Slot 2 is empty and keeps its number; the extended partition itself
  // is no drive; its chain gives 5 and 6.
  put_table(
      disk, 0,
      {{0x06, 2048, 1000}, {0, 0, 0}, {0x05, 4000, 6000}, {0x0B, 12000, 1000}});
  put_table(disk, 4000, {{0x06, 64, 1000}, {0x05, 2000, 3000}});
  put_table(disk, 6000, {{0x0C, 64, 2000}});
  EXPECT_EQ(table_of(disk), "1:6@2048 4:11@12000 5:6@4064 6:12@6064");
}

TEST(PartitionTable, FaultyEntriesAreMarkedAndOnlyThey) {
  struct Case {
    const char* what;
    std::vector<Entry> primaries;
    std::vector<std::pair<uint64_t, std::vector<Entry>>> records;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"two primaries overlap, a third is sound",
       {{0x06, 2048, 1000}, {0x06, 2500, 1000}, {0x06, 5000, 100}},
       {},
       "1:6@2048!overlaps 2:6@2500!overlaps 3:6@5000"},
      {"past the end of the disk",
       {{0x06, 2048, 100}, {0x0C, 19000, 2000}},
       {},
       "1:6@2048 2:12@19000!past"},
      {"over the table itself",
       {{0x06, 0, 100}, {0x06, 2048, 100}},
       {},
       "1:6@0!overlaps 2:6@2048"},
      {"a logical drive outside its extended partition",
       {{0x0F, 4000, 1000}},
       {{4000, {{0x06, 64, 100}, {0x05, 500, 100}}}, {4500, {{0x06, 900, 50}}}},
       "5:6@4064 6:6@5400!outside"},
      {"a logical drive over a primary one",
       {{0x06, 2048, 3000}, {0x85, 4000, 4000}},
       {{4000, {{0x06, 64, 100}, {0x05, 1000, 1000}}},
        {5000, {{0x06, 64, 100}}}},
       "1:6@2048!overlaps 5:6@4064!overlaps 6:6@5064"},
      {"a chain that loops back to itself ends",
       {{0x05, 4000, 4000}},
       {{4000, {{0x06, 64, 100}, {0x05, 0, 4000}}}},
       "5:6@4064"},
      {"a GPT disk", {{0xEE, 1, kDiskSectors - 1}}, {}, "gpt 1:238@1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> disk = blank_disk();
    put_table(disk, 0, c.primaries);
    for (const auto& [sector, entries] : c.records)
      put_table(disk, sector, entries);
    EXPECT_EQ(table_of(disk), c.expected);
  }
}

TEST(PartitionTable, ABootSectorOrABlankDiskHoldsNone) {
  std::vector<uint8_t> blank = blank_disk();
  EXPECT_EQ(table_of(blank), "no table");
  std::vector<uint8_t> empty_table = blank_disk();
  put_table(empty_table, 0, {});
  EXPECT_EQ(table_of(empty_table), "no table");
  std::vector<uint8_t> code = blank_disk();  // boot code where entries lie
  put_table(code, 0, {{0x06, 2048, 100}});
  code[mbr::kTable + mbr::kEntrySize] = 0x3C;
  EXPECT_EQ(table_of(code), "no table");
}

// A disk with a FAT16 volume in partition `number`'s place, its boot
// sector claiming `claimed` sectors.
std::vector<uint8_t> disk_with_volume(uint32_t first, uint32_t sectors,
                                      uint32_t claimed) {
  std::vector<uint8_t> disk = blank_disk();
  const std::optional<Bpb> layout = choose_layout(uint64_t{claimed} * 512);
  uint8_t boot[kSectorBytes];
  build_boot_sector(*layout, VolumeId{}, boot);
  std::copy(std::begin(boot), std::end(boot), disk.begin() + first * 512);
  put_table(disk, 0, {{0x83, 100, 1000}, {0x06, first, sectors}});
  return disk;
}

TEST(PartitionTable, AVolumeMustLieInsideItsPartition) {
  const struct {
    const char* what;
    uint32_t partition;
    uint32_t sectors;
    uint32_t claimed;
    DiskTrouble trouble;
  } cases[] = {
      {"fits", 0, 16384, 16384, DiskTrouble::None},
      {"fits, asked for by number", 2, 16384, 16000, DiskTrouble::None},
      {"claims more than its partition", 0, 8192, 16384,
       DiskTrouble::VolumeTooLarge},
      {"no such partition", 3, 16384, 16384, DiskTrouble::NoSuchPartition},
      {"a partition of no file system", 1, 16384, 16384, DiskTrouble::NotDos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryImage image(disk_with_volume(2048, c.sectors, c.claimed));
    const VolumeSearch found = find_volume(image, c.partition);
    EXPECT_EQ(found.trouble, c.trouble);
    EXPECT_EQ(found.bpb.has_value(), c.trouble == DiskTrouble::None);
    if (found.bpb) {
      EXPECT_EQ(found.span.offset, 2048u * 512);
    } else {
      EXPECT_EQ(found.error, Error::UnknownMedia);
    }
  }
}

TEST(PartitionTable, AFormatNeverTakesAPartitionedDiskWhole) {
  std::vector<uint8_t> linux_only = blank_disk();
  put_table(linux_only, 0, {{0x83, 2048, 4000}});
  std::vector<uint8_t> gpt = blank_disk();
  put_table(gpt, 0, {{0xEE, 1, kDiskSectors - 1}});
  std::vector<uint8_t> fat = blank_disk();
  put_table(fat, 0, {{0x83, 100, 1000}, {0x06, 2048, 8000}});
  const struct {
    const char* what;
    std::vector<uint8_t>& disk;
    uint32_t partition;
    DiskTrouble trouble;
    uint64_t offset;
  } cases[] = {
      {"only a Linux partition", linux_only, 0, DiskTrouble::NotDos, 0},
      {"the Linux partition by number", linux_only, 1,
       DiskTrouble::NotFatPartition, 0},
      {"a GPT disk", gpt, 0, DiskTrouble::Gpt, 0},
      {"the first FAT partition", fat, 0, DiskTrouble::None, 2048 * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryImage image(c.disk);
    const VolumeSearch place = format_span(image, c.partition);
    EXPECT_EQ(place.trouble, c.trouble);
    if (c.trouble == DiskTrouble::None) {
      EXPECT_EQ(place.span.offset, c.offset);
    }
  }
  MemoryImage blank(blank_disk());
  EXPECT_EQ(format_span(blank, 0).span.bytes, kDiskSectors * 512u);
}

}  // namespace
}  // namespace dos::fat

namespace dos::fat {
namespace {

// The image access itself keeps a volume on its own sectors, whatever
// the layers above it ask.
TEST(PartitionTable, AVolumeReadsAndWritesOnlyItsOwnSectors) {
  const uint64_t first = 2048 * 512;
  const std::optional<Bpb> layout = choose_layout(1440 * 1024);
  ASSERT_TRUE(layout);
  const uint64_t end = first + uint64_t{layout->total_sectors} * 512;
  MemoryImage image(std::vector<uint8_t>(end + 4096, 0x5A));
  Volume volume(image, first, *layout);
  uint8_t byte = 1;
  for (const uint64_t outside : {first - 1, end, end + 100})
    EXPECT_EQ(volume.image().write(outside, &byte, 1).error,
              Error::SectorNotFound);
  EXPECT_EQ(volume.image().write(end - 1, &byte, 2).error,
            Error::SectorNotFound);
  EXPECT_EQ(volume.image().read(first - 1, &byte, 1).error,
            Error::SectorNotFound);
  EXPECT_TRUE(volume.image().write(first, &byte, 1));
  EXPECT_TRUE(volume.image().write(end - 1, &byte, 1));
  EXPECT_EQ(image.bytes()[first - 1], 0x5A);
  EXPECT_EQ(image.bytes()[end], 0x5A);
}

}  // namespace
}  // namespace dos::fat
