/*
 * Reads a host folder into an indexed list, gives each entry an 8.3 name and keeps such lists in a
 * bounded cache. ListingCache::get stats the folder and, when its stamp no longer matches, has
 * Listing::read scan it with the old listing at hand, so surviving entries keep index and DOS
 * name. Changes made through this program are applied to the cached listing in place and the new
 * folder time is taken, which spares a rescan. Two hash tables hold entry indexes only and hash
 * names afresh from the entries, so an entry must leave the tables before its name changes.
 */
#include "platform/drives/host/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace dos {
namespace {

// Strict order: 5 s 900 ns is earlier than 6 s 100 ns, and equal times are not earlier.
// Listing::read relies on the equal case to mark a stamp as racy.
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A link counts as a file only when it ends at a regular file.
EntryKind kind_of_link(int folder_fd, const char* name) {
  struct stat st {};
  // Flag 0 follows the link, so a dangling or looping one fails here and becomes Other, as does a
  // link to a folder.
  if (fstatat(folder_fd, name, &st, 0) != 0) return EntryKind::Other;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

}  // namespace

// Trusts the type readdir gave where it can, which saves a stat for plain files and folders.
EntryKind kind_of(int folder_fd, const char* name, unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_REG:
      return EntryKind::File;
    case DT_LNK:
      return kind_of_link(folder_fd, name);
    case DT_UNKNOWN:
      // Some file systems do not report a type, so the entry has to be looked at itself.
      break;
    default:
      return EntryKind::Other;
  }
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW a link to a folder would pass for a real Directory.
  if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return EntryKind::Other;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return kind_of_link(folder_fd, name);
  return EntryKind::Other;
}

// The descriptor lives as long as the listing, so whoever uses folder_fd() must hold the shared
// pointer meanwhile.
Listing::~Listing() {
  if (folder_fd_ >= 0) close(folder_fd_);
}

void IndexTable::clear(size_t expected) {
  // The size stays a power of two because mask() is size - 1, and it leaves the table at most four
  // fifths full. For 100 expected entries 64 is too small (256 < 500) and 128 is enough (512 >=
  // 500).
  size_t size = 8;
  while (size * 4 < expected * 5) size *= 2;
  slots_.assign(size, kEmpty);
  used_ = 0;
  gone_ = 0;
}

// Needs a free slot to end its loop; insert() sees to that by growing first. A reused kGone slot
// must leave the gone_ count, or the table would seem fuller than it is.
void IndexTable::place(uint64_t hash, uint32_t index) {
  for (size_t at = hash & mask();; at = (at + 1) & mask()) {
    if (slots_[at] == kEmpty || slots_[at] == kGone) {
      if (slots_[at] == kGone) --gone_;
      slots_[at] = index;
      ++used_;
      return;
    }
  }
}

// The hash must be the one the index was inserted under, so callers erase before they change a
// name.
void IndexTable::erase(uint64_t hash, uint32_t index) {
  // With no slots mask() would wrap around to the largest size_t.
  if (slots_.empty()) return;
  for (size_t at = hash & mask(); slots_[at] != kEmpty;
       at = (at + 1) & mask()) {
    if (slots_[at] == index) {
      // Marked gone, not empty: find() stops at an empty slot and would miss indexes that were
      // placed further along after a collision here.
      slots_[at] = kGone;
      --used_;
      ++gone_;
      return;
    }
  }
}

ListedEntry Listing::at(size_t index) const {
  const Stored& e = entries_[index];
  return ListedEntry{std::string(name_at(e.name_at)), e.dos_name,
                     static_cast<EntryKind>(e.flags & kKindBits),
                     (e.flags & kRemoved) != 0};
}

// Appends one length byte and then the name, and returns the offset of the length byte. After the
// empty name at offset 0, a ten-byte name starts at 1 and the next one at 12. The append may move
// the block, so views from host_name() must not be kept across it.
uint32_t Listing::keep_name(std::string_view host_name) {
  const auto at = static_cast<uint32_t>(names_.size());
  // The length has to fit its single byte.
  const size_t length = std::min<size_t>(host_name.size(), 255);
  names_ += static_cast<char>(length);
  names_.append(host_name.data(), length);
  return at;
}

uint64_t Listing::hash_of(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

// Hashes all 11 bytes of the name the entry holds now, which must match how find() hashes the name
// it is given.
uint64_t Listing::dos_hash(uint32_t index) const {
  const Name11& n = entries_[index].dos_name;
  return hash_of(std::string_view(n.data(), n.size()));
}

uint64_t Listing::host_hash(uint32_t index) const {
  return hash_of(host_name(index));
}

bool Listing::dos_name_free(const Name11& name) const { return !find(name); }

// Pass false for dos_name_too while the DOS name is still to be chosen; take_own_name or
// take_alias then adds it to the other table. The lambdas let a growing table rehash the indexes
// it already holds.
void Listing::index_entry(uint32_t index, bool dos_name_too) {
  const auto by_host = [this](uint32_t i) { return host_hash(i); };
  by_host_name_.insert(host_hash(index), index, by_host);
  if (!dos_name_too) return;
  const auto by_dos = [this](uint32_t i) { return dos_hash(i); };
  by_dos_name_.insert(dos_hash(index), index, by_dos);
}

// Both hashes come from the entry's present names, so this runs before either is replaced.
void Listing::unindex_entry(uint32_t index) {
  by_host_name_.erase(host_hash(index), index);
  by_dos_name_.erase(dos_hash(index), index);
}

// The folder's entries in host byte order, names kept in the block.
void Listing::read_entries(int fd) {
  // On success the stream owns fd and closedir closes it; on failure it is still ours to close.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == kDiskRecordsName) continue;
    const auto kind = kind_of(dirfd(dir), e->d_name, e->d_type);
    entries_.push_back(Stored{keep_name(name), {}, static_cast<uint8_t>(kind)});
  }
  closedir(dir);
  // readdir gives no useful order, and the order decides who gets a contested DOS name. Only the
  // small records move; their offsets into the name block stay valid.
  std::sort(entries_.begin(), entries_.end(),
            [this](const Stored& a, const Stored& b) {
              return name_at(a.name_at) < name_at(b.name_at);
            });
}

// The order of steps matters: folder time, then clock, then entries. A change before the clock
// reading is seen by the scan, and one after it gets a time no earlier than that reading, so it
// shows against a stamp that is not racy.
std::shared_ptr<Listing> Listing::read(const std::string& host_folder,
                                       const Listing* previous) {
  const int fd = open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  auto listing = std::make_shared<Listing>();
  // Must come first, since holes made by keep_order_of point at offset 0.
  listing->keep_name("");  // the name of every hole
  listing->read_entries(fd);
  // read_entries has used up the first descriptor. O_PATH is enough for looking at entries and for
  // fstat; if this open fails, the -1 makes restamp go by path.
  listing->folder_fd_ =
      open(host_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The last field is racy: a folder time of 10.004 s with the clock also at 10.004 s sets it,
  // while a clock at 10.008 s does not.
  listing->stamp =
      Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            st.st_mtim, !earlier(st.st_mtim, now)};
  size_t first_new = 0;
  // Another folder may now stand at the same path, and its entries must not inherit the old
  // positions.
  if (previous != nullptr && previous->stamp.device == listing->stamp.device &&
      previous->stamp.inode == listing->stamp.inode)
    listing->keep_order_of(*previous, first_new);
  listing->assign_dos_names(first_new);
  return listing;
}

// Every surviving entry where it stood, with its DOS name; the vanished
// ones as holes, newcomers at the end.
void Listing::keep_order_of(const Listing& previous, size_t& first_new) {
  // If the previous listing held A, B, C and the folder now holds B, C, D, the result is a hole,
  // B, C, D, with first_new at 3.
  std::vector<Stored> fresh;
  fresh.swap(entries_);
  IndexTable by_name;
  by_name.clear(fresh.size());
  const auto fresh_hash = [&](uint32_t i) {
    return hash_of(name_at(fresh[i].name_at));
  };
  for (uint32_t i = 0; i < fresh.size(); ++i)
    by_name.insert(fresh_hash(i), i, fresh_hash);
  std::vector<bool> kept(fresh.size(), false);
  entries_.reserve(previous.entries_.size() + fresh.size());
  for (const Stored& old : previous.entries_) {
    // Starts out as a hole and is replaced below if the name is still there. An old hole stays
    // one, so a name that comes back goes to the end as a newcomer.
    Stored e{0, old.dos_name, static_cast<uint8_t>(old.flags | kRemoved)};
    const std::string_view name = previous.name_at(old.name_at);
    const auto found = (old.flags & kRemoved) != 0
                           ? std::nullopt
                           : by_name.find(hash_of(name), [&](uint32_t i) {
                               return name_at(fresh[i].name_at) == name;
                             });
    if (found) {
      // The offset must come from the fresh record, as the old one points into the previous
      // listing's block. The kind is fresh too, since a file may have given way to a folder of the
      // same name.
      e = Stored{fresh[*found].name_at, old.dos_name, fresh[*found].flags};
      kept[*found] = true;
    }
    entries_.push_back(e);
  }
  first_new = entries_.size();
  for (size_t i = 0; i < fresh.size(); ++i)
    if (!kept[i]) entries_.push_back(fresh[i]);
}

// Holes are in neither table, so a removed entry is not found and its DOS name can be given out
// again.
std::optional<size_t> Listing::find(const Name11& name) const {
  const auto found = by_dos_name_.find(
      hash_of(std::string_view(name.data(), name.size())),
      [&](uint32_t i) { return entries_[i].dos_name == name; });
  if (!found) return std::nullopt;
  return *found;
}

std::optional<size_t> Listing::find_host(std::string_view host_name) const {
  const auto found = by_host_name_.find(hash_of(host_name), [&](uint32_t i) {
    return this->host_name(i) == host_name;
  });
  if (!found) return std::nullopt;
  return *found;
}

// Entries before first_new keep the names they were given. The others,
// in host byte order as a read lists them, take their own valid 8.3 name
// first, so the first of names that differ only in case keeps its own;
// then the rest take aliases.
void Listing::assign_dos_names(size_t first_new) {
  by_dos_name_.clear(entries_.size());
  by_host_name_.clear(entries_.size());
  // Aliases wait until each newcomer has tried its own name, or an alias could take a name that a
  // later host entry bears itself.
  std::vector<uint32_t> need_alias;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    if ((entries_[i].flags & kRemoved) != 0) continue;
    if (i < first_new) {
      index_entry(i, true);
      continue;
    }
    index_entry(i, false);
    if (!take_own_name(i)) need_alias.push_back(i);
  }
  for (uint32_t i : need_alias) take_alias(i);
}

// The host name itself as the DOS name, when it is a valid one and free.
bool Listing::take_own_name(uint32_t index) {
  const auto own = host_name_as_dos(host_name(index));
  if (!own || !dos_name_free(*own)) return false;
  entries_[index].dos_name = *own;
  const auto by_dos = [this](uint32_t i) { return dos_hash(i); };
  by_dos_name_.insert(dos_hash(index), index, by_dos);
  return true;
}

// The first alias of the host name that no live entry holds.
void Listing::take_alias(uint32_t index) {
  const AliasMaker maker(host_name(index));
  // Ends only at a free candidate; the attempt number makes the maker offer the next one.
  for (uint32_t attempt = 0;; ++attempt) {
    const Name11 alias = maker.candidate(attempt);
    if (!dos_name_free(alias)) continue;
    entries_[index].dos_name = alias;
    const auto by_dos = [this](uint32_t i) { return dos_hash(i); };
    by_dos_name_.insert(dos_hash(index), index, by_dos);
    return;
  }
}

// A host name already listed is left as it is, kind included.
void Listing::add(std::string_view host_name, EntryKind kind) {
  if (find_host(host_name)) return;
  entries_.push_back(
      Stored{keep_name(host_name), {}, static_cast<uint8_t>(kind)});
  const auto index = static_cast<uint32_t>(entries_.size() - 1);
  index_entry(index, false);
  if (!take_own_name(index)) take_alias(index);
}

// Names beside it keep theirs, aliases that lost a collision to this one
// too: a name that changed under a running search would let it miss a
// file or meet one twice.
void Listing::remove(size_t index) {
  Stored& e = entries_[index];
  // A second removal does nothing; the index stays in use as a hole and still counts in size().
  if ((e.flags & kRemoved) != 0) return;
  unindex_entry(static_cast<uint32_t>(index));
  e.flags |= kRemoved;
}

// The entry stays at its index, so a search that has passed it does not
// meet it again under its new name.
void Listing::rename(size_t index, std::string_view host_name) {
  // Renaming entry 2 to the name entry 5 holds turns 5 into a hole first, which also frees its DOS
  // name for entry 2.
  if (auto other = find_host(host_name); other && *other != index)
    remove(*other);
  const auto at = static_cast<uint32_t>(index);
  unindex_entry(at);
  // The old name's bytes stay in the block unused until the folder is read again.
  entries_[index].name_at = keep_name(host_name);
  index_entry(at, false);
  if (!take_own_name(at)) take_alias(at);
}

ListingCache::ListingCache(size_t max_folders, size_t max_entries)
    : max_folders_(max_folders), max_entries_(max_entries) {}

std::shared_ptr<Listing> ListingCache::get(const std::string& host_folder,
                                           Use use) {
  bool* changed = use.changed;
  if (changed != nullptr) *changed = false;
  auto it = slots_.find(host_folder);
  // Within a step the cached listing is served without a look at the disk. Steps begun one after
  // another with no end_step between them share a run, so a passing use in step 3 accepts a check
  // made in step 1.
  if (it != slots_.end() && in_step_ &&
      (it->second.checked_step == step_ ||
       (use.passing && it->second.checked_run == run_))) {
    it->second.last_use = ++clock_;
    return it->second.listing;
  }
  struct stat st {};
  const bool relative = use.parent_fd >= 0 && use.name != nullptr;
  if (fstatat(relative ? use.parent_fd : AT_FDCWD,
              relative ? use.name : host_folder.c_str(), &st, 0) != 0 ||
      !S_ISDIR(st.st_mode)) {
    // Callers that still hold the shared pointer keep the old listing; only the cache lets go of
    // it.
    slots_.erase(host_folder);
    return nullptr;
  }
  if (it == slots_.end()) {
    auto fresh = Listing::read(host_folder, nullptr);
    if (!fresh) return nullptr;
    it = slots_.emplace(host_folder, Slot{std::move(fresh), 0, 0, 0}).first;
    if (changed != nullptr) *changed = true;
  } else {
    const Freshness now = revalidate(it->second, host_folder, st);
    if (now == Freshness::Unreadable) {
      slots_.erase(it);
      return nullptr;
    }
    if (changed != nullptr) *changed = now == Freshness::ReadAgain;
  }
  it->second.last_use = ++clock_;
  it->second.checked_step = step_;
  it->second.checked_run = run_;
  std::shared_ptr<Listing> listing = it->second.listing;
  evict_beyond_bounds(host_folder);
  return listing;
}

// Reads the folder again when it is no longer the one listed or its time
// moved.
ListingCache::Freshness ListingCache::revalidate(Slot& slot,
                                                 const std::string& host_folder,
                                                 const struct stat& st) {
  const Listing::Stamp& s = slot.listing->stamp;
  // A racy stamp does not count as current even when the times agree, as a later change may carry
  // the same time. Such a listing is read again, and reported as changed, until a read finds the
  // clock past the folder's time.
  const bool current = s.device == static_cast<uint64_t>(st.st_dev) &&
                       s.inode == static_cast<uint64_t>(st.st_ino) &&
                       same_time(s.mtime, st.st_mtim) && !s.racy;
  if (current) return Freshness::Current;
  auto fresh = Listing::read(host_folder, slot.listing.get());
  if (!fresh) return Freshness::Unreadable;
  slot.listing = std::move(fresh);
  return Freshness::ReadAgain;
}

// Counts as a use for eviction but not as a check, so a later get still looks at the folder if it
// has to.
std::shared_ptr<Listing> ListingCache::peek(const std::string& host_folder) {
  auto it = slots_.find(host_folder);
  if (it == slots_.end()) return get(host_folder);
  it->second.last_use = ++clock_;
  return it->second.listing;
}

// Takes over the time our own change gave the folder, so the next get does not read it again. If
// the stat fails the old time stays, and the racy flag is left alone.
void ListingCache::restamp(const std::string& host_folder, Listing& listing) {
  struct stat st {};
  const bool known = listing.folder_fd() >= 0
                         ? fstat(listing.folder_fd(), &st) == 0
                         : stat(host_folder.c_str(), &st) == 0;
  if (known) listing.stamp.mtime = st.st_mtim;
}

// Call it once the host change is done, or restamp would take the time from before it. A folder
// that is not cached needs nothing, as its next use reads it.
void ListingCache::added(const std::string& host_folder,
                         const std::string& host_name, EntryKind kind) {
  auto it = slots_.find(host_folder);
  if (it == slots_.end()) return;
  it->second.listing->add(host_name, kind);
  restamp(host_folder, *it->second.listing);
}

void ListingCache::removed(const std::string& host_folder,
                           const std::string& host_name) {
  auto it = slots_.find(host_folder);
  if (it == slots_.end()) return;
  Listing& listing = *it->second.listing;
  if (auto index = listing.find_host(host_name)) listing.remove(*index);
  restamp(host_folder, listing);
}

void ListingCache::renamed(const std::string& host_folder,
                           const std::string& old_name,
                           const std::string& new_name, EntryKind kind) {
  auto it = slots_.find(host_folder);
  if (it == slots_.end()) return;
  Listing& listing = *it->second.listing;
  // The kind matters only when the old name was not listed and the entry is added as new.
  if (auto index = listing.find_host(old_name))
    listing.rename(*index, new_name);
  else
    listing.add(new_name, kind);
  restamp(host_folder, listing);
}

// Order and aliases go too: the next read has no previous listing to keep them from.
void ListingCache::forget(const std::string& host_folder) {
  slots_.erase(host_folder);
}

void ListingCache::evict_beyond_bounds(const std::string& keep) {
  auto total = [this] {
    size_t n = 0;
    for (const auto& [path, slot] : slots_) n += slot.listing->size();
    return n;
  };
  // The last folder stays however large it is. With a limit of 32 folders, the 33rd pushes out the
  // one with the lowest last_use, but not the one just asked for.
  while (slots_.size() > 1 &&
         (slots_.size() > max_folders_ || total() > max_entries_)) {
    auto oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
      if (it->first != keep && (oldest == slots_.end() ||
                                it->second.last_use < oldest->second.last_use))
        oldest = it;
    if (oldest == slots_.end()) break;
    slots_.erase(oldest);
  }
}

}  // namespace dos
