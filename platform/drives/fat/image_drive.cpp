// DOS file services on the directories and FAT of a disk image.
#include "platform/drives/fat/image_drive.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <utility>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/dos/hdr/search_record.h"
#include "platform/drives/dos_time.h"

namespace dos {
namespace {

using FileResult = Result<std::shared_ptr<OpenFile>>;

constexpr uint8_t kSearchBits =
    attr::kHidden | attr::kSystem | attr::kDirectory;
constexpr uint8_t kSettableBits =
    attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
constexpr size_t kMostListed = 32;  // directories kept read at once

bool is_label(const fat::Item& item) {
  return (item.entry.attributes & attr::kVolume) != 0;
}

bool is_folder(const fat::Item& item) {
  return !is_label(item) && (item.entry.attributes & attr::kDirectory) != 0;
}

std::optional<fat::Item> find_item(const std::vector<fat::Item>& items,
                                   const Name11& name) {
  for (const fat::Item& item : items)
    if (!is_label(item) && item.entry.name == name) return item;
  return std::nullopt;
}

// Whether a search takes the item; what it finds goes to `found`.
bool found_item(const fat::Item& item, const SearchStep& step,
                FoundEntry& found) {
  if (is_label(item)) return false;
  const uint8_t a = item.entry.attributes & 0x3F;
  if ((a & kSearchBits & ~step.attributes) != 0 ||
      !name_matches(step.pattern, item.entry.name))
    return false;
  found.attributes = a;
  found.name = item.entry.name;
  found.time = item.entry.time;
  found.size = is_folder(item) ? 0 : item.entry.size;
  return true;
}

FileTime now() { return dos_time_now(); }

fat::DirEntry fresh_entry(const Name11& name, uint8_t attributes,
                          uint32_t cluster) {
  fat::DirEntry e;
  e.name = name;
  e.attributes = attributes;
  e.time = now();
  e.cluster = cluster;
  return e;
}

Name11 label_name(std::string_view label) {
  Name11 name;
  name.fill(' ');
  std::copy_n(label.begin(), std::min(label.size(), name.size()), name.begin());
  return name;
}

std::string trimmed(const char* text, size_t size) {
  std::string out(text, size);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

constexpr uint64_t kMostUnits = 0xFFFF;
constexpr uint32_t kMostUnitBytes = 32 * 1024;

// The sectors of a unit function 36h counts in: a whole number of clusters
// (or, for clusters above 32K, the most a unit may hold) that counts the
// free sectors exactly in 16 bits, the total too where one does. Where no
// unit counts them exactly, the smallest whose count fits, rounded down;
// failing that the largest, whose counts are capped as DOS caps them.
uint32_t unit_sectors(uint32_t cluster, uint32_t most, uint64_t free,
                      uint64_t total) {
  const uint32_t base = std::min(cluster, most);
  for (bool with_total : {true, false})
    for (uint32_t unit = base; unit <= most; unit += base)
      if (free % unit == 0 && free / unit <= kMostUnits &&
          (!with_total || total / unit <= kMostUnits))
        return unit;
  for (uint32_t unit = base; unit <= most; unit += base)
    if (free / unit <= kMostUnits) return unit;
  return most;
}

// Free space as function 36h reports it: at most 65,535 units of at most
// 32K, so that every program's product of the figures holds.
FreeSpace space_of(const fat::Bpb& bpb, uint32_t free) {
  const uint32_t spc = bpb.sectors_per_cluster;
  const uint32_t most = std::max(1u, kMostUnitBytes / bpb.bytes_per_sector);
  const uint64_t free_sectors = uint64_t{free} * spc;
  const uint64_t total_sectors = uint64_t{bpb.clusters} * spc;
  const uint32_t unit = unit_sectors(spc, most, free_sectors, total_sectors);
  const auto units = [unit](uint64_t sectors) {
    return static_cast<uint16_t>(std::min(sectors / unit, kMostUnits));
  };
  return FreeSpace{static_cast<uint16_t>(unit), units(free_sectors),
                   bpb.bytes_per_sector, units(total_sectors)};
}

// Why the disk holds no usable volume, after the image's path.
std::string disk_trouble_text(fat::DiskTrouble trouble, uint32_t partition) {
  const std::string n = std::to_string(partition);
  switch (trouble) {
    case fat::DiskTrouble::Unreadable:
      return "cannot be read";
    case fat::DiskTrouble::Gpt:
      return "is a GPT disk; only the partitions of an MBR disk can be drives";
    case fat::DiskTrouble::NoPartitionTable:
      return "has no partition table, so no partition " + n;
    case fat::DiskTrouble::NoSuchPartition:
      return "has no partition " + n;
    case fat::DiskTrouble::NotFatPartition:
      return "partition " + n + " is not a DOS partition";
    case fat::DiskTrouble::PartitionPastDisk:
      return "partition " + n + " reaches past the end of the disk";
    case fat::DiskTrouble::PartitionOutsideExtended:
      return "partition " + n + " lies outside its extended partition";
    case fat::DiskTrouble::PartitionOverlaps:
      return "partition " + n + " overlaps another partition or a table";
    case fat::DiskTrouble::VolumeTooLarge:
      return "partition " + n + " holds a file system larger than itself";
    case fat::DiskTrouble::None:
    case fat::DiskTrouble::NotDos:
      break;
  }
  return "is not a DOS disk";
}

}  // namespace

ImageDrive::ImageDrive(std::string path, bool diskette, int inherited_fd,
                       uint32_t partition)
    : path_(std::move(path)),
      diskette_(diskette),
      inherited_fd_(inherited_fd),
      partition_(partition) {}

ImageDrive::ImageDrive(std::shared_ptr<fat::Image> image, std::string name,
                       bool diskette)
    : path_(std::move(name)), diskette_(diskette), image_(std::move(image)) {
  mark_ = image_->mark();
}

// Not opened here yet, the drive still hands on the lock it inherited (the
// receiver checks that it names the image).
int ImageDrive::descriptor() const {
  return image_ ? image_->descriptor() : inherited_fd_;
}

std::string ImageDrive::trouble() {
  const Result<ImageVolume*> v = mounted();
  if (v) return "";
  switch (open_failure_) {
    case fat::OpenFailure::Missing:
      return "does not exist yet (FORMAT makes it)";
    case fat::OpenFailure::Busy:
      return "is in use by another program";
    case fat::OpenFailure::Mounted:
      return "is in use by the system (mounted)";
    case fat::OpenFailure::NotAnImage:
      return "is not a file or a block device";
    case fat::OpenFailure::HostError:
      return "cannot be opened";
    case fat::OpenFailure::None:
      break;
  }
  if (vhd_kind_ == fat::VhdKind::Differencing)
    return "is a differencing VHD, which needs its parent image; not supported";
  if (vhd_kind_ == fat::VhdKind::Damaged) return "is a damaged VHD image";
  return disk_trouble_text(trouble_, trouble_partition_);
}

// An image not there yet, or empty, is one FORMAT is to make. What failed
// is tried afresh at the first use, as on a drive not looked at before:
// the disk may have been made or mended since.
std::optional<std::string> ImageDrive::start_up_problem() {
  std::string why = trouble();
  failure_.reset();
  if (why.empty() || open_failure_ == fat::OpenFailure::Missing ||
      (image_ && image_->size() == 0))
    return std::nullopt;
  return why;
}

Result<ImageVolume*> ImageDrive::mounted() {
  if (look_again_) look_again();
  if (volume_) return Result<ImageVolume*>{volume_.get()};
  if (failure_) return Result<ImageVolume*>::fail(*failure_);
  Result<fat::Image*> disk = this->disk();
  if (!disk) {
    // Another program's hold ends some time: the next service tries again.
    if (open_failure_ == fat::OpenFailure::Busy)
      return Result<ImageVolume*>::fail(disk.error);
    failure_ = disk.error;
    return Result<ImageVolume*>::fail(*failure_);
  }
  const fat::VolumeSearch found = fat::find_volume(*disk.value, partition_);
  trouble_ = found.trouble;
  trouble_partition_ = found.partition;
  if (!found.bpb) {
    failure_ = found.error;
    return Result<ImageVolume*>::fail(*failure_);
  }
  auto volume =
      std::make_shared<fat::Volume>(*disk.value, found.span.offset, *found.bpb);
  volume_ =
      std::make_shared<ImageVolume>(image_, shared_disk(), std::move(volume));
  return Result<ImageVolume*>{volume_.get()};
}

Status ImageDrive::ready() {
  const Result<ImageVolume*> v = mounted();
  return v ? Status{} : Status{v.error};
}

Result<ImageVolume*> ImageDrive::writable() {
  Result<ImageVolume*> v = mounted();
  if (v && !v.value->image().writable())
    return Result<ImageVolume*>::fail(Error::WriteProtect);
  return v;
}

void ImageDrive::reload() {
  // Open files keep the volume they were opened on; the drive mounts
  // afresh, for the child may even have formatted the disk. A VHD the
  // child grew is read afresh in place, so that no volume still open
  // allocates by a table that is out of date.
  changed();
  volume_.reset();
  failure_.reset();
  if (image_) image_->refresh_size();
  if (vhd_ && !vhd_->reread()) vhd_kind_ = fat::VhdKind::Damaged;
  if (image_) mark_ = image_->mark();
}

void ImageDrive::begin_step() {
  if (look_again_) look_again();
}

// What this program wrote so far is in the mark taken here.
void ImageDrive::end_step() {
  if (!image_) return;
  mark_ = image_->mark();
  look_again_ = true;
}

// Called at a key wait or before a child: the next use compares the FAT
// as well.
Status ImageDrive::sync() {
  if (!image_) return {};
  compare_fat_ = true;
  return image_->sync();
}

// Another program wrote the image since this one last looked at it (a
// new mark, or a FAT that is not the one held): the directories and the
// FAT are read afresh, and a disk of another layout is mounted anew, as
// DOS reads a diskette again that was changed.
void ImageDrive::look_again() {
  look_again_ = false;
  const bool compare = std::exchange(compare_fat_, false);
  const fat::ImageMark now = image_->mark();
  const bool marked = now != mark_;
  mark_ = now;
  if (!marked && !compare) return;
  changed();
  if (marked) image_->refresh_size();
  if (!volume_) {
    if (marked) failure_.reset();  // it may be a DOS disk now
    return;
  }
  fat::Volume& v = volume_->volume();
  Result<fat::Image*> disk = this->disk();
  if (!disk) return reload();
  const fat::VolumeSearch found = fat::find_volume(*disk.value, partition_);
  if (!found.bpb || !(*found.bpb == v.bpb()) || found.span.offset != v.offset())
    return reload();
  if (marked || !v.fat_as_on_disk()) v.forget();
}

Result<ImageDrive::ListedRef> ImageDrive::listed(uint32_t cluster) {
  Result<ImageVolume*> v = mounted();
  if (!v) return Result<ListedRef>::fail(v.error);
  auto& cache = v.value->listings();
  auto it = cache.find(cluster);
  if (it != cache.end()) return Result<ListedRef>{it->second};
  Result<fat::Directory> dir = fat::read_directory(v.value->volume(), cluster);
  if (!dir) return Result<ListedRef>::fail(dir.error);
  if (cache.size() >= kMostListed) cache.clear();
  auto fresh = std::make_shared<fat::Listing>();
  fresh->dir = std::move(dir.value);
  fresh->items = fat::items_of(fresh->dir);
  cache.emplace(cluster, fresh);
  return Result<ListedRef>{std::move(fresh)};
}

// The cluster of the folder the first `depth` names lead to.
Result<uint32_t> ImageDrive::folder_of(const DosPath& path, size_t depth) {
  uint32_t cluster = fat::kRoot;
  for (size_t i = 0; i < depth; ++i) {
    Result<ListedRef> l = listed(cluster);
    if (!l) return Result<uint32_t>::fail(l.error);
    const std::optional<fat::Item> item = find_item(l.value->items, path[i]);
    if (!item || !is_folder(*item))
      return Result<uint32_t>::fail(Error::PathNotFound);
    cluster = item->entry.cluster;
    if (cluster != fat::kRoot && !volume_->volume().is_data_cluster(cluster))
      return Result<uint32_t>::fail(Error::PathNotFound);
  }
  return Result<uint32_t>{cluster};
}

Result<ImageDrive::Place> ImageDrive::place_of(const DosPath& path) {
  Result<uint32_t> folder = folder_of(path, path.size() - 1);
  if (!folder) return Result<Place>::fail(folder.error);
  Result<ListedRef> l = listed(folder.value);
  if (!l) return Result<Place>::fail(l.error);
  Place place{folder.value, l.value, find_item(l.value->items, path.back()),
              path.back()};
  return Result<Place>{place};
}

bool ImageDrive::is_directory(const DosPath& path) {
  if (path.empty()) return static_cast<bool>(mounted());
  return static_cast<bool>(folder_of(path, path.size()));
}

// A file's clusters. Damage past the clusters its size needs leaves it
// readable up to its size, as other systems read it; it is not written
// then, for its chain may run into another file's clusters.
Status ImageDrive::read_chain(ImageNode& node) {
  fat::Volume& v = volume_->volume();
  fat::Volume::Run run = v.follow(node.entry.cluster, v.bpb().clusters);
  if (run.error != Error::None) return Status{run.error};
  const uint32_t cb = v.bpb().cluster_bytes();
  const size_t needed =
      std::max<size_t>(1, (uint64_t{node.entry.size} + cb - 1) / cb);
  if (run.clusters.size() < (run.ended ? 1 : needed))
    return Status{Error::DataError};
  node.tail_damaged = !run.ended;
  if (node.tail_damaged) run.clusters.resize(needed);
  node.clusters = std::move(run.clusters);
  return {};
}

FileResult ImageDrive::open_item(const Place& place, uint8_t access) {
  std::shared_ptr<ImageNode> node =
      volume_->node_at(place.listed->dir.slots[place.item->slot]);
  if (!node->chained && node->entry.cluster != 0)
    if (Status s = read_chain(*node); !s) return FileResult::fail(s.error);
  if (access != 0 && node->tail_damaged)
    return FileResult::fail(Error::DataError);
  node->chained = true;
  return FileResult{std::make_shared<ImageFile>(volume_, node, access)};
}

FileResult ImageDrive::open(const DosPath& path, uint8_t access) {
  access &= 0x07;
  if (access > 2) return FileResult::fail(Error::InvalidAccess);
  if (path.empty()) return FileResult::fail(Error::AccessDenied);
  Result<Place> place = place_of(path);
  if (!place) return FileResult::fail(place.error);
  const std::optional<fat::Item>& item = place.value.item;
  if (!item) return FileResult::fail(Error::FileNotFound);
  if (is_folder(*item)) return FileResult::fail(Error::AccessDenied);
  if (access != 0) {
    if (item->entry.attributes & attr::kReadOnly)
      return FileResult::fail(Error::AccessDenied);
    if (Result<ImageVolume*> v = writable(); !v)
      return FileResult::fail(v.error);
  }
  return open_item(place.value, access);
}

// A free slot in the place's folder, the folder grown when it is full
// (its new cluster and the FAT written before any entry names it). The
// place's listing grows with it; another listing of the folder, read
// since, would not, and goes.
Result<fat::Slot> ImageDrive::free_entry(Place& place) {
  fat::Volume& v = volume_->volume();
  fat::Directory& dir = place.listed->dir;
  Result<size_t> at = fat::free_slots(v, dir, 1);
  Status s = at ? v.flush() : Status{at.error};
  if (!s) {
    changed();
    return Result<fat::Slot>::fail(s.error);
  }
  auto& cache = volume_->listings();
  if (auto it = cache.find(place.folder);
      it != cache.end() && it->second != place.listed)
    cache.erase(it);
  return Result<fat::Slot>{dir.slots[at.value]};
}

// A new entry in the place's folder, on the bytes of base when given.
Result<fat::Slot> ImageDrive::add_entry(Place& place,
                                        const fat::DirEntry& entry,
                                        const fat::Slot* base) {
  Result<fat::Slot> slot = free_entry(place);
  if (!slot) return slot;
  if (base != nullptr)
    slot.value.bytes = base->bytes;
  else
    slot.value.bytes.fill(0);
  fat::encode_entry(entry, slot.value.bytes.data(),
                    volume_->volume().bpb().type);
  if (Status s = volume_->write_slots(std::span(&slot.value, 1)); !s)
    return Result<fat::Slot>::fail(s.error);
  return slot;
}

FileResult ImageDrive::create(const DosPath& path, uint8_t attributes) {
  if (path.empty()) return FileResult::fail(Error::AccessDenied);
  if (Result<ImageVolume*> v = writable(); !v) return FileResult::fail(v.error);
  Result<Place> place = place_of(path);
  if (!place) return FileResult::fail(place.error);
  Place& p = place.value;
  const uint8_t bits = (attributes & kSettableBits) | attr::kArchive;
  if (!p.item) {
    fat::DirEntry entry = fresh_entry(p.name, bits, 0);
    entry.time = kOldestTime;  // until it is finished
    Result<fat::Slot> slot = add_entry(p, entry);
    if (!slot) return FileResult::fail(slot.error);
    std::shared_ptr<ImageNode> node = volume_->node_at(slot.value);
    node->chained = true;
    auto file = std::make_shared<ImageFile>(volume_, node, 2);
    file->hold_until_stamped();
    return FileResult{std::move(file)};
  }
  if (is_folder(*p.item) || (p.item->entry.attributes & attr::kReadOnly))
    return FileResult::fail(Error::AccessDenied);
  FileResult file = open_item(p, 2);
  if (!file) return file;
  // Emptied: the entry first, then its clusters freed, so that a failure
  // between them loses clusters, never data another file owns.
  std::shared_ptr<ImageNode> node =
      volume_->node_at(p.listed->dir.slots[p.item->slot]);
  const fat::DirEntry old = node->entry;
  node->entry = fresh_entry(p.name, bits, 0);
  node->entry.time = kOldestTime;  // until it is finished
  node->clusters.clear();
  if (Status s = volume_->write_entry(*node); !s)
    return FileResult::fail(s.error);
  static_cast<ImageFile&>(*file.value).hold_until_stamped();
  if (Status s = free_clusters_of(old); !s) return FileResult::fail(s.error);
  return file;
}

// Frees what an entry held: a file the clusters its size needs, a folder
// its sound chain. A chain that runs on past them (into another file's
// clusters, it may be) is left to a check, as lost clusters at worst.
Status ImageDrive::free_clusters_of(const fat::DirEntry& entry) {
  fat::Volume& v = volume_->volume();
  if (entry.cluster == 0 || !v.is_data_cluster(entry.cluster)) return {};
  fat::Volume::Run run = v.follow(entry.cluster, v.bpb().clusters);
  if (run.error != Error::None) return Status{run.error};
  size_t keep = run.clusters.size();
  if ((entry.attributes & attr::kDirectory) == 0) {
    const uint32_t cb = v.bpb().cluster_bytes();
    keep = std::min(keep,
                    std::max<size_t>(1, (uint64_t{entry.size} + cb - 1) / cb));
  }
  for (size_t i = 0; i < keep; ++i)
    if (Status s = v.set_entry(run.clusters[i], fat::kFreeCluster); !s)
      return s;
  return v.flush();
}

// Marks an item's slots deleted, long-name slots too, then frees its
// clusters; a folder's listing goes with them.
Status ImageDrive::remove_item(Place& place) {
  const fat::DirEntry entry = place.item->entry;
  const std::vector<fat::Slot>& slots = place.listed->dir.slots;
  std::vector<fat::Slot> gone(
      slots.begin() + static_cast<ptrdiff_t>(place.item->first),
      slots.begin() + static_cast<ptrdiff_t>(place.item->slot) + 1);
  for (fat::Slot& slot : gone) slot.bytes[0] = dir_entry::kDeleted;
  Status s = volume_->write_slots(gone);
  if (is_folder(*place.item)) volume_->listings().erase(entry.cluster);
  return s ? free_clusters_of(entry) : s;
}

Status ImageDrive::remove(const DosPath& path) {
  if (path.empty()) return Status{Error::FileNotFound};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  Result<Place> place = place_of(path);
  if (!place) return Status{place.error};
  Place& p = place.value;
  if (!p.item) return Status{Error::FileNotFound};
  if (is_folder(*p.item) || (p.item->entry.attributes & attr::kReadOnly))
    return Status{Error::AccessDenied};
  return remove_item(p);
}

// In its own folder the item's slots change in one write: its long name
// goes as its short entry takes the new name. Into another folder the
// target's slot is made ready first, then the source's slots go, then the
// entry takes its new place: a crash between leaves its clusters lost
// (CHKDSK saves them), never two entries on one chain.
Status ImageDrive::move_entry(Place& source, Place& target) {
  fat::Volume& v = volume_->volume();
  const fat::Item old = *source.item;
  const std::vector<fat::Slot> was(
      source.listed->dir.slots.begin() + static_cast<ptrdiff_t>(old.first),
      source.listed->dir.slots.begin() + static_cast<ptrdiff_t>(old.slot) + 1);
  std::vector<fat::Slot> gone = was;
  for (fat::Slot& slot : gone) slot.bytes[0] = dir_entry::kDeleted;
  fat::DirEntry entry = old.entry;
  entry.name = target.name;
  fat::Slot moved = was.back();
  fat::encode_entry(entry, moved.bytes.data(), v.bpb().type);
  // The new name is DOS's, in capitals: no other system may show it in
  // lower case.
  moved.bytes[dir_entry::kCaseFlags] &= static_cast<uint8_t>(
      ~(dir_entry::kLowerBase | dir_entry::kLowerExtension));
  if (source.folder == target.folder) {
    gone.back() = moved;
    return volume_->write_slots(gone);
  }
  Result<fat::Slot> slot = free_entry(target);
  if (!slot) return Status{slot.error};
  if (Status s = volume_->write_slots(gone); !s) return s;
  moved.offset = slot.value.offset;
  Status s = volume_->write_slots(std::span(&moved, 1));
  if (!s) (void)volume_->write_slots(was);  // the source back, if it can be
  return s;
}

Status ImageDrive::rename(const DosPath& from, const DosPath& to) {
  if (from.empty()) return Status{Error::FileNotFound};
  if (to.empty()) return Status{Error::AccessDenied};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  Result<Place> target = place_of(to);
  if (!target) return Status{target.error};
  // Looked up after the target: both may be one folder's listing.
  Result<Place> source = place_of(from);
  if (!source) return Status{source.error};
  target = place_of(to);
  if (!target) return Status{target.error};
  Place& s = source.value;
  Place& t = target.value;
  if (!s.item) return Status{Error::FileNotFound};
  if (t.item) return Status{Error::AccessDenied};
  // A folder's ".." would name the wrong parent after a move.
  if (is_folder(*s.item) && s.folder != t.folder)
    return Status{Error::AccessDenied};
  return move_entry(s, t);
}

// A new folder's first cluster: "." and ".." and nothing after them.
Status ImageDrive::write_folder(uint32_t cluster, uint32_t parent) {
  fat::Volume& v = volume_->volume();
  if (Status s = v.zero_cluster(cluster); !s) return s;
  uint8_t dots[2 * dir_entry::kSize] = {};
  fat::encode_entry(fresh_entry(dot_name(1), attr::kDirectory, cluster), dots,
                    v.bpb().type);
  fat::encode_entry(fresh_entry(dot_name(2), attr::kDirectory,
                                fat::parent_cluster_value(parent, v)),
                    dots + dir_entry::kSize, v.bpb().type);
  return v.write_cluster(cluster, 0, dots, sizeof dots);
}

Status ImageDrive::make_directory(const DosPath& path) {
  if (path.empty()) return Status{Error::AccessDenied};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  Result<Place> place = place_of(path);
  if (!place) return Status{place.error};
  Place& p = place.value;
  if (p.item) return Status{Error::AccessDenied};
  fat::Volume& v = volume_->volume();
  Result<uint32_t> cluster = v.allocate(1, 0);
  if (!cluster)
    return Status{cluster.error == Error::DiskFull ? Error::AccessDenied
                                                   : cluster.error};
  Status s = write_folder(cluster.value, p.folder);
  if (s) s = v.flush();
  if (s) {
    Result<fat::Slot> slot =
        add_entry(p, fresh_entry(p.name, attr::kDirectory, cluster.value));
    if (slot) return {};
    s = Status{slot.error};
  }
  // Not made: its cluster is given back if it can be; the error told is
  // the first one.
  if (v.free_chain(cluster.value)) static_cast<void>(v.flush());
  changed();
  return s;
}

Result<bool> ImageDrive::folder_is_empty(uint32_t cluster) {
  Result<ListedRef> l = listed(cluster);
  if (!l) return Result<bool>::fail(l.error);
  for (const fat::Item& item : l.value->items)
    if (item.entry.name != dot_name(1) && item.entry.name != dot_name(2))
      return Result<bool>{false};
  return Result<bool>{true};
}

Status ImageDrive::remove_directory(const DosPath& path) {
  if (path.empty()) return Status{Error::AccessDenied};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  Result<Place> place = place_of(path);
  if (!place) return Status{place.error};
  Place& p = place.value;
  if (!p.item || !is_folder(*p.item)) return Status{Error::PathNotFound};
  const uint32_t cluster = p.item->entry.cluster;
  if (!volume_->volume().is_data_cluster(cluster))
    return Status{Error::AccessDenied};
  Result<bool> empty = folder_is_empty(cluster);
  if (!empty) return Status{empty.error};
  if (!empty.value) return Status{Error::AccessDenied};
  place = place_of(path);  // the folder's listing may have pushed it out
  if (!place) return Status{place.error};
  return remove_item(place.value);
}

Result<uint8_t> ImageDrive::attributes(const DosPath& path) {
  if (path.empty()) {
    Result<ImageVolume*> v = mounted();
    return v ? Result<uint8_t>{attr::kDirectory}
             : Result<uint8_t>::fail(v.error);
  }
  Result<Place> place = place_of(path);
  if (!place) return Result<uint8_t>::fail(place.error);
  if (!place.value.item) return Result<uint8_t>::fail(Error::FileNotFound);
  return Result<uint8_t>{
      static_cast<uint8_t>(place.value.item->entry.attributes & 0x3F)};
}

Status ImageDrive::find(const DosPath& folder, SearchStep& step,
                        FoundEntry& found) {
  Result<uint32_t> cluster = folder_of(folder, folder.size());
  if (!cluster) return Status{cluster.error};
  Result<ListedRef> l = listed(cluster.value);
  if (!l) return Status{l.error};
  fat::Listing& listing = *l.value;
  const std::vector<fat::Item>& items = listing.items;
  const auto take = [&](const fat::Item& item) {
    if (!found_item(item, step, found)) return false;
    step.index = static_cast<uint32_t>(item.slot + 1);
    return true;
  };
  // A plain name is looked up, not matched against every item: a copy
  // asks for each of its files by name.
  if (!has_wildcards(step.pattern)) {
    for (size_t at : fat::items_named(listing, step.pattern))
      if (items[at].slot >= step.index && take(items[at])) return {};
  } else {
    auto from = std::lower_bound(items.begin(), items.end(), step.index,
                                 [](const fat::Item& item, uint32_t index) {
                                   return item.slot < index;
                                 });
    for (const fat::Item& item : std::span(from, items.end()))
      if (take(item)) return {};
  }
  step.index = static_cast<uint32_t>(listing.dir.slots.size());
  return Status{Error::NoMoreFiles};
}

FreeSpace ImageDrive::free_space() {
  Result<ImageVolume*> v = mounted();
  if (!v) return FreeSpace{};
  Result<uint32_t> free = v.value->volume().free_clusters();
  if (!free) return FreeSpace{};
  return space_of(v.value->volume().bpb(), free.value);
}

Result<std::string> ImageDrive::host_path(const DosPath& path) {
  // A file inside an image has no host name of its own to run.
  if (path.empty()) return Result<std::string>::fail(Error::AccessDenied);
  Result<Place> place = place_of(path);
  if (!place) return Result<std::string>::fail(place.error);
  return Result<std::string>::fail(place.value.item ? Error::AccessDenied
                                                    : Error::FileNotFound);
}

std::optional<fat::Item> ImageDrive::label_item() {
  Result<ListedRef> root = listed(fat::kRoot);
  if (!root) return std::nullopt;
  for (const fat::Item& item : root.value->items)
    if ((item.entry.attributes & (attr::kVolume | attr::kDirectory)) ==
        attr::kVolume)
      return item;
  return std::nullopt;
}

// The label is the root's entry alone: a boot sector field without one
// is a label another system erased.
Result<std::string> ImageDrive::volume_label() {
  if (Result<ListedRef> root = listed(fat::kRoot); !root)
    return Result<std::string>::fail(root.error);
  std::optional<fat::Item> item = label_item();
  return Result<std::string>{item ? trimmed(item->entry.name.data(), 11) : ""};
}

Status ImageDrive::set_volume_label(std::string_view label) {
  const std::string upper = dos_upper(label);
  if (!valid_label(upper)) return Status{Error::InvalidData};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  fat::Volume& v = volume_->volume();
  const Name11 name = label_name(upper);
  Status s;
  if (std::optional<fat::Item> item = label_item()) {
    Result<ListedRef> root = listed(fat::kRoot);
    fat::Slot slot = root.value->dir.slots[item->slot];
    if (upper.empty()) {
      slot.bytes[0] = dir_entry::kDeleted;
    } else {
      std::copy(name.begin(), name.end(), slot.bytes.begin());
      put16(slot.bytes.data() + dir_entry::kTime, now().time);
      put16(slot.bytes.data() + dir_entry::kDate, now().date);
    }
    s = volume_->write_slots(std::span(&slot, 1));
  } else if (!upper.empty()) {
    Place root{fat::kRoot, listed(fat::kRoot).value, std::nullopt, name};
    if (!root.listed) return Status{Error::DataError};
    Result<fat::Slot> slot =
        add_entry(root, fresh_entry(name, attr::kVolume, 0));
    s = slot ? Status{} : Status{slot.error};
  }
  changed();
  if (!s || !v.bpb().extended) return s;
  const Name11 field = upper.empty() ? label_name(boot::kNoLabel) : name;
  return v.write_boot_field(v.bpb().label_offset(),
                            reinterpret_cast<const uint8_t*>(field.data()),
                            field.size());
}

Result<uint32_t> ImageDrive::serial_number() {
  Result<ImageVolume*> v = mounted();
  if (!v) return Result<uint32_t>::fail(v.error);
  const fat::Bpb& bpb = v.value->volume().bpb();
  if (!bpb.extended) return Result<uint32_t>{0};  // older disks have none
  std::vector<uint8_t> boot(bpb.bytes_per_sector);
  if (Status s = v.value->volume().read_sectors(0, 1, boot.data()); !s)
    return Result<uint32_t>::fail(s.error);
  return Result<uint32_t>{get32(boot.data() + bpb.serial_offset())};
}

Status ImageDrive::set_serial_number(uint32_t serial) {
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  const fat::Bpb& bpb = volume_->volume().bpb();
  if (!bpb.extended) return Status{Error::InvalidFunction};
  uint8_t bytes[4];
  put32(bytes, serial);
  return volume_->volume().write_boot_field(bpb.serial_offset(), bytes,
                                            sizeof bytes);
}

Status ImageDrive::set_attributes(const DosPath& path, uint8_t attributes) {
  if (path.empty() || (attributes & ~kSettableBits) != 0)
    return Status{Error::AccessDenied};
  if (Result<ImageVolume*> v = writable(); !v) return Status{v.error};
  Result<Place> place = place_of(path);
  if (!place) return Status{place.error};
  const Place& p = place.value;
  if (!p.item || is_label(*p.item)) return Status{Error::FileNotFound};
  std::shared_ptr<ImageNode> node =
      volume_->node_at(p.listed->dir.slots[p.item->slot]);
  node->entry.attributes = static_cast<uint8_t>(
      (node->entry.attributes & ~kSettableBits) | attributes);
  return volume_->write_entry(*node);
}

Status ImageDrive::set_system_file(const DosPath& path, bool system) {
  Result<uint8_t> now_set = attributes(path);
  if (!now_set) return Status{now_set.error};
  constexpr uint8_t kMarks = attr::kHidden | attr::kSystem;
  const auto bits = static_cast<uint8_t>(
      (now_set.value & kSettableBits & ~kMarks) | (system ? kMarks : 0));
  return set_attributes(path, bits);
}

}  // namespace dos
