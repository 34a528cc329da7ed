// Reads and writes through the clusters of an image file.
#include "platform/drives/fat/image_file.h"

#include <algorithm>
#include <ctime>

#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_time.h"

namespace dos {
namespace {

using Count = Result<uint16_t>;

constexpr size_t kNodesBeforePrune = 64;

uint32_t clusters_for(uint64_t bytes, uint32_t cluster_bytes) {
  return static_cast<uint32_t>((bytes + cluster_bytes - 1) / cluster_bytes);
}

}  // namespace

std::shared_ptr<ImageNode> ImageVolume::node_at(const fat::Slot& slot) {
  if (nodes_.size() > kNodesBeforePrune)
    std::erase_if(nodes_, [](const auto& n) { return n.second.expired(); });
  std::weak_ptr<ImageNode>& known = nodes_[slot.offset];
  if (std::shared_ptr<ImageNode> node = known.lock()) return node;
  auto node = std::make_shared<ImageNode>();
  node->slot = slot;
  node->entry = fat::decode_entry(slot.bytes.data());
  known = node;
  return node;
}

Status ImageVolume::write_entry(ImageNode& node) {
  fat::encode_entry(node.entry, node.slot.bytes.data(), volume_->bpb().type);
  return write_slots(std::span(&node.slot, 1));
}

Status ImageVolume::write_slots(std::span<const fat::Slot> slots) {
  if (Status s = fat::write_slots(*volume_, slots); !s) {
    listings_.clear();
    return s;
  }
  for (const fat::Slot& slot : slots)
    for (auto& [cluster, listing] : listings_)
      fat::take_slot(*volume_, *listing, slot);
  return {};
}

std::optional<HostIdentity> ImageFile::identity() const {
  const fat::Image& image = volume_->image();
  return HostIdentity{image.device(), image.inode(), node_->slot.offset};
}

void ImageFile::drop_read_ahead() {
  position_ -= window_.end - window_.next;
  window_.next = window_.end = 0;
}

// Takes the next piece of the file into the window; false at the end.
Result<bool> ImageFile::fill_window() {
  window_.next = window_.end = 0;
  const uint32_t size = node_->entry.size;
  if (position_ >= size) return Result<bool>{false};
  if (!ahead_) ahead_ = std::make_unique<uint8_t[]>(kReadAhead);
  const uint32_t n = std::min(kReadAhead, size - position_);
  if (Status s = transfer(position_, ahead_.get(), nullptr, n); !s)
    return Result<bool>::fail(s.error);
  position_ += n;
  window_ = ReadWindow{ahead_.get(), 0, n};
  return Result<bool>{true};
}

// A handle only for reading hands out what the window holds and reads a
// small rest into it afresh; a large rest goes straight to the caller.
Result<uint16_t> ImageFile::read(uint8_t* buffer, uint16_t count) {
  if (access_ == 1) return Count::fail(Error::AccessDenied);
  if (access_ != 0) return read_at_position(buffer, count);
  uint16_t done = 0;
  while (done < count) {
    if (window_.next == window_.end) {
      if (uint32_t{count} - done >= kDirectRead) {
        const Count rest = read_at_position(buffer + done, count - done);
        if (!rest) return rest;
        return Count{static_cast<uint16_t>(done + rest.value)};
      }
      const Result<bool> filled = fill_window();
      if (!filled) return Count::fail(filled.error);
      if (!filled.value) break;
    }
    const auto n = static_cast<uint16_t>(
        std::min<uint32_t>(count - done, window_.end - window_.next));
    std::copy_n(window_.data + window_.next, n, buffer + done);
    window_.next += n;
    done = static_cast<uint16_t>(done + n);
  }
  return Count{done};
}

Result<uint16_t> ImageFile::read_at_position(uint8_t* buffer, uint16_t count) {
  const uint32_t size = node_->entry.size;
  if (position_ >= size) return Count{0};
  const auto n =
      static_cast<uint16_t>(std::min<uint32_t>(count, size - position_));
  if (Status s = transfer(position_, buffer, nullptr, n); !s)
    return Count::fail(s.error);
  position_ += n;
  return Count{n};
}

// Moves bytes between the caller and the clusters from a file offset.
// Moves bytes between the caller and the file's clusters, a run of
// clusters that lie one after another on the disk in one transfer.
Status ImageFile::transfer(uint32_t at, uint8_t* read_into,
                           const uint8_t* write_from, uint32_t count) {
  fat::Volume& v = volume_->volume();
  const uint32_t cb = v.bpb().cluster_bytes();
  const std::vector<uint32_t>& clusters = node_->clusters;
  for (uint32_t done = 0; done < count;) {
    const uint32_t index = (at + done) / cb;
    if (index >= clusters.size()) return Status{Error::DataError};
    uint32_t last = index;
    while (last + 1 < clusters.size() &&
           clusters[last + 1] == clusters[last] + 1 &&
           uint64_t{last + 1 - index} * cb < count - done + (at + done) % cb)
      ++last;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{last + 1 - index} * cb - (at + done) % cb, count - done));
    const uint64_t offset =
        v.cluster_offset(clusters[index]) + (at + done) % cb;
    Status s = read_into != nullptr
                   ? v.image().read(offset, read_into + done, chunk)
                   : v.image().write(offset, write_from + done, chunk);
    if (!s) return s;
    done += chunk;
  }
  return {};
}

// Chains clusters until the file can hold `end` bytes, or as many as the
// disk has; held receives how much of that the chain now holds.
Status ImageFile::grow_to(uint64_t end, uint64_t& held) {
  fat::Volume& v = volume_->volume();
  const uint32_t cb = v.bpb().cluster_bytes();
  const auto have = static_cast<uint32_t>(node_->clusters.size());
  const uint32_t need = clusters_for(end, cb);
  Result<uint32_t> free = v.free_clusters();
  if (!free) return Status{free.error};
  const uint32_t take = need > have ? std::min(need - have, free.value) : 0;
  if (take > 0) {
    Result<uint32_t> first =
        v.allocate(take, have > 0 ? node_->clusters.back() : 0);
    if (!first) return Status{first.error};
    Result<std::vector<uint32_t>> added = v.chain(first.value);
    if (!added) return Status{added.error};
    if (have == 0) node_->entry.cluster = first.value;
    node_->clusters.insert(node_->clusters.end(), added.value.begin(),
                           added.value.end());
  }
  held = std::min<uint64_t>(end, uint64_t{node_->clusters.size()} * cb);
  return {};
}

// Zeros the bytes a seek past the end left between the old end and `to`.
Status ImageFile::zero_range(uint32_t from, uint32_t to) {
  const std::vector<uint8_t> zeros(volume_->volume().bpb().cluster_bytes());
  for (uint32_t at = from; at < to;) {
    const auto chunk =
        static_cast<uint32_t>(std::min<size_t>(zeros.size(), to - at));
    if (Status s = transfer(at, nullptr, zeros.data(), chunk); !s) return s;
    at += chunk;
  }
  return {};
}

// Gives back, in the cache, the clusters past a new end of the file.
Status ImageFile::cut_at(uint32_t end) {
  fat::Volume& v = volume_->volume();
  const uint32_t keep = clusters_for(end, v.bpb().cluster_bytes());
  if (keep >= node_->clusters.size()) return {};
  Status s = keep == 0 ? v.free_chain(node_->clusters.front())
                       : v.truncate_chain(node_->clusters[keep - 1]);
  if (!s) return s;
  node_->clusters.resize(keep);
  if (keep == 0) node_->entry.cluster = 0;
  return {};
}

// The entry's new size, time and archive bit.
void ImageFile::stamp_entry(uint32_t new_end) {
  node_->entry.size = new_end;
  node_->entry.attributes |= attr::kArchive;
  if (!node_->time_set)
    node_->entry.time = held_ ? kOldestTime : dos_time_now();
}

// The FAT copies, then the entry: the clusters it grew by are chained
// before it names them.
Status ImageFile::finish_write(uint32_t new_end) {
  if (Status s = volume_->volume().flush(); !s) return s;
  stamp_entry(new_end);
  return volume_->write_entry(*node_);
}

// A file cut short: the entry first, then the clusters past its end
// freed, so that no entry ever reaches a freed cluster.
Status ImageFile::shrink_to(uint32_t end) {
  const uint32_t keep =
      clusters_for(end, volume_->volume().bpb().cluster_bytes());
  std::vector<uint32_t> clusters = node_->clusters;
  if (keep < clusters.size()) {
    node_->clusters.resize(keep);
    if (keep == 0) node_->entry.cluster = 0;
  }
  stamp_entry(end);
  if (Status s = volume_->write_entry(*node_); !s) return s;
  if (keep >= clusters.size()) return {};
  fat::Volume& v = volume_->volume();
  Status s = keep == 0 ? v.free_chain(clusters.front())
                       : v.truncate_chain(clusters[keep - 1]);
  return s ? v.flush() : s;
}

// Chains the clusters a write needs and puts the bytes in them; the new
// end of the file goes to new_end.
Result<uint16_t> ImageFile::put_data(const uint8_t* buffer, uint16_t count,
                                     uint32_t& new_end) {
  const uint32_t size = node_->entry.size;
  const uint64_t end =
      std::min<uint64_t>(uint64_t{position_} + count, UINT32_MAX);
  uint64_t held = 0;
  if (Status s = grow_to(end, held); !s) return Count::fail(s.error);
  if (position_ > size)
    if (Status s = zero_range(
            size, static_cast<uint32_t>(std::min<uint64_t>(position_, held)));
        !s)
      return Count::fail(s.error);
  const auto written = static_cast<uint16_t>(
      held > position_ ? std::min<uint64_t>(held - position_, count) : 0);
  if (Status s = transfer(position_, nullptr, buffer, written); !s)
    return Count::fail(s.error);
  new_end = static_cast<uint32_t>(std::max<uint64_t>(size, held));
  return Count{written};
}

Result<uint16_t> ImageFile::write(const uint8_t* buffer, uint16_t count) {
  if (access_ == 0) return Count::fail(Error::AccessDenied);
  if (count == 0 && position_ <= node_->entry.size) {
    Status s = shrink_to(position_);
    return s ? Count{0} : Count::fail(s.error);
  }
  const size_t had = node_->clusters.size();
  uint32_t new_end = 0;
  Result<uint16_t> put = put_data(buffer, count, new_end);
  if (!put) {
    // The data did not reach the image: the clusters taken for it go
    // back, and the file stays as it was, as far as the image lets; the
    // error told is the write's.
    const uint64_t kept =
        uint64_t{had} * volume_->volume().bpb().cluster_bytes();
    static_cast<void>(
        cut_at(static_cast<uint32_t>(std::min<uint64_t>(kept, UINT32_MAX))));
    return put;
  }
  position_ += put.value;
  if (Status s = finish_write(new_end); !s) return Count::fail(s.error);
  return put;
}

Result<uint32_t> ImageFile::seek(int32_t offset, uint8_t origin) {
  drop_read_ahead();
  int64_t base = 0;
  if (origin == 1) {
    base = position_;
  } else if (origin == 2) {
    base = node_->entry.size;
  } else if (origin != 0) {
    return Result<uint32_t>::fail(Error::InvalidFunction);
  }
  const int64_t target = base + offset;
  if (target < 0 || target > int64_t{UINT32_MAX})
    return Result<uint32_t>::fail(Error::InvalidFunction);
  position_ = static_cast<uint32_t>(target);
  return Result<uint32_t>{position_};
}

Result<FileTime> ImageFile::time() {
  return Result<FileTime>{node_->entry.time};
}

Status ImageFile::set_time(FileTime when) {
  if (access_ == 0 && !volume_->image().writable())
    return Status{Error::WriteProtect};
  node_->entry.time = when;
  node_->time_set = true;
  const Status written = volume_->write_entry(*node_);
  if (written) release_hold();
  return written;
}

ImageFile::~ImageFile() {
  // Dropped without a close: nobody is left to hear of a failure.
  static_cast<void>(close());
}

Status ImageFile::close() {
  if (!held_) return {};
  node_->entry.time = dos_time_now();
  // Not written, the oldest time stays: the file never passes for newer.
  const Status written = volume_->write_entry(*node_);
  release_hold();
  return written;
}

void ImageFile::hold_until_stamped() {
  held_ = true;
  unfinished_ = unfinished_file(*this);
}

void ImageFile::release_hold() {
  held_ = false;
  finished_file(unfinished_);
  unfinished_ = -1;
}

// The program ends with this file unfinished: its entry goes first, then
// its clusters, so that a failure between them loses clusters, never a
// fragment that passes for the file.
void ImageFile::remove_unfinished() {
  fat::Volume& v = volume_->volume();
  release_hold();
  node_->slot.bytes[0] = dir_entry::kDeleted;
  if (!volume_->write_slots(std::span(&node_->slot, 1))) return;
  const uint32_t first = node_->entry.cluster;
  if (first == 0 || !v.is_data_cluster(first)) return;
  if (v.free_chain(first)) (void)v.flush();
}

}  // namespace dos
