// Reading an MBR partition table and its chain of extended boot records.
#include "platform/drives/fat/fat_partition.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/dos/hdr/partition.h"

namespace dos::fat {
namespace {

constexpr uint8_t kExtendedTypes[] = {0x05, 0x0F, 0x85};
constexpr uint8_t kGptProtective = 0xEE;
// A chain of more logical drives than this is taken to loop.
constexpr size_t kMostLogicalDrives = 256;
// Stands for no index in both index fields of Claim; no vector element can have this index.
constexpr size_t kNone = SIZE_MAX;

using Sector = std::array<uint8_t, kTableSectorBytes>;

// The first field is as the table stores it. What it is counted from depends on the sector that
// holds the entry, so the caller adds the base.
struct Entry {
  uint8_t status = 0;
  uint8_t type = 0;
  uint32_t first = 0;
  uint32_t sectors = 0;
  bool in_use() const { return type != 0 && sectors != 0; }
};

Entry entry_of(const Sector& sector, uint32_t index) {
  const uint8_t* e = sector.data() + mbr::kTable + index * mbr::kEntrySize;
  return {e[mbr::kStatus], e[mbr::kType], get32(e + mbr::kFirstLba),
          get32(e + mbr::kSectorCount)};
}

bool is_extended(uint8_t type) {
  return std::find(std::begin(kExtendedTypes), std::end(kExtendedTypes),
                   type) != std::end(kExtendedTypes);
}

bool has_signature(const Sector& s) {
  return s[boot::kSignature] == boot::kSignature0 &&
         s[boot::kSignature + 1] == boot::kSignature1;
}

bool read_sector(Image& disk, uint64_t number, Sector& sector) {
  return static_cast<bool>(
      disk.read(number * kTableSectorBytes, sector.data(), sector.size()));
}

// Sectors an entry or a table claims: a data partition (partition is its
// index), an extended partition or a table sector (inside is the extended
// partition's claim that holds it, for those within one).
struct Claim {
  uint64_t first = 0;
  uint64_t sectors = 0;
  size_t partition = kNone;
  size_t inside = kNone;
};

// Claims and partitions refer to each other by index, not by pointer, because both vectors grow
// while the tables are read.
struct Reader {
  Image& disk;
  PartitionTable table;
  std::vector<Claim> claims;

  void add_partition(uint32_t number, const Entry& e, uint64_t first,
                     size_t inside) {
    // The claim goes in first, so that the size of the partition list is still the index the new
    // partition is about to get.
    claims.push_back({first, e.sectors, table.partitions.size(), inside});
    table.partitions.push_back({number, e.type, first, e.sectors});
  }
  void read_primaries(const Sector& mbr_sector, std::vector<size_t>& extended);
  void read_logical_drives(size_t container, uint32_t& number);
  void judge();
};

void Reader::read_primaries(const Sector& mbr_sector,
                            std::vector<size_t>& extended) {
  // With this claim, a partition that starts at sector 0 is marked as overlapping.
  claims.push_back({0, 1});  // the table itself
  for (uint32_t i = 0; i < mbr::kEntries; ++i) {
    const Entry e = entry_of(mbr_sector, i);
    if (!e.in_use()) continue;
    if (e.type == kGptProtective) table.gpt = true;
    if (is_extended(e.type)) {
      // Taken before the push, the size is the index of the extended partition's own claim, which
      // its logical drives later name as their container.
      extended.push_back(claims.size());
      claims.push_back({e.first, e.sectors});
    } else {
      // The number comes from the place in the table, so empty entries leave gaps: an entry alone
      // in the third place is partition 3.
      add_partition(i + 1, e, e.first, kNone);
    }
  }
}

// Each extended boot record holds logical drives, counted from itself, and
// the link to the next record, counted from the extended partition.
void Reader::read_logical_drives(size_t container, uint32_t& number) {
  const uint64_t base = claims[container].first;
  std::set<uint64_t> seen;
  // The set of visited records stops a chain that links back to itself. The limit counts the
  // primary partitions too and is tested between records, not between entries.
  for (uint64_t record = base; table.partitions.size() < kMostLogicalDrives &&
                               seen.insert(record).second;) {
    Sector sector{};
    if (!read_sector(disk, record, sector) || !has_signature(sector)) return;
    claims.push_back({record, 1, kNone, container});
    std::optional<uint64_t> next;
    for (uint32_t i = 0; i < mbr::kEntries; ++i) {
      const Entry e = entry_of(sector, i);
      if (!e.in_use()) continue;
      if (!is_extended(e.type))
        add_partition(number++, e, record + e.first, container);
      else if (!next)
        next = base + e.first;
    }
    if (!next) return;
    record = *next;
  }
}

// Ranges are half open, so neighbours may touch: 37 sectors from 63 end at 100 and do not overlap
// a claim that starts at 100.
bool overlap(const Claim& a, const Claim& b) {
  return a.first < b.first + b.sectors && b.first < a.first + a.sectors;
}

// Whether one claim is the extended partition that holds the other.
bool holds(const std::vector<Claim>& claims, size_t outer, size_t inner) {
  return claims[inner].inside == outer;
}

// Needs the claims of all tables, so it runs last. The first fault found stays: a partition marked
// for overlapping an earlier claim keeps that mark even if it also reaches past the disk.
void Reader::judge() {
  const uint64_t disk_sectors = disk.size() / kTableSectorBytes;
  auto fault = [&](const Claim& c, PartitionFault f) {
    // Tables and extended partitions have no entry to mark; they still count against the
    // partitions that overlap them.
    if (c.partition == kNone) return;
    PartitionFault& mark = table.partitions[c.partition].fault;
    if (mark == PartitionFault::None) mark = f;
  };
  for (size_t i = 0; i < claims.size(); ++i) {
    const Claim& c = claims[i];
    if (c.first + c.sectors > disk_sectors) fault(c, PartitionFault::PastDisk);
    if (c.inside != kNone) {
      const Claim& box = claims[c.inside];
      if (c.first < box.first || c.first + c.sectors > box.first + box.sectors)
        fault(c, PartitionFault::OutsideExtended);
    }
    // Looks at every pair once. A drive may lie in its own extended partition, but not on a table
    // sector or in another extended partition.
    for (size_t j = i + 1; j < claims.size(); ++j)
      if (overlap(c, claims[j]) && !holds(claims, i, j) &&
          !holds(claims, j, i)) {
        fault(c, PartitionFault::Overlaps);
        fault(claims[j], PartitionFault::Overlaps);
      }
  }
}

bool looks_like_table(const Sector& s) {
  if (!has_signature(s)) return false;
  bool used = false;
  for (uint32_t i = 0; i < mbr::kEntries; ++i) {
    const Entry e = entry_of(s, i);
    // Checked for empty entries too: a boot sector can carry the same signature, with other bytes
    // where the entries would be.
    if (e.status != 0x00 && e.status != 0x80) return false;
    used = used || e.in_use();
  }
  return used;
}

}  // namespace

std::optional<PartitionTable> read_partition_table(Image& disk) {
  Sector first{};
  if (!read_sector(disk, 0, first) || !looks_like_table(first))
    return std::nullopt;
  Reader reader{disk, {}, {}};
  std::vector<size_t> extended;
  reader.read_primaries(first, extended);
  // Runs on across all extended partitions, so logical drives get no number twice.
  uint32_t number = mbr::kEntries + 1;
  for (size_t container : extended)
    reader.read_logical_drives(container, number);
  reader.judge();
  return reader.table;
}

// The result points into the table's own vector and is null for an unknown number. Faulty
// partitions are returned like others, so the caller has to look at the fault.
const Partition* partition_numbered(const PartitionTable& table,
                                    uint32_t number) {
  for (const Partition& p : table.partitions)
    if (p.number == number) return &p;
  return nullptr;
}

}  // namespace dos::fat
