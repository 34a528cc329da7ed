// The partition table of a hard disk: the four primary entries of its
// master boot record and the logical drives chained through an extended
// partition, numbered as Linux numbers them (1-4 the primary entries by
// their place, 5 and up the logical drives in the order of their chain).
// An entry that reaches past the disk or out of its extended partition, or
// whose sectors another entry (or a table) claims too, is faulty: which
// file system owns those sectors cannot be told.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/drives/fat/fat_image.h"

namespace dos::fat {

// Partition tables count in sectors of this size.
inline constexpr uint32_t kTableSectorBytes = 512;

enum class PartitionFault : uint8_t {
  None,
  PastDisk,         // reaches past the end of the disk
  OutsideExtended,  // a logical drive not inside its extended partition
  Overlaps,         // shares sectors with another entry or a table
};

struct Partition {
  uint32_t number = 0;  // 1-4 primary, 5 and up logical
  uint8_t type = 0;     // the system indicator
  uint64_t first = 0;   // first sector, counted from the start of the disk
  uint64_t sectors = 0;
  PartitionFault fault = PartitionFault::None;

  uint64_t offset() const { return first * kTableSectorBytes; }
  uint64_t bytes() const { return sectors * kTableSectorBytes; }
};

struct PartitionTable {
  bool gpt = false;  // a protective entry (EEh): the real table is a GPT
  std::vector<Partition> partitions;  // the data partitions, by number
};

// The table in a disk's first sector, if it holds one: the boot signature,
// every entry's status 00h or 80h, and at least one entry in use. Nothing
// when it holds none (a boot sector, a blank disk).
std::optional<PartitionTable> read_partition_table(Image& disk);

// The partition of a number, if the table has it.
const Partition* partition_numbered(const PartitionTable& table,
                                    uint32_t number);

}  // namespace dos::fat
