// Directory slots, short entries and long names.
#include "platform/drives/fat/fat_directory.h"

#include <algorithm>
#include <optional>

#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/lfn_entry.h"
#include "platform/dos/hdr/little_endian.h"

namespace dos::fat {
namespace {

using DirResult = Result<Directory>;

// The test reads the attributes alone, and delete_item changes just a slot's first byte, so a
// deleted piece still passes. Callers that must tell them apart look at the first byte first.
bool is_long_name(const uint8_t* bytes) {
  return (bytes[dir_entry::kAttributes] & lfn::kAttributeMask) ==
         lfn::kAttributeValue;
}

void append_slots(Directory& dir, const std::vector<uint8_t>& bytes,
                  uint64_t offset) {
  for (size_t at = 0; at + dir_entry::kSize <= bytes.size();
       at += dir_entry::kSize) {
    Slot slot;
    // The image offset stays with each slot, so one slot can be written back or found again
    // without its directory.
    slot.offset = offset + at;
    std::copy_n(bytes.begin() + at, dir_entry::kSize, slot.bytes.begin());
    dir.slots.push_back(slot);
  }
}

DirResult read_fixed_root(Volume& volume) {
  const Bpb& bpb = volume.bpb();
  Directory dir;
  std::vector<uint8_t> bytes(size_t{bpb.root_sectors} * bpb.bytes_per_sector);
  if (Status s =
          volume.read_sectors(bpb.root_sector, bpb.root_sectors, bytes.data());
      !s)
    return DirResult::fail(s.error);
  // The sectors are read whole, but the entry count sets the directory's size. With 512-byte
  // sectors, 100 entries take 3200 bytes of the 3584 in 7 sectors, and the last 384 are no slots.
  bytes.resize(size_t{bpb.root_entries} * dir_entry::kSize);
  append_slots(
      dir, bytes,
      volume.offset() + uint64_t{bpb.root_sector} * bpb.bytes_per_sector);
  // `clusters` stays empty, which is how slot_at and free_slots recognise a fixed root.
  return DirResult{std::move(dir)};
}

// The 13 characters of one long-name slot, in order.
std::u16string piece_of(const uint8_t* bytes) {
  // A slot keeps its characters in three separate runs of 5, 6 and 2. The end of a short name is
  // not looked for here; long_name_before cuts the joined name.
  std::u16string out;
  const auto take = [&](uint32_t at, uint32_t chars) {
    for (uint32_t i = 0; i < chars; ++i)
      out += static_cast<char16_t>(get16(bytes + at + 2 * i));
  };
  take(lfn::kName1, 5);
  take(lfn::kName2, 6);
  take(lfn::kName3, 2);
  return out;
}

// The long name of the slots just before a short entry, checked piece by
// piece; empty when they are not its own.
std::u16string long_name_before(const Directory& dir, size_t slot,
                                size_t& first) {
  // Pieces are stored in reverse, so the walk goes back from the short entry and expects orders 1,
  // 2, 3 and so on. A 20-character name before slot 9 has piece 1 in slot 8 and piece 2, marked as
  // the last, in slot 7; `first` becomes 7.
  first = slot;
  // The sum is taken over the decoded name, with a leading 05h already turned back into E5h.
  const uint8_t sum =
      lfn_checksum(decode_entry(dir.slots[slot].bytes.data()).name);
  std::u16string name;
  for (uint8_t order = 1; order <= lfn::kOrderMask && first > 0; ++order) {
    const uint8_t* b = dir.slots[first - 1].bytes.data();
    if (!is_long_name(b) || b[lfn::kChecksum] != sum ||
        (b[lfn::kOrder] & lfn::kOrderMask) != order)
      break;
    name += piece_of(b);
    --first;
    if (b[lfn::kOrder] & lfn::kLastPiece) {
      // A name that fills its last piece has no terminator; find then gives npos, and min keeps
      // the whole length.
      name.resize(std::min(name.find(u'\0'), name.size()));
      return name;
    }
  }
  first = slot;  // no last piece: not a whole long name
  return {};
}

// Past the run of adjacent clusters that starts at `at`: one read each.
size_t run_end(const std::vector<uint32_t>& clusters, size_t at) {
  // For clusters 5, 6, 7, 12, a start at index 0 gives 3 and a start at 3 gives 4, so the chain
  // takes two reads.
  size_t end = at + 1;
  while (end < clusters.size() && clusters[end] == clusters[end - 1] + 1) ++end;
  return end;
}

}  // namespace

DirEntry decode_entry(const uint8_t* b) {
  DirEntry e;
  std::copy_n(b + dir_entry::kName, e.name.size(), e.name.begin());
  if (static_cast<uint8_t>(e.name[0]) == dir_entry::kE5Stand)
    e.name[0] = static_cast<char>(dir_entry::kDeleted);
  e.attributes = b[dir_entry::kAttributes];
  e.time.time = get16(b + dir_entry::kTime);
  e.time.date = get16(b + dir_entry::kDate);
  e.cluster = uint32_t{get16(b + dir_entry::kClusterLow)} |
              uint32_t{get16(b + dir_entry::kClusterHigh)} << 16;
  e.size = get32(b + dir_entry::kFileSize);
  return e;
}

void encode_entry(const DirEntry& e, uint8_t* b, FatType type) {
  std::copy_n(e.name.begin(), e.name.size(), b + dir_entry::kName);
  // An E5h in the first byte would mark the slot deleted, so a name that begins with that
  // character is stored with 05h; decode_entry turns it back.
  if (b[0] == dir_entry::kDeleted) b[0] = dir_entry::kE5Stand;
  b[dir_entry::kAttributes] = e.attributes;
  put16(b + dir_entry::kTime, e.time.time);
  put16(b + dir_entry::kDate, e.time.date);
  put16(b + dir_entry::kClusterLow, static_cast<uint16_t>(e.cluster));
  // decode_entry joins both halves without knowing the FAT type, so the high half must be 0 on
  // FAT12 and FAT16.
  put16(b + dir_entry::kClusterHigh,
        type == FatType::Fat32 ? static_cast<uint16_t>(e.cluster >> 16) : 0);
  put32(b + dir_entry::kFileSize, e.size);
}

uint8_t lfn_checksum(const Name11& name) {
  uint8_t sum = 0;
  // Each step rotates the sum right by one bit and adds the character, modulo 256. After "A" the
  // sum is 41h; for "B" it rotates to A0h, and adding 42h gives E2h.
  for (char c : name)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                               static_cast<uint8_t>(c));
  return sum;
}

Result<Directory> read_directory(Volume& volume, uint32_t cluster) {
  const Bpb& bpb = volume.bpb();
  const bool fat32 = bpb.type == FatType::Fat32;
  if (cluster == kRoot && !fat32) return read_fixed_root(volume);
  const uint32_t first = cluster == kRoot ? bpb.root_cluster : cluster;
  // The cap is kMaxSlots in clusters: 65536 slots of 32 bytes are 2 MB, or 512 clusters of 4 KB.
  // At least one cluster is asked for, however large clusters are.
  const size_t most =
      std::max<size_t>(1, kMaxSlots * dir_entry::kSize / bpb.cluster_bytes());
  Volume::Run chain = volume.follow(first, most);
  if (chain.error != Error::None) return DirResult::fail(chain.error);
  if (chain.clusters.empty()) return DirResult::fail(Error::DataError);
  Directory dir;
  dir.cluster = cluster;
  dir.broken = !chain.ended;
  dir.clusters = std::move(chain.clusters);
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at < dir.clusters.size();) {
    // Adjacent cluster numbers lie side by side on the disk, so the offset of the run's first
    // cluster serves the whole run.
    const size_t end = run_end(dir.clusters, at);
    bytes.resize((end - at) * bpb.cluster_bytes());
    const uint64_t offset = volume.cluster_offset(dir.clusters[at]);
    if (Status s = volume.image().read(offset, bytes.data(), bytes.size()); !s)
      return DirResult::fail(s.error);
    append_slots(dir, bytes, offset);
    at = end;
  }
  return DirResult{std::move(dir)};
}

std::vector<Item> items_of(const Directory& dir) {
  std::vector<Item> items;
  for (size_t i = 0; i < dir.slots.size(); ++i) {
    const uint8_t* b = dir.slots[i].bytes.data();
    if (b[0] == dir_entry::kEnd) break;
    // Long-name slots are passed over here and picked up from the short entry that follows them.
    if (b[0] == dir_entry::kDeleted || is_long_name(b)) continue;
    Item item;
    item.slot = i;
    item.entry = decode_entry(b);
    // This call also sets item.first, to `i` itself when no whole long name precedes the entry.
    item.long_name = long_name_before(dir, i, item.first);
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// The index of the slot at an image offset, when the directory holds it.
std::optional<size_t> slot_at(const Volume& volume, const Directory& dir,
                              uint64_t offset) {
  if (dir.slots.empty() || offset % dir_entry::kSize != 0) return {};
  // A fixed root is one unbroken stretch, so the index follows from the distance to its first
  // slot.
  if (dir.clusters.empty()) {
    const uint64_t first = dir.slots.front().offset;
    if (offset < first) return {};
    const uint64_t index = (offset - first) / dir_entry::kSize;
    if (index < dir.slots.size()) return static_cast<size_t>(index);
    return {};
  }
  const uint32_t bytes = volume.bpb().cluster_bytes();
  for (size_t k = 0; k < dir.clusters.size(); ++k) {
    const uint64_t base = volume.cluster_offset(dir.clusters[k]);
    if (offset < base || offset >= base + bytes) continue;
    // Slots are numbered in chain order, not disk order. With 4096-byte clusters, an offset 64
    // bytes into the third cluster (k = 2) is slot (8192 + 64) / 32 = 258.
    const size_t index =
        (k * bytes + static_cast<size_t>(offset - base)) / dir_entry::kSize;
    if (index < dir.slots.size()) return index;
    return {};
  }
  return {};
}

bool ends_before(const Directory& dir, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (dir.slots[i].bytes[0] == dir_entry::kEnd) return true;
  return false;
}

// Whether the items change beyond the one slot: an end mark written, a
// long name that may belong to the next item, or a slot past every item
// that is beyond the end mark or moves it.
bool needs_relisting(const Directory& dir, const std::vector<Item>& items,
                     size_t index) {
  const uint8_t* b = dir.slots[index].bytes.data();
  if (b[0] == dir_entry::kEnd) return true;
  if (b[0] != dir_entry::kDeleted && is_long_name(b)) return true;
  const size_t past = items.empty() ? 0 : items.back().slot + 1;
  // The end mark lies beyond the last item, so a change before that item touches at most the
  // slot's own item and the next one.
  if (index < past) return false;
  if (ends_before(dir, past, index)) return true;
  // If the last item is in slot 4 and slot 5 is filled, an end mark in slot 6 keeps the change
  // local. Other bytes in slot 6 may now be read as entries, so the list is built anew.
  return index + 1 < dir.slots.size() &&
         dir.slots[index + 1].bytes[0] != dir_entry::kEnd;
}

// The items as items_of would find them again, after slot `index` changed.
void renew_items(const Directory& dir, std::vector<Item>& items, size_t index) {
  if (needs_relisting(dir, items, index)) {
    items = items_of(dir);
    return;
  }
  const uint8_t* b = dir.slots[index].bytes.data();
  // End marks and long-name slots went to the full relisting above, so a slot that is not deleted
  // is a short entry here.
  const bool plain = b[0] != dir_entry::kDeleted;
  // Items are in slot order, so this finds the slot's own item or the place to insert one. Each
  // branch below leaves `it` on the item after the slot, which the last step relies on.
  auto it = std::lower_bound(
      items.begin(), items.end(), index,
      [](const Item& item, size_t at) { return item.slot < at; });
  if (it != items.end() && it->slot == index) {
    if (!plain) {
      it = items.erase(it);
    } else {
      it->entry = decode_entry(b);
      it->long_name = long_name_before(dir, index, it->first);
      ++it;
    }
  } else if (plain) {
    Item item;
    item.slot = index;
    item.entry = decode_entry(b);
    item.long_name = long_name_before(dir, index, item.first);
    it = items.insert(it, std::move(item)) + 1;
  }
  // The slot may have been a piece of the next item's long name.
  if (it != items.end() && it->first <= index)
    it->long_name = long_name_before(dir, it->slot, it->first);
}

}  // namespace

void take_slot(const Volume& volume, Listing& listing, const Slot& slot) {
  const std::optional<size_t> index = slot_at(volume, listing.dir, slot.offset);
  if (!index) return;
  // The new bytes must be in place first, because renew_items reads them from the directory.
  listing.dir.slots[*index].bytes = slot.bytes;
  renew_items(listing.dir, listing.items, *index);
  // The map holds positions in `items`, which an insertion or removal shifts. References that
  // items_named gave out earlier are no longer valid after this.
  listing.by_name.clear();
  listing.named = false;
}

const std::vector<size_t>& items_named(Listing& listing, const Name11& name) {
  static const std::vector<size_t> kNone;
  if (!listing.named) {
    // Going up through the items keeps each name's positions in order. `named` tells a map already
    // built for an empty directory from one not yet built.
    for (size_t i = 0; i < listing.items.size(); ++i)
      listing.by_name[listing.items[i].entry.name].push_back(i);
    listing.named = true;
  }
  auto it = listing.by_name.find(name);
  return it == listing.by_name.end() ? kNone : it->second;
}

std::vector<size_t> stray_long_name_slots(const Directory& dir,
                                          const std::vector<Item>& items) {
  // An item owns the slots from `first` up to, but not including, its short entry; long-name slots
  // outside all these ranges are stray.
  std::vector<bool> owned(dir.slots.size(), false);
  for (const Item& item : items)
    std::fill(owned.begin() + static_cast<ptrdiff_t>(item.first),
              owned.begin() + static_cast<ptrdiff_t>(item.slot), true);
  std::vector<size_t> stray;
  for (size_t i = 0; i < dir.slots.size(); ++i) {
    const uint8_t* b = dir.slots[i].bytes.data();
    if (b[0] == dir_entry::kEnd) break;
    if (b[0] != dir_entry::kDeleted && is_long_name(b) && !owned[i])
      stray.push_back(i);
  }
  return stray;
}

Status write_slot(Volume& volume, const Slot& slot) {
  return volume.image().write(slot.offset, slot.bytes.data(),
                              slot.bytes.size());
}

Status write_slots(Volume& volume, std::span<const Slot> slots) {
  for (size_t at = 0; at < slots.size();) {
    // Slots at offsets 1024, 1056 and 4096 make two writes, one of 64 bytes and one of 32.
    std::vector<uint8_t> run(slots[at].bytes.begin(), slots[at].bytes.end());
    size_t end = at + 1;
    for (; end < slots.size() &&
           slots[end].offset == slots[end - 1].offset + dir_entry::kSize;
         ++end)
      run.insert(run.end(), slots[end].bytes.begin(), slots[end].bytes.end());
    if (Status s =
            volume.image().write(slots[at].offset, run.data(), run.size());
        !s)
      return s;
    at = end;
  }
  return {};
}

// Only the first byte of each slot changes, in `dir` first and then on the disk; the rest of the
// old entry stays.
Status delete_item(Volume& volume, Directory& dir, const Item& item) {
  for (size_t i = item.first; i <= item.slot; ++i)
    dir.slots[i].bytes[0] = dir_entry::kDeleted;
  return write_slots(volume, std::span(dir.slots).subspan(
                                 item.first, item.slot + 1 - item.first));
}

namespace {

// Slots past the end mark hold nothing, whatever their bytes: when slots
// are taken there, the slot after them becomes the end mark, so that no
// leftover bytes beyond it are ever read as entries.
Status move_end_mark(Volume& volume, Directory& dir, size_t next) {
  // Nothing is written when the taken slots reach the directory's last slot or an end mark already
  // follows them.
  if (next >= dir.slots.size() || dir.slots[next].bytes[0] == dir_entry::kEnd)
    return {};
  dir.slots[next].bytes.fill(0);
  return write_slot(volume, dir.slots[next]);
}

}  // namespace

// The slots are found but not filled: the caller writes them. `dir` may gain an end mark or a
// cluster on the way, so it must be the copy the caller goes on using.
Result<size_t> free_slots(Volume& volume, Directory& dir, size_t count) {
  size_t run = 0;
  bool ended = false;
  for (size_t i = 0; i < dir.slots.size(); ++i) {
    const uint8_t first = dir.slots[i].bytes[0];
    ended = ended || first == dir_entry::kEnd;
    // Past the end mark every slot counts as free, whatever its bytes; before it, only a run of
    // deleted ones does.
    run = ended || first == dir_entry::kDeleted ? run + 1 : 0;
    if (run < count) continue;
    if (ended)
      if (Status s = move_end_mark(volume, dir, i + 1); !s)
        return Result<size_t>::fail(s.error);
    // For a count of 3 with slots 4 and 5 deleted and the end mark in 6, the run is complete at i
    // = 6: slot 7 becomes the end mark and 4 is returned.
    return Result<size_t>{i + 1 - count};
  }
  const bool fixed = dir.clusters.empty();
  if (fixed) return Result<size_t>::fail(Error::AccessDenied);
  // Grown past its damage, the folder would take another's clusters.
  if (dir.broken) return Result<size_t>::fail(Error::DataError);
  if (dir.slots.size() + count > kMaxSlots)
    return Result<size_t>::fail(Error::AccessDenied);
  Result<uint32_t> added = volume.allocate(1, dir.clusters.back());
  if (!added) return Result<size_t>::fail(added.error);
  if (Status s = volume.zero_cluster(added.value); !s)
    return Result<size_t>::fail(s.error);
  dir.clusters.push_back(added.value);
  // The zero bytes added here match the cluster just zeroed on the disk, so its slots read as end
  // marks without another read.
  append_slots(dir, std::vector<uint8_t>(volume.bpb().cluster_bytes()),
               volume.cluster_offset(added.value));
  // The new search lets free slots at the old end join those of the new cluster. If the run is
  // still too short, another cluster is added, until the kMaxSlots test stops it.
  return free_slots(volume, dir, count);
}

}  // namespace dos::fat
