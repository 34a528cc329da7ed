// A FAT12, FAT16 or FAT32 volume on an image: its sectors, the FAT (all copies
// kept identical, or the active one alone where FAT32 says so), cluster
// chains and the FAT32 free count. FAT changes reach the disk in an order
// that a write cut short anywhere leaves at worst lost clusters. Everything
// read from the disk is checked before it is used: a chain that leaves the data
// area or loops, a sector past the image, a BPB that cannot be right are
// errors, never a crash or a hang.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/dos/hdr/error.h"
#include "platform/drives/fat/fat_bpb.h"
#include "platform/drives/fat/fat_image.h"

namespace dos::fat {

class Volume {
 public:
  // Every read and write of the volume stays on its own sectors.
  Volume(Image& image, uint64_t offset, const Bpb& bpb)
      : fence_(image, offset,
               offset + uint64_t{bpb.total_sectors} * bpb.bytes_per_sector),
        image_(fence_),
        offset_(offset),
        bpb_(bpb) {}
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  // Mounts the volume find_volume finds.
  static Result<std::shared_ptr<Volume>> mount(Image& image);

  const Bpb& bpb() const { return bpb_; }
  // The image as the volume may use it: its own sectors only.
  Image& image() { return image_; }
  uint64_t offset() const { return offset_; }
  bool writable() const { return image_.writable(); }

  // Sectors of the volume, counted from its boot sector.
  Status read_sectors(uint32_t sector, uint32_t count, uint8_t* data);
  Status write_sectors(uint32_t sector, uint32_t count, const uint8_t* data);
  // Writes bytes of the boot sector at an offset in it, and the same
  // bytes into its FAT32 backup copy.
  Status write_boot_field(uint32_t offset, const uint8_t* data, size_t size);
  // The image byte offset of a data cluster (a valid one).
  uint64_t cluster_offset(uint32_t cluster) const;
  // Bytes within one cluster; the range must lie inside it.
  Status read_cluster(uint32_t cluster, uint32_t at, uint8_t* data,
                      uint32_t size);
  Status write_cluster(uint32_t cluster, uint32_t at, const uint8_t* data,
                       uint32_t size);
  Status zero_cluster(uint32_t cluster);

  bool is_data_cluster(uint32_t cluster) const {
    return cluster >= kFirstCluster && cluster <= bpb_.last_cluster();
  }
  // Whether a FAT value ends a chain, marks a bad cluster.
  bool is_end(uint32_t value) const;
  bool is_bad(uint32_t value) const;
  uint32_t end_mark() const;

  // When a changed entry reaches the disk, against the others of a flush.
  enum class Order : uint8_t {
    Early,   // a chain's new end, before the clusters after it are freed
    Normal,  // an entry no chain on the disk leads to (taken or freed)
    Late,    // a link into taken clusters, after their own entries
  };

  // The FAT entry of a cluster (0 .. last_cluster), from the copy in use.
  Result<uint32_t> entry(uint32_t cluster);
  // Sets an entry in the cache; flush writes it to the disk. An order
  // asked for an entry that is free on the disk is Normal: nothing there
  // leads to it yet.
  Status set_entry(uint32_t cluster, uint32_t value,
                   Order order = Order::Normal);
  // The entry of a cluster in one FAT copy, read from the disk.
  Result<uint32_t> entry_in_copy(uint8_t copy, uint32_t cluster);
  // Writes the changed entries, Early, Normal, then Late ones, each time
  // to every copy kept (the first copy first), each run of adjacent
  // sectors in one write, so that no entry is ever half written; then the
  // FSInfo counts.
  Status flush();
  // Forgets what is cached, to read the disk afresh (after a child that
  // shares the image has run).
  void forget();
  // Whether the FAT sectors held are still those on the disk: false when
  // another program changed one (or it cannot be read).
  bool fat_as_on_disk();

  // A chain as far as it is sound: at most `most` clusters, stopping
  // before one off the data area, a free or bad one, or one met before;
  // `ended` when an end mark closes it within them. A loop is found in
  // steps of its own length, whatever the volume claims to hold.
  struct Run {
    std::vector<uint32_t> clusters;
    bool ended = false;
    Error error = Error::None;  // the FAT could not be read
  };
  Run follow(uint32_t first, size_t most);
  // The clusters of a chain from its first cluster; DataError when it
  // leaves the data area, meets a free or bad cluster, or loops.
  Result<std::vector<uint32_t>> chain(uint32_t first);
  // Takes count free clusters, chained, ending the chain; appended after
  // `after` when it is a cluster. Returns the first new cluster; DiskFull
  // when there are not enough (nothing taken).
  Result<uint32_t> allocate(uint32_t count, uint32_t after);
  // Frees a chain from its first cluster (as far as it is sound).
  Status free_chain(uint32_t first);
  // Ends a chain after the cluster keep and frees the rest (the end
  // written first).
  Status truncate_chain(uint32_t keep);
  // Free clusters, counted once from the FAT and kept since.
  Result<uint32_t> free_clusters();
  // Calls visit(cluster, entry) for every data cluster whose entry is not
  // free, in order. The FAT is read a window at a time and not all kept,
  // and a window the image holds no data for (a hole of a sparse file)
  // is all free without reading it.
  template <typename Visit>
  Status each_used(Visit visit);

 private:
  // FAT sectors by number within the FAT.
  using Sectors = std::map<uint32_t, std::vector<uint8_t>>;
  // A changed entry: its order and its value on the disk.
  struct Pending {
    Order order = Order::Normal;
    uint32_t on_disk = 0;
  };

  Result<uint8_t*> fat_byte(uint32_t offset);
  Result<uint32_t> raw_entry(uint32_t cluster);
  void note_change(uint32_t cluster, uint32_t old, Order order);
  void apply_entry(uint32_t cluster, Sectors& out,
                   std::set<uint32_t>& touched) const;
  Status write_fat_sectors(const Sectors& from,
                           const std::set<uint32_t>& sectors);
  void read_ahead_fat(uint32_t from, uint32_t to);
  uint64_t entry_offset(uint32_t cluster) const;
  uint32_t first_cluster_from(uint64_t byte) const;
  uint32_t fat_sectors() const;
  bool window_is_hole(uint32_t from, uint32_t to);
  void trim_fat_cache();
  Status count_free();
  Status write_fsinfo();

  Fence fence_;
  Image& image_;
  uint64_t offset_ = 0;
  Bpb bpb_;
  // The sectors of the FAT in use read so far, as changed.
  Sectors fat_;
  // Changed entries since the last flush, and their sectors as on disk.
  std::map<uint32_t, Pending> pending_;
  Sectors on_disk_;
  uint32_t last_sector_ = 0;  // the sector fat_byte met last
  uint8_t* last_bytes_ = nullptr;
  std::optional<uint32_t> free_;
  uint32_t next_free_ = kFirstCluster;
  bool fsinfo_dirty_ = false;
};

template <typename Visit>
Status Volume::each_used(Visit visit) {
  constexpr uint32_t kWindow = 128;  // sectors of the FAT at a time
  const uint32_t bps = bpb_.bytes_per_sector;
  const uint32_t sectors = fat_sectors();
  uint32_t c = kFirstCluster;
  for (uint32_t from = 0; from < sectors && c <= bpb_.last_cluster();
       from += kWindow) {
    const uint32_t to = std::min(sectors, from + kWindow);
    const uint64_t end = uint64_t{to} * bps;
    if (window_is_hole(from, to)) {
      // On to the first entry not wholly inside it (a FAT12 one may
      // straddle its end).
      c = std::max(c, first_cluster_from(end - 1));
      continue;
    }
    read_ahead_fat(from, to);
    for (; c <= bpb_.last_cluster() && entry_offset(c) < end; ++c) {
      Result<uint32_t> e = raw_entry(c);
      if (!e) return Status{e.error};
      if (e.value != kFreeCluster) visit(c, e.value);
    }
    trim_fat_cache();
  }
  return {};
}

}  // namespace dos::fat
