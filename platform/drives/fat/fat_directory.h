// Directories of a FAT volume: the fixed root of FAT12/16 or a chain of
// clusters, read as 32-byte slots; the files in them with the long-name
// slots written before them by other systems.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/hdr/error.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/fat/fat_volume.h"

namespace dos::fat {

// The root directory's cluster in these calls, whatever the FAT type.
inline constexpr uint32_t kRoot = 0;
// DOS keeps no more entries than this in one directory.
inline constexpr size_t kMaxSlots = 65536;

// The fields of a short directory entry DOS works with.
struct DirEntry {
  Name11 name{};
  uint8_t attributes = 0;
  FileTime time;
  uint32_t cluster = 0;  // first cluster; 0 for an empty file
  uint32_t size = 0;
};

// Decodes a short entry (a leading 05h stands for E5h).
DirEntry decode_entry(const uint8_t* bytes);
// Writes the fields into a slot's 32 bytes, leaving the others as they are.
void encode_entry(const DirEntry& entry, uint8_t* bytes, FatType type);

// The checksum of a short name that its long-name slots carry.
uint8_t lfn_checksum(const Name11& name);

// One slot of a directory and the image offset it lies at.
struct Slot {
  uint64_t offset = 0;
  std::array<uint8_t, 32> bytes{};
};

struct Directory {
  uint32_t cluster = kRoot;        // as asked: kRoot or the first cluster
  std::vector<uint32_t> clusters;  // the chain; empty for a fixed root
  std::vector<Slot> slots;
  bool broken = false;  // its chain goes wrong after these clusters
};

// Reads a directory: its whole chain, or as much of it as is sound, up to
// what DOS lets a directory hold (a broken one is not grown). DataError
// when not even its first cluster can be read.
Result<Directory> read_directory(Volume& volume, uint32_t cluster);

// A file, folder or label in a directory: its short entry at `slot` and
// the long-name slots that belong to it, from `first` (== slot when it
// has none). Long-name slots whose checksum does not match are left out.
struct Item {
  size_t slot = 0;
  size_t first = 0;
  DirEntry entry;
  std::u16string long_name;
};

// The items of a directory, up to its end mark; deleted slots are skipped.
std::vector<Item> items_of(const Directory& dir);

// A directory as last read and its items, kept current by taking in the
// slots written into it.
struct Listing {
  Directory dir;
  std::vector<Item> items;
  // The positions in `items` of each name, built when first asked for and
  // dropped when the items change.
  std::map<Name11, std::vector<size_t>> by_name;
  bool named = false;
};

// The positions in the listing's items of those named `name`, in order.
const std::vector<size_t>& items_named(Listing& listing, const Name11& name);

// Takes in a slot just written when it lies in the listing's directory,
// its items brought up to date; a slot elsewhere leaves it as it is.
void take_slot(const Volume& volume, Listing& listing, const Slot& slot);

// Long-name slots before the end mark that belong to no item: pieces a
// write cut short left, or a long name whose short name another system
// changed. Their indexes, in order.
std::vector<size_t> stray_long_name_slots(const Directory& dir,
                                          const std::vector<Item>& items);

// Writes one slot back to the image.
Status write_slot(Volume& volume, const Slot& slot);
// Writes slots back, those that lie one after another on the disk in one
// write, so that an item's long name and short entry change together.
Status write_slots(Volume& volume, std::span<const Slot> slots);
// Marks an item's slots, its long name and its short entry, deleted.
Status delete_item(Volume& volume, Directory& dir, const Item& item);

// The index of `count` adjacent free slots, the directory grown by a zeroed
// cluster when it has none (a full fixed root is AccessDenied, as in DOS).
Result<size_t> free_slots(Volume& volume, Directory& dir, size_t count);

// The first cluster a directory's ".." entry names for its parent.
inline uint32_t parent_cluster_value(uint32_t parent, const Volume& volume) {
  return parent == volume.bpb().root_cluster || parent == kRoot ? 0 : parent;
}

}  // namespace dos::fat
