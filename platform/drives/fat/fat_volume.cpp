// Sectors, the FAT and its chains on a mounted volume.
#include "platform/drives/fat/fat_volume.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dos/hdr/fsinfo.h"
#include "platform/dos/hdr/little_endian.h"

namespace dos::fat {
namespace {

constexpr uint32_t kFat32Mask = 0x0FFFFFFF;

uint32_t bad_mark(FatType type) {
  return type == FatType::Fat12   ? 0xFF7
         : type == FatType::Fat16 ? 0xFFF7
                                  : 0x0FFFFFF7;
}

// Where an entry lies in the FAT: its first byte, and which bits of that
// byte and the ones after it are its own (FAT32 keeps the top four bits).
struct EntryBits {
  uint32_t at = 0;
  std::array<uint8_t, 4> mask{};
  uint32_t width = 0;
};

EntryBits bits_of(FatType type, uint32_t cluster) {
  switch (type) {
    case FatType::Fat12:
      return EntryBits{cluster + cluster / 2,
                       cluster & 1 ? std::array<uint8_t, 4>{0xF0, 0xFF}
                                   : std::array<uint8_t, 4>{0xFF, 0x0F},
                       2};
    case FatType::Fat16:
      return EntryBits{cluster * 2, {0xFF, 0xFF}, 2};
    case FatType::Fat32:
      break;
  }
  return EntryBits{cluster * 4, {0xFF, 0xFF, 0xFF, 0x0F}, 4};
}

}  // namespace

Result<std::shared_ptr<Volume>> Volume::mount(Image& image) {
  uint64_t offset = 0;
  Result<Bpb> bpb = find_volume(image, offset);
  if (!bpb) return Result<std::shared_ptr<Volume>>::fail(bpb.error);
  return Result<std::shared_ptr<Volume>>{
      std::make_shared<Volume>(image, offset, bpb.value)};
}

Status Volume::read_sectors(uint32_t sector, uint32_t count, uint8_t* data) {
  if (uint64_t{sector} + count > bpb_.total_sectors)
    return Status{Error::SectorNotFound};
  const uint64_t bps = bpb_.bytes_per_sector;
  return image_.read(offset_ + sector * bps, data, count * bps);
}

Status Volume::write_sectors(uint32_t sector, uint32_t count,
                             const uint8_t* data) {
  if (uint64_t{sector} + count > bpb_.total_sectors)
    return Status{Error::SectorNotFound};
  const uint64_t bps = bpb_.bytes_per_sector;
  return image_.write(offset_ + sector * bps, data, count * bps);
}

Status Volume::write_boot_field(uint32_t offset, const uint8_t* data,
                                size_t size) {
  std::vector<uint8_t> boot(bpb_.bytes_per_sector);
  if (offset > boot.size() || size > boot.size() - offset)
    return Status{Error::DataError};
  for (uint32_t sector : {0u, uint32_t{bpb_.backup_boot}}) {
    if (Status s = read_sectors(sector, 1, boot.data()); !s) return s;
    std::copy_n(data, size, boot.begin() + offset);
    if (Status s = write_sectors(sector, 1, boot.data()); !s) return s;
    if (bpb_.backup_boot == 0) break;
  }
  return {};
}

uint64_t Volume::cluster_offset(uint32_t cluster) const {
  const uint64_t sector = bpb_.data_sector + uint64_t{cluster - kFirstCluster} *
                                                 bpb_.sectors_per_cluster;
  return offset_ + sector * bpb_.bytes_per_sector;
}

Status Volume::read_cluster(uint32_t cluster, uint32_t at, uint8_t* data,
                            uint32_t size) {
  if (!is_data_cluster(cluster) || at > bpb_.cluster_bytes() ||
      size > bpb_.cluster_bytes() - at)
    return Status{Error::DataError};
  return image_.read(cluster_offset(cluster) + at, data, size);
}

Status Volume::write_cluster(uint32_t cluster, uint32_t at, const uint8_t* data,
                             uint32_t size) {
  if (!is_data_cluster(cluster) || at > bpb_.cluster_bytes() ||
      size > bpb_.cluster_bytes() - at)
    return Status{Error::DataError};
  return image_.write(cluster_offset(cluster) + at, data, size);
}

Status Volume::zero_cluster(uint32_t cluster) {
  const std::vector<uint8_t> zeros(bpb_.cluster_bytes());
  return write_cluster(cluster, 0, zeros.data(), bpb_.cluster_bytes());
}

bool Volume::is_end(uint32_t value) const {
  return value > bad_mark(bpb_.type);
}

bool Volume::is_bad(uint32_t value) const {
  return value == bad_mark(bpb_.type);
}

uint32_t Volume::end_mark() const { return bad_mark(bpb_.type) + 8; }

// The byte of the first FAT at an offset, its sector read when first met.
Result<uint8_t*> Volume::fat_byte(uint32_t offset) {
  const uint32_t bps = bpb_.bytes_per_sector;
  const uint32_t sector = offset / bps;
  // Scans and chains stay within one sector for many entries in a row.
  if (sector == last_sector_ && last_bytes_ != nullptr)
    return Result<uint8_t*>{last_bytes_ + offset % bps};
  auto it = fat_.find(sector);
  if (it == fat_.end()) {
    std::vector<uint8_t> bytes(bps);
    if (Status s = read_sectors(bpb_.fat_sector(bpb_.active_fat) + sector, 1,
                                bytes.data());
        !s)
      return Result<uint8_t*>::fail(s.error);
    it = fat_.emplace(sector, std::move(bytes)).first;
  }
  last_sector_ = sector;
  last_bytes_ = it->second.data();
  return Result<uint8_t*>{last_bytes_ + offset % bps};
}

Result<uint32_t> Volume::raw_entry(uint32_t cluster) {
  if (bpb_.type == FatType::Fat12) {
    const uint32_t at = cluster + cluster / 2;
    Result<uint8_t*> lo = fat_byte(at);
    if (!lo) return Result<uint32_t>::fail(lo.error);
    const uint8_t low = *lo.value;
    Result<uint8_t*> hi = fat_byte(at + 1);
    if (!hi) return Result<uint32_t>::fail(hi.error);
    const uint32_t pair = low | uint32_t{*hi.value} << 8;
    return Result<uint32_t>{cluster & 1 ? pair >> 4 : pair & 0xFFF};
  }
  const uint32_t width = bpb_.type == FatType::Fat16 ? 2 : 4;
  Result<uint8_t*> p = fat_byte(cluster * width);  // within one sector
  if (!p) return Result<uint32_t>::fail(p.error);
  return Result<uint32_t>{width == 2 ? get16(p.value)
                                     : get32(p.value) & kFat32Mask};
}

Result<uint32_t> Volume::entry(uint32_t cluster) {
  if (cluster > bpb_.last_cluster())
    return Result<uint32_t>::fail(Error::DataError);
  return raw_entry(cluster);
}

Status Volume::set_entry(uint32_t cluster, uint32_t value, Order order) {
  if (!writable()) return Status{Error::WriteProtect};
  // An end still to be written early goes first, before the entry changes
  // again: the clusters after it may be on their way to being freed.
  if (auto it = pending_.find(cluster); it != pending_.end() &&
                                        it->second.order == Order::Early &&
                                        order != Order::Early)
    if (Status s = flush(); !s) return s;
  Result<uint32_t> old = entry(cluster);
  if (!old) return Status{old.error};
  note_change(cluster, old.value, order);
  const EntryBits bits = bits_of(bpb_.type, cluster);
  const uint32_t placed =
      bpb_.type == FatType::Fat12 && (cluster & 1) ? value << 4 : value;
  for (uint32_t i = 0; i < bits.width; ++i) {
    uint8_t* byte = fat_byte(bits.at + i).value;  // read by entry()
    const auto part = static_cast<uint8_t>(placed >> (8 * i));
    *byte =
        static_cast<uint8_t>((*byte & ~bits.mask[i]) | (part & bits.mask[i]));
  }
  if (free_ && cluster >= kFirstCluster) {
    if (old.value == kFreeCluster && value != kFreeCluster) --*free_;
    if (old.value != kFreeCluster && value == kFreeCluster) ++*free_;
  }
  fsinfo_dirty_ = true;
  return {};
}

// Keeps the sectors of an entry as they are on the disk before its first
// change, and when it is to be written.
void Volume::note_change(uint32_t cluster, uint32_t old, Order order) {
  const EntryBits bits = bits_of(bpb_.type, cluster);
  const uint32_t bps = bpb_.bytes_per_sector;
  for (uint32_t s = bits.at / bps; s <= (bits.at + bits.width - 1) / bps; ++s)
    on_disk_.try_emplace(s, fat_.at(s));
  Pending& change =
      pending_.try_emplace(cluster, Pending{order, old}).first->second;
  change.order = change.on_disk == kFreeCluster ? Order::Normal : order;
}

// Copies an entry's bits from the cache into sectors as they are to be
// written, noting the sectors touched.
void Volume::apply_entry(uint32_t cluster, Sectors& out,
                         std::set<uint32_t>& touched) const {
  const EntryBits bits = bits_of(bpb_.type, cluster);
  const uint32_t bps = bpb_.bytes_per_sector;
  for (uint32_t i = 0; i < bits.width; ++i) {
    const uint32_t sector = (bits.at + i) / bps;
    const uint32_t at = (bits.at + i) % bps;
    uint8_t& to = out.at(sector)[at];
    to = static_cast<uint8_t>((to & ~bits.mask[i]) |
                              (fat_.at(sector)[at] & bits.mask[i]));
    touched.insert(sector);
  }
}

Result<uint32_t> Volume::entry_in_copy(uint8_t copy, uint32_t cluster) {
  if (copy >= bpb_.fat_count || cluster > bpb_.last_cluster())
    return Result<uint32_t>::fail(Error::DataError);
  const uint32_t width = bpb_.type == FatType::Fat12   ? 0
                         : bpb_.type == FatType::Fat16 ? 2
                                                       : 4;
  const uint32_t at = width == 0 ? cluster + cluster / 2 : cluster * width;
  uint8_t bytes[4] = {};
  const uint64_t fat = bpb_.fat_sector(copy);
  Status s = image_.read(offset_ + fat * bpb_.bytes_per_sector + at, bytes,
                         width == 0 ? 2 : width);
  if (!s) return Result<uint32_t>::fail(s.error);
  if (width == 0) {
    const uint32_t pair = get16(bytes);
    return Result<uint32_t>{cluster & 1 ? pair >> 4 : pair & 0xFFF};
  }
  return Result<uint32_t>{width == 2 ? get16(bytes)
                                     : get32(bytes) & kFat32Mask};
}

Status Volume::flush() {
  if (!pending_.empty()) {
    Sectors sectors = on_disk_;
    for (Order phase : {Order::Early, Order::Normal, Order::Late}) {
      std::set<uint32_t> touched;
      for (const auto& [cluster, change] : pending_)
        if (change.order == phase) apply_entry(cluster, sectors, touched);
      if (Status s = write_fat_sectors(sectors, touched); !s) return s;
    }
    pending_.clear();
    on_disk_.clear();
  }
  if (fsinfo_dirty_ && bpb_.type == FatType::Fat32)
    if (Status s = write_fsinfo(); !s) return s;
  fsinfo_dirty_ = false;
  return {};
}

// The sectors to every FAT copy kept, the first copy first, each run of
// adjacent ones in one write.
Status Volume::write_fat_sectors(const Sectors& from,
                                 const std::set<uint32_t>& sectors) {
  for (uint8_t copy = 0; copy < bpb_.fat_count; ++copy) {
    if (!bpb_.mirrored && copy != bpb_.active_fat) continue;
    for (auto it = sectors.begin(); it != sectors.end();) {
      const uint32_t first = *it;
      std::vector<uint8_t> run;
      for (uint32_t next = first; it != sectors.end() && *it == next;
           ++it, ++next) {
        const std::vector<uint8_t>& bytes = from.at(next);
        run.insert(run.end(), bytes.begin(), bytes.end());
      }
      const auto count =
          static_cast<uint32_t>(run.size() / bpb_.bytes_per_sector);
      if (Status s =
              write_sectors(bpb_.fat_sector(copy) + first, count, run.data());
          !s)
        return s;
    }
  }
  return {};
}

void Volume::forget() {
  fat_.clear();
  last_bytes_ = nullptr;
  pending_.clear();
  on_disk_.clear();
  free_.reset();
  next_free_ = kFirstCluster;
  fsinfo_dirty_ = false;
}

bool Volume::fat_as_on_disk() {
  const uint32_t bps = bpb_.bytes_per_sector;
  const uint32_t most = std::max<uint32_t>(1, 65536 / bps);
  for (auto it = fat_.begin(); it != fat_.end();) {
    // A run of held sectors one after another, read at once.
    const uint32_t first = it->first;
    uint32_t run = 0;
    for (auto next = it;
         next != fat_.end() && next->first == first + run && run < most; ++next)
      ++run;
    std::vector<uint8_t> bytes(size_t{run} * bps);
    if (!read_sectors(bpb_.fat_sector(bpb_.active_fat) + first, run,
                      bytes.data()))
      return false;
    for (uint32_t i = 0; i < run; ++i, ++it) {
      const auto held = on_disk_.find(it->first);
      const std::vector<uint8_t>& expected =
          held != on_disk_.end() ? held->second : it->second;
      if (!std::equal(expected.begin(), expected.end(),
                      bytes.begin() + static_cast<ptrdiff_t>(i) * bps))
        return false;
    }
  }
  return true;
}

namespace {

// Where a list first repeats a cluster it held before; its size when it
// never does.
size_t first_repeat(const std::vector<uint32_t>& clusters) {
  std::vector<std::pair<uint32_t, size_t>> sorted;
  sorted.reserve(clusters.size());
  for (size_t i = 0; i < clusters.size(); ++i)
    sorted.emplace_back(clusters[i], i);
  std::sort(sorted.begin(), sorted.end());
  size_t at = clusters.size();
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].first == sorted[i - 1].first)
      at = std::min(at, sorted[i].second);
  return at;
}

}  // namespace

Volume::Run Volume::follow(uint32_t first, size_t most) {
  Run run;
  // Brent's way: a cluster kept at every power of two, met again only in
  // a loop, so that a loop costs steps of its length, not of the volume.
  uint32_t kept = 0;
  size_t power = 1;
  bool looped = false;
  for (uint32_t c = first; run.clusters.size() < most;) {
    if (!is_data_cluster(c)) break;
    if (c == kept) {
      looped = true;
      break;
    }
    if (run.clusters.size() == power) {
      kept = c;
      power *= 2;
    }
    Result<uint32_t> next = raw_entry(c);
    if (!next) {
      run.error = next.error;
      break;
    }
    // A free or bad cluster is no part of any chain.
    if (next.value == kFreeCluster || is_bad(next.value)) break;
    run.clusters.push_back(c);
    if (is_end(next.value)) {
      run.ended = true;
      break;
    }
    c = next.value;
  }
  // Brent finds a loop late, and not at all within a short bound: the
  // clusters stop where the first one comes round again.
  const size_t repeat = first_repeat(run.clusters);
  if (looped || repeat < run.clusters.size()) {
    run.clusters.resize(repeat);
    run.ended = false;
  }
  return run;
}

Result<std::vector<uint32_t>> Volume::chain(uint32_t first) {
  Run run = follow(first, bpb_.clusters);
  if (run.error != Error::None)
    return Result<std::vector<uint32_t>>::fail(run.error);
  if (!run.ended) return Result<std::vector<uint32_t>>::fail(Error::DataError);
  return Result<std::vector<uint32_t>>{std::move(run.clusters)};
}

uint64_t Volume::entry_offset(uint32_t cluster) const {
  return bpb_.type == FatType::Fat12   ? cluster + uint64_t{cluster} / 2
         : bpb_.type == FatType::Fat16 ? uint64_t{cluster} * 2
                                       : uint64_t{cluster} * 4;
}

// The first cluster whose entry starts at or after a byte of the FAT.
uint32_t Volume::first_cluster_from(uint64_t byte) const {
  const uint64_t guess = bpb_.type == FatType::Fat12   ? byte * 2 / 3
                         : bpb_.type == FatType::Fat16 ? byte / 2
                                                       : byte / 4;
  auto c = static_cast<uint32_t>(
      std::min<uint64_t>(guess, uint64_t{bpb_.last_cluster()} + 1));
  while (c > 0 && entry_offset(c - 1) >= byte) --c;
  while (c <= bpb_.last_cluster() && entry_offset(c) < byte) ++c;
  return c;
}

// The sectors of the first FAT that hold entries of data clusters.
uint32_t Volume::fat_sectors() const {
  const uint32_t width = bpb_.type == FatType::Fat32 ? 4 : 2;
  const uint64_t last_byte = entry_offset(bpb_.last_cluster()) + width - 1;
  return static_cast<uint32_t>(last_byte / bpb_.bytes_per_sector + 1);
}

// The sectors [from, to) of the first FAT not yet held, read in runs of
// up to 64 KiB instead of one call each. Where a run cannot be read the
// scan reads sector by sector as before and meets the error itself.
void Volume::read_ahead_fat(uint32_t from, uint32_t to) {
  const uint32_t bps = bpb_.bytes_per_sector;
  const uint32_t most = std::max<uint32_t>(1, 65536 / bps);
  for (uint32_t at = from; at < to;) {
    if (fat_.count(at) != 0) {
      ++at;
      continue;
    }
    uint32_t run = 1;
    while (at + run < to && run < most && fat_.count(at + run) == 0) ++run;
    std::vector<uint8_t> bytes(size_t{run} * bps);
    if (!read_sectors(bpb_.fat_sector(bpb_.active_fat) + at, run, bytes.data()))
      return;
    for (uint32_t i = 0; i < run; ++i) {
      const auto first = bytes.begin() + static_cast<ptrdiff_t>(i) * bps;
      fat_.emplace(at + i, std::vector<uint8_t>(first, first + bps));
    }
    at += run;
  }
}

// Sectors [from, to) of the first FAT that the image stores as a hole and
// that hold no change of ours: every entry in them is free.
bool Volume::window_is_hole(uint32_t from, uint32_t to) {
  const auto held = fat_.lower_bound(from);
  if (held != fat_.end() && held->first < to) return false;
  const uint64_t bps = bpb_.bytes_per_sector;
  const uint64_t at =
      offset_ + (bpb_.fat_sector(bpb_.active_fat) + uint64_t{from}) * bps;
  return !image_.holds_data(at, (to - from) * bps);
}

// A scan of the whole FAT keeps only what it changed: a FAT far larger
// than the disk's real contents must not all stay in memory.
void Volume::trim_fat_cache() {
  constexpr size_t kMostHeld = 8192;  // sectors
  if (fat_.size() <= kMostHeld) return;
  std::erase_if(fat_,
                [this](const auto& s) { return on_disk_.count(s.first) == 0; });
  last_bytes_ = nullptr;
}

Status Volume::count_free() {
  if (free_) return {};
  uint32_t used = 0;
  if (Status s = each_used([&used](uint32_t, uint32_t) { ++used; }); !s)
    return s;
  free_ = bpb_.clusters - used;
  return {};
}

Result<uint32_t> Volume::free_clusters() {
  if (Status s = count_free(); !s) return Result<uint32_t>::fail(s.error);
  return Result<uint32_t>{*free_};
}

Result<uint32_t> Volume::allocate(uint32_t count, uint32_t after) {
  if (!writable()) return Result<uint32_t>::fail(Error::WriteProtect);
  if (Status s = count_free(); !s) return Result<uint32_t>::fail(s.error);
  if (count == 0 || *free_ < count)
    return Result<uint32_t>::fail(Error::DiskFull);
  std::vector<uint32_t> taken;
  const uint32_t span = bpb_.clusters;
  for (uint32_t i = 0; i < span && taken.size() < count; ++i) {
    const uint32_t c = kFirstCluster + (next_free_ - kFirstCluster + i) % span;
    Result<uint32_t> e = raw_entry(c);
    if (!e) return Result<uint32_t>::fail(e.error);
    if (e.value == kFreeCluster) taken.push_back(c);
  }
  if (taken.size() < count) return Result<uint32_t>::fail(Error::DiskFull);
  for (size_t i = 0; i < taken.size(); ++i) {
    const uint32_t next = i + 1 < taken.size() ? taken[i + 1] : end_mark();
    if (Status s = set_entry(taken[i], next); !s)
      return Result<uint32_t>::fail(s.error);
  }
  if (is_data_cluster(after))
    if (Status s = set_entry(after, taken.front(), Order::Late); !s)
      return Result<uint32_t>::fail(s.error);
  next_free_ =
      taken.back() + 1 > bpb_.last_cluster() ? kFirstCluster : taken.back() + 1;
  return Result<uint32_t>{taken.front()};
}

Status Volume::free_chain(uint32_t first) {
  // A broken chain is freed as far as it is sound; a check repairs the rest.
  uint32_t cluster = first;
  // Freed clusters end the walk, so a loop stops where it closes.
  for (size_t i = 0; i < bpb_.clusters && is_data_cluster(cluster); ++i) {
    Result<uint32_t> next = raw_entry(cluster);
    if (!next) return Status{next.error};
    if (next.value == kFreeCluster) break;
    if (Status s = set_entry(cluster, kFreeCluster); !s) return s;
    if (is_end(next.value)) break;
    cluster = next.value;
  }
  return {};
}

Status Volume::truncate_chain(uint32_t keep) {
  Result<uint32_t> next = entry(keep);
  if (!next) return Status{next.error};
  if (Status s = set_entry(keep, end_mark(), Order::Early); !s) return s;
  if (is_end(next.value) || !is_data_cluster(next.value)) return {};
  return free_chain(next.value);
}

Status Volume::write_fsinfo() {
  if (bpb_.fsinfo_sector == 0) return {};
  std::vector<uint8_t> sector(bpb_.bytes_per_sector);
  if (Status s = read_sectors(bpb_.fsinfo_sector, 1, sector.data()); !s)
    return s;
  if (get32(sector.data() + fsinfo::kLeadSignature) != fsinfo::kLeadValue ||
      get32(sector.data() + fsinfo::kStructSignature) != fsinfo::kStructValue)
    return {};  // not an FSInfo sector: left alone
  if (Status s = count_free(); !s) return s;
  put32(sector.data() + fsinfo::kFreeCount, *free_);
  put32(sector.data() + fsinfo::kNextFree, next_free_);
  return write_sectors(bpb_.fsinfo_sector, 1, sector.data());
}

}  // namespace dos::fat
