/*
 * Turns host folders into lists of entries with DOS names and keeps those lists cached by folder
 * path. ListingCache::get checks a cached folder against the host and, when its stamp no longer
 * fits, has Listing::read build a new list from the old one, so surviving entries keep their index
 * and DOS name. A removed entry stays in entries_ as a marked gap, while the two name maps hold
 * live entries only. After a change on the host, added, removed and renamed make the same change
 * in the cached list and then restamp it, which spares a new read.
 */
#include "platform/dos/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace dos {
namespace {

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A link counts as a file only when it ends at a regular file.
EntryKind kind_of_link(int folder_fd, const char* name) {
  struct stat st {};
  if (fstatat(folder_fd, name, &st, 0) != 0) return EntryKind::Other;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

struct HostEntry {
  std::string name;
  EntryKind kind = EntryKind::File;
};

std::vector<HostEntry> read_host_entries(int fd) {
  std::vector<HostEntry> found;
  // From here the stream owns fd and closedir closes it; only when fdopendir fails must it be
  // closed by hand.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return found;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == kDiskRecordsName) continue;
    found.push_back(HostEntry{std::string(name),
                              kind_of(dirfd(dir), e->d_name, e->d_type)});
  }
  closedir(dir);
  // readdir promises no order, and assign_dos_names hands out names in list order, so sorting
  // makes a first read of the same files give the same DOS names each time.
  std::sort(
      found.begin(), found.end(),
      [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return found;
}

}  // namespace

// The type from readdir settles most cases without a stat; a link, or a file system that reports
// DT_UNKNOWN, needs one. The fallback does not follow links, so both routes send a link through
// kind_of_link, and a link to a folder comes out as Other either way.
EntryKind kind_of(int folder_fd, const char* name, unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryKind::Directory;
    case DT_REG:
      return EntryKind::File;
    case DT_LNK:
      return kind_of_link(folder_fd, name);
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::Other;
  }
  struct stat st {};
  if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return EntryKind::Other;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return kind_of_link(folder_fd, name);
  return EntryKind::Other;
}

Listing::~Listing() {
  if (folder_fd_ >= 0) close(folder_fd_);
}

size_t Listing::NameHash::operator()(const Name11& n) const {
  return std::hash<std::string_view>{}(std::string_view(n.data(), n.size()));
}

std::shared_ptr<Listing> Listing::read(const std::string& host_folder,
                                       const Listing* previous) {
  const int fd = open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The folder's time is taken before its entries are read: a change made during the read then
  // moves the time past the stamp, and the next check notices it.
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  timespec now{};
  // Linux stamps files from this coarse clock. A finer clock would already be ahead of a change
  // made in the same tick, and the racy test below would miss it.
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  std::vector<HostEntry> found = read_host_entries(fd);

  auto listing = std::make_shared<Listing>();
  // The descriptor used for reading went with closedir, so the listing holds one of its own until
  // its destructor. If this open fails the listing is still usable, and restamp goes by the path
  // instead.
  listing->folder_fd_ =
      open(host_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The last field, racy, is set when the folder changed no earlier than the clock reading:
  // another change in that tick would leave the same time. A folder time of 10.004 s read at
  // 10.004 s is racy; read at 10.008 s it is not.
  listing->stamp =
      Stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            st.st_mtim, !earlier(st.st_mtim, now)};
  auto& entries = listing->entries_;
  size_t first_new = 0;
  // Another device or inode means another folder now has this path, so its entries start afresh
  // and old indexes mean nothing in it.
  if (previous != nullptr && previous->stamp.device == listing->stamp.device &&
      previous->stamp.inode == listing->stamp.inode) {
    // Keep every surviving entry where it stood; newcomers go to the end.
    std::unordered_map<std::string_view, size_t> fresh;
    // The keys are views into the names held by found, so those names may be moved out only after
    // the last lookup.
    fresh.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) fresh.emplace(found[i].name, i);
    std::vector<bool> kept(found.size(), false);
    entries.reserve(previous->entries_.size() + found.size());
    for (const ListedEntry& old : previous->entries_) {
      ListedEntry e{old.host_name, old.dos_name, old.kind, true};
      // An entry removed earlier stays a gap even if its name is back on the host; that file gets
      // a new entry at the end. With old entries A, B (removed) and C, and B, C and D found, index
      // 0 becomes a gap, 1 stays one, 2 is still C, and B and D go to 3 and 4.
      if (!old.removed) {
        if (auto it = fresh.find(old.host_name); it != fresh.end()) {
          e.removed = false;
          e.kind = found[it->second].kind;
          kept[it->second] = true;
        }
      }
      entries.push_back(std::move(e));
    }
    first_new = entries.size();
    for (size_t i = 0; i < found.size(); ++i)
      if (!kept[i])
        entries.push_back(
            ListedEntry{std::move(found[i].name), {}, found[i].kind, false});
  } else {
    entries.reserve(found.size());
    for (HostEntry& h : found)
      entries.push_back(ListedEntry{std::move(h.name), {}, h.kind, false});
  }
  listing->assign_dos_names(first_new);
  return listing;
}

std::optional<size_t> Listing::find(const Name11& name) const {
  auto it = by_dos_name_.find(name);
  if (it == by_dos_name_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> Listing::find_host(std::string_view host_name) const {
  auto it = by_host_name_.find(std::string(host_name));
  if (it == by_host_name_.end()) return std::nullopt;
  return it->second;
}

// Entries before first_new keep the names they were given. The others,
// in host byte order as a read lists them, take their own valid 8.3 name
// first, so the first of names that differ only in case keeps its own;
// then the rest take aliases.
void Listing::assign_dos_names(size_t first_new) {
  by_dos_name_.clear();
  by_host_name_.clear();
  by_dos_name_.reserve(entries_.size());
  by_host_name_.reserve(entries_.size());
  // Aliases wait until the first pass is over; given out at once, one could take the name that a
  // later entry has as its own.
  std::vector<uint32_t> need_alias;
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    const ListedEntry& e = entries_[i];
    if (e.removed) continue;
    by_host_name_.emplace(e.host_name, i);
    if (i < first_new)
      by_dos_name_.emplace(e.dos_name, i);
    else if (!take_own_name(i))
      need_alias.push_back(i);
  }
  for (uint32_t i : need_alias) take_alias(i);
}

// The host name itself as the DOS name, when it is a valid one and free.
bool Listing::take_own_name(uint32_t index) {
  ListedEntry& e = entries_[index];
  const auto own = host_name_as_dos(e.host_name);
  // The emplace tests and claims the name in one step; when another entry holds it, the map is
  // left as it was.
  if (!own || !by_dos_name_.emplace(*own, index).second) return false;
  e.dos_name = *own;
  return true;
}

// The first alias of the host name that no live entry holds.
void Listing::take_alias(uint32_t index) {
  ListedEntry& e = entries_[index];
  const AliasMaker maker(e.host_name);
  // There is no limit on attempts, so the loop relies on candidate reaching a free name as the
  // number grows.
  for (uint32_t attempt = 0;; ++attempt) {
    const Name11 alias = maker.candidate(attempt);
    if (by_dos_name_.emplace(alias, index).second) {
      e.dos_name = alias;
      return;
    }
  }
}

void Listing::add(std::string host_name, EntryKind kind) {
  if (by_host_name_.count(host_name) != 0) return;
  // host_name is moved away here, so the map key below must be copied from the stored entry.
  entries_.push_back(ListedEntry{std::move(host_name), {}, kind, false});
  const auto index = static_cast<uint32_t>(entries_.size() - 1);
  by_host_name_.emplace(entries_[index].host_name, index);
  if (!take_own_name(index)) take_alias(index);
}

// Names beside it keep theirs, aliases that lost a collision to this one
// too: a name that changed under a running search would let it miss a
// file or meet one twice.
void Listing::remove(size_t index) {
  ListedEntry& e = entries_[index];
  // The DOS name of a gap may since have gone to another entry, and erasing it a second time would
  // make that entry impossible to find.
  if (e.removed) return;
  e.removed = true;
  by_dos_name_.erase(e.dos_name);
  by_host_name_.erase(e.host_name);
}

// The entry stays at its index, so a search that has passed it does not
// meet it again under its new name.
void Listing::rename(size_t index, std::string host_name) {
  // A rename onto a listed name replaces that entry. Since remove only marks it, index still
  // points at the entry being renamed.
  if (auto other = find_host(host_name); other && *other != index)
    remove(*other);
  ListedEntry& e = entries_[index];
  // The old names are released first, so that an entry whose new host name gives the same DOS name
  // can take it again instead of falling to an alias.
  by_dos_name_.erase(e.dos_name);
  by_host_name_.erase(e.host_name);
  e.host_name = std::move(host_name);
  const auto at = static_cast<uint32_t>(index);
  by_host_name_.emplace(e.host_name, at);
  if (!take_own_name(at)) take_alias(at);
}

ListingCache::ListingCache(size_t max_folders, size_t max_entries)
    : max_folders_(max_folders), max_entries_(max_entries) {}

std::shared_ptr<Listing> ListingCache::get(const std::string& host_folder,
                                           Use use) {
  bool* changed = use.changed;
  if (changed != nullptr) *changed = false;
  auto it = slots_.find(host_folder);
  // Within one step a folder is checked against the host once, and a passing use accepts a check
  // from the same run; neither makes a system call here.
  if (it != slots_.end() && in_step_ &&
      (it->second.checked_step == step_ ||
       (use.passing && it->second.checked_run == run_))) {
    it->second.last_use = ++clock_;
    return it->second.listing;
  }
  struct stat st {};
  // With the parent's descriptor and the name in it, the host need not walk the whole path; if
  // either is missing, the full path is used.
  const bool relative = use.parent_fd >= 0 && use.name != nullptr;
  if (fstatat(relative ? use.parent_fd : AT_FDCWD,
              relative ? use.name : host_folder.c_str(), &st, 0) != 0 ||
      !S_ISDIR(st.st_mode)) {
    slots_.erase(host_folder);
    return nullptr;
  }
  if (it == slots_.end()) {
    auto fresh = Listing::read(host_folder, nullptr);
    if (!fresh) return nullptr;
    // The zeros are filled in below, on the path shared with a revalidated slot.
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
  const bool current = s.device == static_cast<uint64_t>(st.st_dev) &&
                       s.inode == static_cast<uint64_t>(st.st_ino) &&
                       same_time(s.mtime, st.st_mtim) && !s.racy;
  if (current) return Freshness::Current;
  // The new list is a separate object, so a caller still holding the old pointer goes on with an
  // unchanged list. On failure the slot is untouched and get drops it.
  auto fresh = Listing::read(host_folder, slot.listing.get());
  if (!fresh) return Freshness::Unreadable;
  slot.listing = std::move(fresh);
  return Freshness::ReadAgain;
}

// A cached list is returned without asking the host whether it is still current; only an unknown
// folder goes through get and its checks.
std::shared_ptr<Listing> ListingCache::peek(const std::string& host_folder) {
  auto it = slots_.find(host_folder);
  if (it == slots_.end()) return get(host_folder);
  it->second.last_use = ++clock_;
  return it->second.listing;
}

// Takes over the folder time that the program's own change caused, so revalidate does not mistake
// it for a foreign one. It must run after the host change. The racy mark stays, so a racy list is
// still read again, and if the stat fails the old time stays too.
void ListingCache::restamp(const std::string& host_folder, Listing& listing) {
  struct stat st {};
  const bool known = listing.folder_fd() >= 0
                         ? fstat(listing.folder_fd(), &st) == 0
                         : stat(host_folder.c_str(), &st) == 0;
  if (known) listing.stamp.mtime = st.st_mtim;
}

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
  // An old name that is not listed still leaves a file under the new name, so that one is added.
  if (auto index = listing.find_host(old_name))
    listing.rename(*index, new_name);
  else
    listing.add(new_name, kind);
  restamp(host_folder, listing);
}

void ListingCache::forget(const std::string& host_folder) {
  slots_.erase(host_folder);
}

// Drops the least recently used folders until both bounds hold or one folder is left. The folder
// in keep is spared even when it alone exceeds max_entries_. With room for two folders and last
// uses 5, 8 and 9, the one at 5 goes.
void ListingCache::evict_beyond_bounds(const std::string& keep) {
  auto total = [this] {
    size_t n = 0;
    for (const auto& [path, slot] : slots_) n += slot.listing->size();
    return n;
  };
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
