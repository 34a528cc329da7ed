#include "platform/drives/fat/fat_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/fsinfo.h"
#include "platform/dos/hdr/lfn_entry.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/dos_time.h"
#include "platform/drives/fat/fat_directory.h"

namespace dos::fat {
namespace {

constexpr uint32_t kNoOwner = 0;
constexpr size_t kNotShared = SIZE_MAX;

// Per-cluster state in blocks, a block made only when one of its clusters
// has a state other than zero: a volume that claims millions of clusters
// and uses a few costs what it uses.
class Blocks {
 public:
  explicit Blocks(size_t size = 0) : blocks_((size + kBlock - 1) / kBlock) {}
  uint32_t operator[](uint32_t i) const {
    const auto& block = blocks_[i / kBlock];
    return block ? (*block)[i % kBlock] : 0;
  }
  void set(uint32_t i, uint32_t value) {
    auto& block = blocks_[i / kBlock];
    if (!block && value == 0) return;
    if (!block) block = std::make_unique<Block>();
    (*block)[i % kBlock] = value;
  }
  // Calls visit(i, value) for every state other than zero, in order.
  template <typename Visit>
  void each(Visit visit) const {
    for (size_t b = 0; b < blocks_.size(); ++b)
      for (size_t i = 0; blocks_[b] && i < kBlock; ++i)
        if ((*blocks_[b])[i] != 0)
          visit(static_cast<uint32_t>(b * kBlock + i), (*blocks_[b])[i]);
  }

 private:
  static constexpr size_t kBlock = 4096;
  using Block = std::array<uint32_t, kBlock>;
  std::vector<std::unique_ptr<Block>> blocks_;
};

// A folder still to be walked: its clusters, followed already.
struct Pending {
  uint32_t first = 0;
  std::vector<uint32_t> clusters;
  std::string path;
};

// A chain as followed from its first cluster.
struct Chain {
  std::vector<uint32_t> clusters;
  bool broken = false;            // left the data area, met a free
                                  // cluster or came round again
  size_t shared_at = kNotShared;  // the first cluster another file holds
  uint32_t shared_with = kNoOwner;
};

// A directory read from clusters already followed, whatever the FAT says.
Result<Directory> directory_in(Volume& volume, uint32_t first,
                               const std::vector<uint32_t>& clusters) {
  Directory dir;
  dir.cluster = first;
  dir.clusters = clusters;
  const uint32_t size = volume.bpb().cluster_bytes();
  std::vector<uint8_t> bytes(size);
  for (uint32_t cluster : clusters) {
    if (Status s = volume.read_cluster(cluster, 0, bytes.data(), size); !s)
      return Result<Directory>::fail(s.error);
    for (uint32_t at = 0; at + dir_entry::kSize <= size;
         at += dir_entry::kSize) {
      Slot slot;
      slot.offset = volume.cluster_offset(cluster) + at;
      std::copy_n(bytes.begin() + at, dir_entry::kSize, slot.bytes.begin());
      dir.slots.push_back(slot);
    }
  }
  return Result<Directory>{std::move(dir)};
}

// A byte DOS never puts into a short name.
bool bad_name_byte(uint8_t byte) {
  static constexpr char kForbidden[] = "\"*+,./:;<=>?[\\]|";
  return byte < 0x20 || std::strchr(kForbidden, byte) != nullptr;
}

bool bad_name(const Name11& name) {
  if (name[0] == ' ') return true;
  return std::any_of(name.begin(), name.end(), [](char ch) {
    return bad_name_byte(static_cast<uint8_t>(ch));
  });
}

// FAT entry 1's bit that a clean shutdown sets (FAT16 and FAT32 only).
uint32_t clean_bit(FatType type) {
  return type == FatType::Fat16   ? 0x8000
         : type == FatType::Fat32 ? 0x0800'0000
                                  : 0;
}

uint32_t state_offset(const Bpb& bpb) {
  return bpb.type == FatType::Fat32 ? boot::kVolumeState32 : boot::kVolumeState;
}

bool is_dot(const Name11& name) {
  return name == dot_name(1) || name == dot_name(2);
}

// Whether slot bytes are the short entry of a "." (dots 1) or ".." (2)
// folder.
bool is_dot_slot(const Slot& slot, int dots) {
  const DirEntry e = decode_entry(slot.bytes.data());
  return e.name == dot_name(dots) &&
         (e.attributes & (attr::kDirectory | attr::kVolume)) ==
             attr::kDirectory;
}

bool is_any_dot_slot(const Slot& slot) {
  return slot.bytes[0] == '.' &&
         (slot.bytes[dir_entry::kAttributes] & lfn::kAttributeMask) !=
             lfn::kAttributeValue &&
         is_dot(decode_entry(slot.bytes.data()).name);
}

// The slots of a directory before its end mark.
size_t end_of(const Directory& dir) {
  const auto end = std::find_if(
      dir.slots.begin(), dir.slots.end(),
      [](const Slot& slot) { return slot.bytes[0] == dir_entry::kEnd; });
  return static_cast<size_t>(end - dir.slots.begin());
}

// Whether "." and ".." are a folder's first two entries, naming the
// clusters they should, and it holds no other entry of those names.
bool dots_in_place(const Directory& dir,
                   const std::array<uint32_t, 2>& targets) {
  for (size_t at = 0; at < 2; ++at)
    if (at >= dir.slots.size() ||
        !is_dot_slot(dir.slots[at], static_cast<int>(at + 1)) ||
        decode_entry(dir.slots[at].bytes.data()).cluster != targets[at])
      return false;
  const size_t end = end_of(dir);
  return std::count_if(dir.slots.begin(), dir.slots.begin() + end,
                       is_any_dot_slot) == 2;
}

// The short entry of "." (dots 1) or ".." (2) naming a cluster: the
// folder's first one of that name made right, else a new one.
Slot dot_entry(const Directory& dir, int dots, uint32_t cluster, FatType type) {
  Slot made;
  DirEntry entry;
  entry.name = dot_name(dots);
  entry.time = dos_time_now();
  const auto end = dir.slots.begin() + end_of(dir);
  const auto own = std::find_if(dir.slots.begin(), end, [dots](const Slot& s) {
    return is_dot_slot(s, dots);
  });
  if (own != end) {
    made.bytes = own->bytes;
    entry = decode_entry(own->bytes.data());
  }
  entry.attributes = static_cast<uint8_t>((entry.attributes & ~attr::kVolume) |
                                          attr::kDirectory);
  entry.cluster = cluster;
  entry.size = 0;
  encode_entry(entry, made.bytes.data(), type);
  return made;
}

// A folder's slots with "." and ".." first, every other entry of those
// names left out, the rest in their order (deleted ones too, unless the
// folder has no room for them).
std::vector<Slot> dots_first(const Directory& dir,
                             const std::array<uint32_t, 2>& targets,
                             FatType type) {
  std::vector<Slot> order = {dot_entry(dir, 1, targets[0], type),
                             dot_entry(dir, 2, targets[1], type)};
  const size_t end = end_of(dir);
  for (size_t i = 0; i < end; ++i)
    if (!is_any_dot_slot(dir.slots[i])) order.push_back(dir.slots[i]);
  if (order.size() > dir.slots.size())
    std::erase_if(
        order, [](const Slot& s) { return s.bytes[0] == dir_entry::kDeleted; });
  return order;
}

// The first name FSCKnnnn.nnn from number on that the folder does not
// hold, as other systems' checkers name what they rename; number is
// moved past it.
Name11 fsck_name(const std::set<Name11>& taken, uint32_t& number) {
  Name11 name;
  do {
    char text[16];
    std::snprintf(text, sizeof text, "FSCK%07u", number++ % 10'000'000);
    std::copy_n(text, name.size(), name.begin());
  } while (taken.count(name) != 0 && number < 10'000'000);
  return name;
}

class Checker {
 public:
  Checker(Volume& volume, bool repair)
      : v_(volume), bpb_(volume.bpb()), repair_(repair) {}
  DiskCheck run();

 private:
  void found(const std::string& path, Finding kind, uint64_t amount = 0) {
    report_.findings.push_back({path, kind, repair_, amount, 0});
  }
  void fail(Error error) {
    if (failure_ == Error::None) failure_ = error;
  }
  void set(uint32_t cluster, uint32_t value,
           Volume::Order order = Volume::Order::Normal);
  void flush_fat();
  void check_long_names(Directory& dir, const std::vector<Item>& items,
                        const std::string& path);
  bool load_fat();
  bool all_holes(uint32_t at, uint32_t count);
  void compare_copies();
  Chain follow(uint32_t first, uint32_t id);
  void cut(Chain& chain, size_t keep);
  bool unshare(Chain& chain, size_t keep, uint32_t id, DirEntry& entry);
  void check_root();
  void unreadable(const std::string& path);
  void walk_pending();
  void walk(Directory& dir, const std::string& path);
  void check_item(Directory& dir, const Item& item, const std::string& path);
  bool check_entry_fields(DirEntry& entry, const std::string& path,
                          const Directory& dir, bool& changed);
  size_t settle_chain(Chain& chain, DirEntry& entry, const std::string& path,
                      uint32_t id, bool& changed);
  void tally(const DirEntry& entry, size_t clusters);
  std::vector<std::vector<uint32_t>> lost_chains();
  bool save_lost(const std::vector<std::vector<uint32_t>>& chains);
  void check_free_count();
  void check_lost();
  // The volume's own marks and records.
  void check_closed();
  void mark_closed();
  void check_media_byte();
  void check_labels();
  // A folder's own order and names, before its items are checked.
  void tidy_folder(Directory& dir, const std::string& path);
  void drop_root_dots(Directory& dir);
  void place_dots(Directory& dir, const std::string& path);
  void rename_duplicates(Directory& dir, const std::string& path);
  void rename_item(Directory& dir, const Item& item, const Name11& name);

  Volume& v_;
  const Bpb& bpb_;
  bool repair_;
  DiskCheck report_;
  Error failure_ = Error::None;
  Blocks fat_;    // every entry, as repaired so far
  Blocks owner_;  // the file or folder holding a cluster
  Blocks seen_;   // the walk that last met a cluster
  uint32_t walk_ = 0;
  uint32_t used_ = 0;  // clusters the FAT gives out as loaded
  uint32_t bad_ = 0;
  std::vector<std::string> owners_;       // paths by owner number - 1
  std::vector<Pending> pending_;          // folders found, not yet walked
  std::map<uint32_t, uint32_t> parents_;  // a folder's parent, by cluster
  size_t not_closed_ = SIZE_MAX;          // the NotClosed finding, if any
  bool blind_ = false;  // a folder could not be read: what it holds is unseen
};

void Checker::set(uint32_t cluster, uint32_t value, Volume::Order order) {
  fat_.set(cluster, value);
  if (!repair_) return;
  if (Status s = v_.set_entry(cluster, value, order); !s) fail(s.error);
}

// The repairs of the FAT so far, written before an entry names what they
// made.
void Checker::flush_fat() {
  if (!repair_) return;
  if (Status s = v_.flush(); !s) fail(s.error);
}

bool Checker::load_fat() {
  const size_t size = size_t{bpb_.last_cluster()} + 1;
  fat_ = Blocks(size);
  owner_ = Blocks(size);
  seen_ = Blocks(size);
  const Status s = v_.each_used([this](uint32_t c, uint32_t value) {
    fat_.set(c, value);
    ++used_;
    if (v_.is_bad(value)) ++bad_;
  });
  if (!s) fail(s.error);
  return static_cast<bool>(s);
}

// Whether sectors [at, at + count) of every FAT copy are holes of a
// sparse image.
bool Checker::all_holes(uint32_t at, uint32_t count) {
  const uint64_t bps = bpb_.bytes_per_sector;
  for (uint32_t copy = 0; copy < bpb_.fat_count; ++copy) {
    const uint64_t sector =
        bpb_.reserved_sectors + uint64_t{copy} * bpb_.sectors_per_fat + at;
    if (v_.image().holds_data(v_.offset() + sector * bps, count * bps))
      return false;
  }
  return true;
}

// Every FAT copy against the first, in runs of sectors; repairs copy the
// first over the others, as DOS trusts the first.
void Checker::compare_copies() {
  // Without mirroring the copies other than the active one are left as
  // they stand, and never copied over it.
  if (!bpb_.mirrored) return;
  const uint32_t run = 64;
  std::vector<uint8_t> first(size_t{run} * bpb_.bytes_per_sector);
  std::vector<uint8_t> other(first.size());
  bool differ = false;
  for (uint32_t at = 0; at < bpb_.sectors_per_fat; at += run) {
    const uint32_t count = std::min(run, bpb_.sectors_per_fat - at);
    const size_t bytes = size_t{count} * bpb_.bytes_per_sector;
    if (all_holes(at, count)) continue;  // zeros in every copy alike
    if (Status s =
            v_.read_sectors(bpb_.reserved_sectors + at, count, first.data());
        !s)
      return fail(s.error);
    for (uint32_t copy = 1; copy < bpb_.fat_count; ++copy) {
      const uint32_t sector =
          bpb_.reserved_sectors + copy * bpb_.sectors_per_fat + at;
      Status s = v_.read_sectors(sector, count, other.data());
      if (s && std::memcmp(first.data(), other.data(), bytes) == 0) continue;
      differ = true;
      if (repair_) s = v_.write_sectors(sector, count, first.data());
      if (!s) fail(s.error);
    }
  }
  if (differ) found("", Finding::FatCopiesDiffer);
}

// Follows a chain, taking each cluster for the owner until it meets one
// that another holds; stops where the chain goes wrong.
Chain Checker::follow(uint32_t first, uint32_t id) {
  Chain chain;
  ++walk_;
  for (uint32_t c = first;;) {
    if (!v_.is_data_cluster(c) || seen_[c] == walk_) {
      chain.broken = true;
      break;
    }
    seen_.set(c, walk_);
    if (owner_[c] != kNoOwner && chain.shared_at == kNotShared) {
      chain.shared_at = chain.clusters.size();
      chain.shared_with = owner_[c];
    }
    if (chain.shared_at == kNotShared) owner_.set(c, id);
    chain.clusters.push_back(c);
    const uint32_t next = fat_[c];
    if (v_.is_end(next)) break;
    if (next == kFreeCluster || v_.is_bad(next) || !v_.is_data_cluster(next)) {
      chain.broken = true;
      break;
    }
    c = next;
  }
  return chain;
}

// Ends a chain after keep clusters; those after it that the file alone
// holds are freed, a shared tail stays with its owner.
void Checker::cut(Chain& chain, size_t keep) {
  if (keep > 0 && fat_[chain.clusters[keep - 1]] != v_.end_mark())
    set(chain.clusters[keep - 1], v_.end_mark(), Volume::Order::Early);
  const size_t own = std::min(chain.clusters.size(), chain.shared_at);
  for (size_t i = keep; i < own; ++i) {
    set(chain.clusters[i], kFreeCluster);
    owner_.set(chain.clusters[i], kNoOwner);
  }
  chain.clusters.resize(std::min(keep, chain.clusters.size()));
}

// Gives a file its own copy of the shared clusters it keeps: new clusters
// with the same bytes, linked in place of the shared ones. False when the
// disk has no room for the copy.
bool Checker::unshare(Chain& chain, size_t keep, uint32_t id, DirEntry& entry) {
  const size_t from = chain.shared_at;
  const auto count = static_cast<uint32_t>(keep - from);
  const uint32_t after = from > 0 ? chain.clusters[from - 1] : kFreeCluster;
  Result<uint32_t> first = v_.allocate(count, after);
  if (!first) return false;
  Result<std::vector<uint32_t>> copy = v_.chain(first.value);
  if (!copy || copy.value.size() != count) {
    fail(copy ? Error::DataError : copy.error);
    return false;
  }
  std::vector<uint8_t> bytes(bpb_.cluster_bytes());
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t made = copy.value[i];
    fat_.set(made, v_.entry(made).value);
    owner_.set(made, id);
    Status s = v_.read_cluster(chain.clusters[from + i], 0, bytes.data(),
                               bpb_.cluster_bytes());
    if (s) s = v_.write_cluster(made, 0, bytes.data(), bpb_.cluster_bytes());
    if (!s) fail(s.error);
    chain.clusters[from + i] = made;
  }
  if (from > 0) fat_.set(after, first.value);
  if (from == 0) entry.cluster = first.value;
  chain.clusters.resize(keep);
  chain.shared_at = kNotShared;
  return true;
}

// A name DOS can hold in place of a bad one, not yet used in its folder.
Name11 usable_name(Name11 name, const Directory& dir) {
  for (char& ch : name)
    if (bad_name_byte(static_cast<uint8_t>(ch))) ch = '_';
  if (name[0] == ' ') name[0] = '_';
  std::set<Name11> taken;
  for (const Item& item : items_of(dir)) taken.insert(item.entry.name);
  const auto blank = std::find(name.begin(), name.begin() + 8, ' ');
  char& mark = blank == name.begin() + 8 ? name[7] : *blank;
  for (char digit = '0'; taken.count(name) != 0 && digit <= '9'; ++digit)
    mark = digit;
  uint32_t number = 0;
  return taken.count(name) == 0 ? name : fsck_name(taken, number);
}

// The fields of an entry that need no chain: its name, its first cluster,
// a folder's size. False when the entry cannot stand: a folder without a
// cluster of its own.
bool Checker::check_entry_fields(DirEntry& entry, const std::string& path,
                                 const Directory& dir, bool& changed) {
  const bool folder = (entry.attributes & attr::kDirectory) != 0;
  if (bad_name(entry.name)) {
    found(path, Finding::BadEntry);
    entry.name = usable_name(entry.name, dir);
    changed = true;
  }
  if ((entry.cluster != kFreeCluster && !v_.is_data_cluster(entry.cluster)) ||
      (folder && entry.cluster == kFreeCluster)) {
    found(path, Finding::BadEntry);
    if (folder) return false;
    entry.cluster = kFreeCluster;
    entry.size = 0;
    changed = true;
  }
  if (folder && entry.size != 0) {
    found(path, Finding::BadEntry);
    entry.size = 0;
    changed = true;
  }
  return true;
}

// Holds a chain against its entry: where it goes wrong, a size it does not
// match, clusters another file holds. Returns the clusters the entry keeps.
size_t Checker::settle_chain(Chain& chain, DirEntry& entry,
                             const std::string& path, uint32_t id,
                             bool& changed) {
  const uint32_t unit = bpb_.cluster_bytes();
  const size_t length = chain.clusters.size();
  size_t keep = length;
  bool resized = false;
  if (!(entry.attributes & attr::kDirectory)) {
    const size_t needed = (uint64_t{entry.size} + unit - 1) / unit;
    keep = std::min(length, needed);
    resized = keep < needed;
    if (resized) entry.size = static_cast<uint32_t>(keep * unit);
  }
  // A chain too long only by the tail it shares is a cross-link alone.
  const bool too_long = std::min(length, chain.shared_at) > keep;
  if (chain.broken)
    found(path, Finding::BadChain, keep);
  else if (too_long || resized)
    found(path, Finding::SizeWrong, entry.size);
  changed = changed || resized;
  if (chain.shared_at < length) {
    const uint32_t cluster = chain.clusters[chain.shared_at];
    found(owners_[chain.shared_with - 1], Finding::CrossLinked, cluster);
    found(path, Finding::CrossLinked, cluster);
  }
  // A folder keeps only its own clusters: one that reaches into another
  // folder (its own parent, say) would be walked for ever.
  const bool folder = (entry.attributes & attr::kDirectory) != 0;
  if (chain.shared_at < keep) {
    if (folder || (repair_ && !unshare(chain, keep, id, entry))) {
      keep = chain.shared_at;
      entry.size = std::min(entry.size, static_cast<uint32_t>(keep * unit));
    }
    changed = true;
  }
  if (repair_ && (keep < length || chain.broken)) cut(chain, keep);
  if (keep == 0 && entry.cluster != kFreeCluster) {
    entry.cluster = kFreeCluster;
    changed = true;
  }
  return keep;
}

void Checker::tally(const DirEntry& entry, size_t clusters) {
  const uint64_t bytes = uint64_t{clusters} * bpb_.cluster_bytes();
  if (entry.attributes & attr::kDirectory) {
    ++report_.directories;
    report_.directory_bytes += bytes;
  } else if (entry.attributes & (attr::kHidden | attr::kSystem)) {
    ++report_.hidden_files;
    report_.hidden_bytes += bytes;
  } else {
    ++report_.user_files;
    report_.user_bytes += bytes;
  }
}

void Checker::check_item(Directory& dir, const Item& item,
                         const std::string& path) {
  DirEntry entry = item.entry;
  if (entry.attributes & attr::kVolume) return;
  if (entry.name == dot_name(1) || entry.name == dot_name(2)) return;
  const bool folder = (entry.attributes & attr::kDirectory) != 0;
  const std::string full =
      path + display_name(entry.name) + (folder ? "\\" : "");
  owners_.push_back(full);
  const auto id = static_cast<uint32_t>(owners_.size());
  bool changed = false;
  if (!check_entry_fields(entry, full, dir, changed)) {
    if (repair_)
      if (Status s = delete_item(v_, dir, item); !s) fail(s.error);
    return;
  }
  Chain chain;
  if (entry.cluster != kFreeCluster) chain = follow(entry.cluster, id);
  const size_t keep = settle_chain(chain, entry, full, id, changed);
  if (folder && keep == 0) {
    if (repair_)
      if (Status s = delete_item(v_, dir, item); !s) fail(s.error);
    return;
  }
  if (repair_ && changed) {
    // An entry that now names clusters of the repair's own follows them.
    if (entry.cluster != item.entry.cluster && entry.cluster != kFreeCluster)
      flush_fat();
    encode_entry(entry, dir.slots[item.slot].bytes.data(), bpb_.type);
    if (Status s = write_slot(v_, dir.slots[item.slot]); !s) fail(s.error);
  }
  tally(entry, keep);
  if (!folder) return;
  chain.clusters.resize(std::min(keep, chain.shared_at));  // its own only
  parents_[entry.cluster] = dir.cluster;
  pending_.push_back({entry.cluster, std::move(chain.clusters), full});
}

// A folder whose entries cannot be listed: named, never repaired, and
// nothing it may hold is taken for lost.
void Checker::unreadable(const std::string& path) {
  report_.findings.push_back({path, Finding::FolderUnreadable, false, 0, 0});
  blind_ = true;
}

void Checker::walk(Directory& dir, const std::string& path) {
  tidy_folder(dir, path);
  const std::vector<Item> items = items_of(dir);
  check_long_names(dir, items, path);
  const size_t before = pending_.size();
  for (const Item& item : items) check_item(dir, item, path);
  // Taken from the back: the first of them next.
  std::reverse(pending_.begin() + static_cast<ptrdiff_t>(before),
               pending_.end());
}

// Folders in turn, from a list rather than by recursion, so that a tree
// of any depth is walked; a folder that loops back is cut by its owners.
void Checker::walk_pending() {
  while (!pending_.empty()) {
    Pending next = std::move(pending_.back());
    pending_.pop_back();
    Result<Directory> dir = directory_in(v_, next.first, next.clusters);
    if (!dir) {
      unreadable(next.path);
      continue;
    }
    walk(dir.value, next.path);
  }
}

// Long-name slots that belong to no file: pieces a write cut short, or
// a long name whose short name another system changed. Removed on repair.
void Checker::check_long_names(Directory& dir, const std::vector<Item>& items,
                               const std::string& path) {
  const std::vector<size_t> stray = stray_long_name_slots(dir, items);
  if (stray.empty()) return;
  found(path, Finding::LongNameFragment, stray.size());
  if (!repair_) return;
  std::vector<Slot> removed;
  for (size_t i : stray) {
    dir.slots[i].bytes[0] = dir_entry::kDeleted;
    removed.push_back(dir.slots[i]);
  }
  if (Status s = write_slots(v_, removed); !s) fail(s.error);
}

// The root: the fixed one of FAT12/16, or FAT32's chain, followed and
// ended where it goes wrong.
void Checker::check_root() {
  if (bpb_.type != FatType::Fat32) {
    Result<Directory> root = read_directory(v_, kRoot);
    if (!root) return unreadable("");
    walk(root.value, "");
    return walk_pending();
  }
  owners_.push_back("");
  Chain chain =
      follow(bpb_.root_cluster, static_cast<uint32_t>(owners_.size()));
  if (chain.broken) {
    found("", Finding::BadChain, chain.clusters.size());
    if (repair_ && !chain.clusters.empty()) cut(chain, chain.clusters.size());
  }
  Result<Directory> root = directory_in(v_, kRoot, chain.clusters);
  if (!root || chain.clusters.empty()) return unreadable("");
  DirEntry folder;
  folder.attributes = attr::kDirectory;
  tally(folder, chain.clusters.size());  // its clusters are a folder's too
  walk(root.value, "");
  walk_pending();
}

// Chains of clusters in use that no entry reaches: each from a cluster no
// other lost one points to, then what is left (chains that come round).
std::vector<std::vector<uint32_t>> Checker::lost_chains() {
  const auto lost = [this](uint32_t c) {
    return fat_[c] != kFreeCluster && !v_.is_bad(fat_[c]) &&
           owner_[c] == kNoOwner;
  };
  Blocks pointed(size_t{bpb_.last_cluster()} + 1);
  fat_.each([&](uint32_t c, uint32_t next) {
    if (lost(c) && v_.is_data_cluster(next)) pointed.set(next, 1);
  });
  ++walk_;
  std::vector<std::vector<uint32_t>> chains;
  for (bool rest : {false, true}) {
    fat_.each([&](uint32_t head, uint32_t) {
      if (!lost(head) || seen_[head] == walk_ || (pointed[head] && !rest))
        return;
      std::vector<uint32_t>& chain = chains.emplace_back();
      for (uint32_t c = head;
           v_.is_data_cluster(c) && lost(c) && seen_[c] != walk_; c = fat_[c]) {
        seen_.set(c, walk_);
        chain.push_back(c);
      }
    });
  }
  return chains;
}

// Each lost chain becomes a file FILEnnnn.CHK in the root, ended where it
// stops; false when the root has no room for all of them.
bool Checker::save_lost(const std::vector<std::vector<uint32_t>>& chains) {
  Result<Directory> root = read_directory(v_, kRoot);
  if (!root) {
    fail(root.error);
    return false;
  }
  std::set<Name11> taken;
  for (const Item& item : items_of(root.value)) taken.insert(item.entry.name);
  uint32_t number = 0;
  for (const std::vector<uint32_t>& chain : chains) {
    DirEntry file;
    do {
      char text[16];
      std::snprintf(text, sizeof text, "FILE%04u.CHK", number++ % 10000);
      file.name = *parse_name(text, false);
    } while (taken.count(file.name) != 0 && number < 10000);
    Result<size_t> slot = free_slots(v_, root.value, 1);
    if (taken.count(file.name) != 0 || !slot) return false;
    taken.insert(file.name);
    set(chain.back(), v_.end_mark());
    flush_fat();  // the chain ended before an entry names it
    file.attributes = attr::kArchive;
    file.time = dos_time_now();
    file.cluster = chain.front();
    file.size = static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{chain.size()} * bpb_.cluster_bytes(), UINT32_MAX));
    Slot& place = root.value.slots[slot.value];
    place.bytes.fill(0);
    encode_entry(file, place.bytes.data(), bpb_.type);
    if (Status s = write_slot(v_, place); !s) fail(s.error);
    tally(file, chain.size());
  }
  return true;
}

// FAT32 keeps a count of free clusters in its FSInfo sector; a wrong one
// misleads every free-space query. Checked before any repair.
void Checker::check_free_count() {
  if (bpb_.type != FatType::Fat32 || bpb_.fsinfo_sector == 0) return;
  std::vector<uint8_t> info(bpb_.bytes_per_sector);
  if (!v_.read_sectors(bpb_.fsinfo_sector, 1, info.data()) ||
      get32(info.data() + fsinfo::kLeadSignature) != fsinfo::kLeadValue ||
      get32(info.data() + fsinfo::kStructSignature) != fsinfo::kStructValue)
    return;
  const uint32_t stored = get32(info.data() + fsinfo::kFreeCount);
  const uint32_t actual = bpb_.clusters - used_;
  if (stored == fsinfo::kUnknown || stored == actual) return;
  found("", Finding::FreeCountWrong, stored);
  if (!repair_) return;
  put32(info.data() + fsinfo::kFreeCount, actual);
  if (Status s = v_.write_sectors(bpb_.fsinfo_sector, 1, info.data()); !s)
    fail(s.error);
}

DiskCheck Checker::run() {
  if (repair_ && !v_.writable()) repair_ = false;  // found, not repaired
  check_closed();
  compare_copies();
  if (load_fat()) {
    check_free_count();
    check_media_byte();
    check_root();
    check_lost();
  }
  check_labels();
  if (repair_) mark_closed();
  if (repair_)
    if (Status s = v_.flush(); !s) fail(s.error);
  if (failure_ != Error::None)
    report_.findings.push_back({"", Finding::Unreadable, false, 0, 0});
  report_.cluster_bytes = bpb_.cluster_bytes();
  report_.total_clusters = bpb_.clusters;
  report_.free_clusters = v_.free_clusters().value;
  report_.bad_bytes = uint64_t{bpb_.cluster_bytes()} * bad_;
  return report_;
}

void Checker::check_lost() {
  // Clusters of a folder that could not be read are not lost, only unseen.
  if (blind_) return;
  const std::vector<std::vector<uint32_t>> chains = lost_chains();
  if (chains.empty()) return;
  size_t clusters = 0;
  for (const auto& chain : chains) clusters += chain.size();
  found("", Finding::LostChains, clusters);
  CheckFinding& lost = report_.findings.back();
  lost.count = static_cast<uint32_t>(chains.size());
  if (repair_) lost.repaired = save_lost(chains);
}

// A volume another system left in use: the boot sector's state, or FAT
// entry 1 without its clean-shutdown bit. Looked at before any repair;
// the marks are cleared only when the whole check has gone through.
void Checker::check_closed() {
  std::vector<uint8_t> boot(bpb_.bytes_per_sector);
  if (Status s = v_.read_sectors(0, 1, boot.data()); !s) return fail(s.error);
  bool open = bpb_.extended && (boot[state_offset(bpb_)] & boot::kStateInUse);
  if (const uint32_t clean = clean_bit(bpb_.type); clean != 0) {
    Result<uint32_t> second = v_.entry(1);
    open = open || (second && (second.value & clean) == 0);
  }
  if (!open) return;
  not_closed_ = report_.findings.size();
  found("", Finding::NotClosed);
  report_.findings.back().repaired = false;
}

void Checker::mark_closed() {
  if (not_closed_ == SIZE_MAX || failure_ != Error::None) return;
  // Whatever the check could not see or mend keeps the volume open.
  for (const CheckFinding& f : report_.findings)
    if (f.kind != Finding::NotClosed &&
        (!f.repaired || f.kind == Finding::Unreadable ||
         f.kind == Finding::FolderUnreadable || f.kind == Finding::TooDeep))
      return;
  std::vector<uint8_t> boot(bpb_.bytes_per_sector);
  Status s = v_.read_sectors(0, 1, boot.data());
  if (s && bpb_.extended && (boot[state_offset(bpb_)] & boot::kStateInUse)) {
    const uint8_t state = boot[state_offset(bpb_)] & ~boot::kStateInUse;
    s = v_.write_boot_field(state_offset(bpb_), &state, 1);
  }
  const uint32_t clean = clean_bit(bpb_.type);
  Result<uint32_t> second = v_.entry(1);
  if (s && !second) s = Status{second.error};
  if (s && clean != 0) s = v_.set_entry(1, second.value | clean);
  if (!s) return fail(s.error);
  report_.findings[not_closed_].repaired = true;
}

// The FAT's first entry holds the media byte, every bit above it set.
void Checker::check_media_byte() {
  Result<uint32_t> first = v_.entry(0);
  if (!first) return fail(first.error);
  if ((first.value & 0xFF) == bpb_.media) return;
  found("", Finding::MediaByteWrong);
  if (!repair_) return;
  if (Status s = v_.set_entry(0, (v_.end_mark() & ~0xFFu) | bpb_.media); !s)
    fail(s.error);
}

// The boot sector's copy of the label against the root's label entry,
// which is the label; repairs make the copy the root's ("NO NAME" where
// the root has none).
void Checker::check_labels() {
  if (!bpb_.extended) return;
  std::vector<uint8_t> boot(bpb_.bytes_per_sector);
  if (Status s = v_.read_sectors(0, 1, boot.data()); !s) return fail(s.error);
  Result<Directory> root = read_directory(v_, kRoot);
  if (!root) return;  // named by the walk
  Name11 label;
  std::copy_n(boot::kNoLabel, label.size(), label.begin());
  for (const Item& item : items_of(root.value)) {
    if ((item.entry.attributes & (attr::kVolume | attr::kDirectory)) !=
        attr::kVolume)
      continue;
    std::copy_n(root.value.slots[item.slot].bytes.begin(), label.size(),
                label.begin());
    break;
  }
  const uint8_t* field = boot.data() + bpb_.label_offset();
  if (std::equal(label.begin(), label.end(), field)) return;
  found("", Finding::LabelsDiffer);
  if (!repair_) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
  if (Status s = v_.write_boot_field(bpb_.label_offset(), bytes, label.size());
      !s)
    fail(s.error);
}

void Checker::tidy_folder(Directory& dir, const std::string& path) {
  if (dir.cluster == kRoot)
    drop_root_dots(dir);
  else
    place_dots(dir, path);
  rename_duplicates(dir, path);
}

// The root has no "." or "..": entries of those names are dropped (what
// they held, if anything, is then found lost and saved).
void Checker::drop_root_dots(Directory& dir) {
  bool met = false;
  for (const Item& item : items_of(dir)) {
    if (!is_dot(item.entry.name) || (item.entry.attributes & attr::kVolume))
      continue;
    if (!met) found("", Finding::DotsMisplaced);
    met = true;
    if (repair_)
      if (Status s = delete_item(v_, dir, item); !s) fail(s.error);
  }
}

// A folder begins with "." (naming itself) and ".." (naming its parent),
// and has no other entries of those names. Repaired, its slots are laid
// out afresh, the two first; nothing is repaired when they do not fit.
void Checker::place_dots(Directory& dir, const std::string& path) {
  const auto parent = parents_.find(dir.cluster);
  const std::array<uint32_t, 2> targets = {
      dir.cluster, parent_cluster_value(
                       parent == parents_.end() ? kRoot : parent->second, v_)};
  if (dots_in_place(dir, targets)) return;
  found(path, Finding::DotsMisplaced);
  if (!repair_) return;
  std::vector<Slot> order = dots_first(dir, targets, bpb_.type);
  if (order.size() > dir.slots.size()) {
    report_.findings.back().repaired = false;
    return;
  }
  order.resize(dir.slots.size());
  for (size_t i = 0; i < dir.slots.size(); ++i) {
    if (dir.slots[i].bytes == order[i].bytes) continue;
    dir.slots[i].bytes = order[i].bytes;
    if (Status s = write_slot(v_, dir.slots[i]); !s) fail(s.error);
  }
}

// A name taken twice in a folder: the later entry is renamed FSCKnnnn.nnn,
// as other systems' checkers rename it, so that both can be reached.
void Checker::rename_duplicates(Directory& dir, const std::string& path) {
  const std::vector<Item> items = items_of(dir);
  std::set<Name11> taken;
  for (const Item& item : items) taken.insert(item.entry.name);
  std::set<Name11> seen;
  uint32_t number = 0;
  for (const Item& item : items) {
    const DirEntry& e = item.entry;
    if ((e.attributes & attr::kVolume) || is_dot(e.name) ||
        seen.insert(e.name).second)
      continue;
    const Name11 fresh = fsck_name(taken, number);
    taken.insert(fresh);
    const bool folder = (e.attributes & attr::kDirectory) != 0;
    found(path + display_name(e.name) + (folder ? "\\" : ""),
          Finding::DuplicateName);
    report_.findings.back().name = display_name(fresh);
    if (repair_) rename_item(dir, item, fresh);
  }
}

// Gives an item a new short name; its long name, if any, stays its own.
void Checker::rename_item(Directory& dir, const Item& item,
                          const Name11& name) {
  Slot& slot = dir.slots[item.slot];
  std::copy(name.begin(), name.end(), slot.bytes.begin());
  slot.bytes[dir_entry::kCaseFlags] &= static_cast<uint8_t>(
      ~(dir_entry::kLowerBase | dir_entry::kLowerExtension));
  if (Status s = write_slot(v_, slot); !s) fail(s.error);
  const uint8_t sum = lfn_checksum(name);
  for (size_t i = item.first; i < item.slot; ++i) {
    dir.slots[i].bytes[lfn::kChecksum] = sum;
    if (Status s = write_slot(v_, dir.slots[i]); !s) fail(s.error);
  }
}

}  // namespace

DiskCheck check_volume(Volume& volume, bool repair) {
  return Checker(volume, repair).run();
}

}  // namespace dos::fat
