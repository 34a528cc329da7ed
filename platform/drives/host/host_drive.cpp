/*
 * Serves the calls of a DOS drive from a folder on the host, turning each DOS path into host names
 * before touching a file. A path goes through folder_of, which walks the cached listings from the
 * root down, and place_of, which looks up the last name; the operation then acts on the host and
 * tells cache_ and records_ what changed, in that order. The listings supply names and kinds,
 * records_ the label, serial number and system marks, and the host itself rights, sizes and times.
 * Searches keep their folder and their last host answer between calls, so begin_step and end_step
 * must bracket the work that may share them. A diskette differs in that its room is counted from
 * the files in its folder.
 */
#include "platform/drives/host/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/drives/dos_names.h"
#include "platform/drives/host/host_file.h"

namespace dos {
namespace {

using FileResult = Result<std::shared_ptr<OpenFile>>;

// The bits that hide an entry from a search which did not ask for them. A hidden folder is left
// out of a search for folders alone, as its hidden bit remains unasked; read-only and archive
// exclude nothing.
constexpr uint8_t kAttributeBits =
    attr::kHidden | attr::kSystem | attr::kDirectory;
// Must stay equal to kSectorsPerFixedCluster times the 512-byte sector that free_space reports: 64
// * 512 = 32768.
constexpr uint32_t kFixedCluster = 32 * 1024;
constexpr uint16_t kSectorsPerFixedCluster = 64;

// The root's relative path is empty, so a name there gets no leading slash: "" and "A" give "A",
// "A" and "B" give "A/B". The marks in records_ are looked up by this form.
std::string join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Makes each leading part in turn, so "/a/b" makes "/a" and then "/a/b". The search starts at 1
// because the part before a leading slash would be empty, and at npos substr yields the whole
// path. Parts that exist already count as made.
bool make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Rounds up: one byte takes a cluster, one byte more than a full cluster takes two, an empty file
// takes none.
uint32_t clusters_of(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + kDisketteCluster - 1) /
                               kDisketteCluster);
}

// Clusters the files and folders below a diskette's root take: each file
// rounded up to whole clusters, each folder one; the records take none.
uint32_t used_clusters_below(const std::string& root) {
  // Summed in 64 bits and cut to 32 only at the end, so that very large folders cannot wrap round
  // to a small count.
  uint64_t used = 0;
  // A list of folders still to visit stands in for recursion, so depth costs no stack and only one
  // directory is open at a time. A folder that cannot be opened still counts as its own one
  // cluster.
  std::vector<std::string> folders{root};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == ".." || name == kDiskRecordsName) continue;
      struct stat st {};
      if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      if (S_ISDIR(st.st_mode)) {
        used += 1;
        folders.push_back(folder + "/" + e->d_name);
        continue;
      }
      // The first look did not follow links, so a link to a folder is not entered and a loop of
      // links cannot keep the walk going. This second look replaces st with the target's: a link
      // to a file counts at the file's size, a link to a folder or to nothing counts as none.
      if (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), e->d_name, &st, 0) != 0)
        continue;
      if (S_ISREG(st.st_mode)) used += clusters_of(uint64_t(st.st_size));
    }
    closedir(dir);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(used, UINT32_MAX));
}

// A lone "/" is kept, since an empty root would name no folder.
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Error open_error(int err) {
  return err == ENOENT ? Error::FileNotFound : Error::AccessDenied;
}

}  // namespace

// Opened in the listed folder itself, without a walk of the whole path.
int HostDrive::Folder::open_entry(const std::string& name, int flags,
                                  mode_t mode) const {
  const int at = listing ? listing->folder_fd() : -1;
  // With no descriptor for the folder the joined path does the same work; mode matters only when
  // flags hold O_CREAT.
  if (at < 0) return ::open((host + "/" + name).c_str(), flags, mode);
  return ::openat(at, name.c_str(), flags, mode);
}

// Needs a place whose index is set; the callers here test that first. The name used is the host's
// own spelling, not the DOS name that was asked for.
std::string HostDrive::Place::host() const {
  return folder.host + "/" + entry().host_name;
}

std::string HostDrive::Place::relative() const {
  return join(folder.relative, entry().host_name);
}

// records_ is built from root_ after its slashes are trimmed, and members are initialised in the
// order the class declares them, so root_ must stay declared before records_.
HostDrive::HostDrive(std::string root, bool diskette, bool keeps_records,
                     bool makes_root)
    : root_(without_trailing_slash(std::move(root))),
      diskette_(diskette),
      keeps_records_(keeps_records),
      makes_root_(makes_root),
      euid_(geteuid()),
      records_(root_, keeps_records) {}

Status HostDrive::ready() {
  struct stat st {};
  // A drive that makes its root is ready even while the folder is missing, as root_listing can
  // make it on first use.
  if (!makes_root_ && (stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    return Status{Error::NotReady};
  return {};
}

// The root is looked at first on every path; a change there may be new
// disk records.
std::shared_ptr<Listing> HostDrive::root_listing(bool passing) {
  bool changed = false;
  const ListingCache::Use use{-1, nullptr, passing, &changed};
  auto listing = cache_.get(root_, use);
  // Only a diskette's missing root is made, and the listing is then asked for a second time. A
  // fixed disk without its folder stays without a listing, which callers report as an error.
  if (!listing && diskette_ && makes_root_ && make_folders(root_))
    listing = cache_.get(root_, use);
  if (changed) records_.root_changed();
  return listing;
}

// Cache and records enter and leave a step together; entry_stat reuses its last answer only while
// the cache is in one.
void HostDrive::begin_step() {
  cache_.begin_step();
  records_.begin_step();
}

void HostDrive::end_step() {
  cache_.end_step();
  records_.end_step();
}

// Walks the first depth names of path; depth 0 is the root itself. For a path of three names,
// place_of asks for depth 2 and is_directory for depth 3. DOS names are matched in each listing,
// while host and relative are built from the host names found there.
Result<HostDrive::Folder> HostDrive::folder_of(const DosPath& path,
                                               size_t depth) {
  Folder folder{root_, "", root_listing(depth > 0)};
  if (!folder.listing) return Result<Folder>::fail(Error::PathNotFound);
  for (size_t i = 0; i < depth; ++i) {
    const auto index = folder.listing->find(path[i]);
    if (!index || folder.listing->at(*index).kind != EntryKind::Directory)
      return Result<Folder>::fail(Error::PathNotFound);
    const std::string name = folder.listing->at(*index).host_name;
    folder.host += "/" + name;
    folder.relative = join(folder.relative, name);
    // The next folder is asked for with its parent's descriptor and its name as well as its full
    // path. The last value is true for folders only passed through, false for the one the caller
    // wants.
    folder.listing = cache_.get(folder.host, {folder.listing->folder_fd(),
                                              name.c_str(), i + 1 < depth});
    if (!folder.listing) return Result<Folder>::fail(Error::PathNotFound);
  }
  return Result<Folder>{std::move(folder)};
}

// The path must not be empty, or size() - 1 wraps; every caller here deals with the root first. A
// missing last name is no error: index stays empty, which is what create, make_directory and the
// target of a rename need.
Result<HostDrive::Place> HostDrive::place_of(const DosPath& path) {
  auto folder = folder_of(path, path.size() - 1);
  if (!folder) return Result<Place>::fail(folder.error);
  Place place{std::move(folder.value), path.back(), std::nullopt};
  place.index = place.folder.listing->find(path.back());
  return Result<Place>{std::move(place)};
}

// The way back from host names to a DOS path, each name looked up in its parent's listing. No
// names give the root's empty path; a name that is missing or is no folder gives nothing.
std::optional<DosPath> HostDrive::dos_path_of(
    const std::vector<std::string>& names) {
  DosPath path;
  std::string host = root_;
  auto listing = root_listing();
  for (const std::string& name : names) {
    if (!listing) return std::nullopt;
    const auto index = listing->find_host(name);
    if (!index || listing->at(*index).kind != EntryKind::Directory)
      return std::nullopt;
    path.push_back(listing->at(*index).dos_name);
    host += "/" + name;
    listing = cache_.get(host);
  }
  // The loop tests a listing only before using it, so the last folder's is tested here.
  if (!listing) return std::nullopt;
  return path;
}

bool HostDrive::is_directory(const DosPath& path) {
  return bool(folder_of(path, path.size()));
}

// A file the user may not write; the owner's own bits settle it without
// asking the host again.
bool HostDrive::is_read_only(const std::string& host,
                             const struct stat* known) const {
  struct stat st {};
  // A file that cannot be looked at is not called read-only; the operation that follows meets the
  // error itself.
  if (known != nullptr)
    st = *known;
  else if (stat(host.c_str(), &st) != 0)
    return false;
  // With no write bit at all a file is read-only even for the superuser, whom the host would let
  // write. Mode 0464 passes this test, yet is read-only for its owner, whose own bit is missing.
  // For other people's files the host is asked, as groups and access lists may count.
  if ((st.st_mode & 0222) == 0) return true;
  if (euid_ == 0) return false;
  if (st.st_uid == euid_) return (st.st_mode & S_IWUSR) == 0;
  return faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0;
}

// Attributes from what the listing knows, the disk's records and the host
// file itself; the read-only bit only for regular files.
uint8_t HostDrive::attributes_of(const ListedEntry& entry,
                                 const std::string& relative,
                                 const std::string& host,
                                 const struct stat* known) {
  // An empty host skips the read-only question, so try_entry can filter on the other bits before
  // it looks at the file.
  uint8_t a = 0;
  switch (entry.kind) {
    case EntryKind::Directory:
      a = attr::kDirectory;
      break;
    case EntryKind::Other:
      a = attr::kSystem;
      break;
    case EntryKind::File:
      a = attr::kArchive;
      if (marked_system(join(relative, entry.host_name)))
        a |= attr::kHidden | attr::kSystem;
      if (!host.empty() && is_read_only(host, known)) a |= attr::kReadOnly;
      break;
  }
  // Applies to folders and other entries too, not only to files.
  if (entry.host_name[0] == '.') a |= attr::kHidden;
  return a;
}

Result<uint8_t> HostDrive::attributes(const DosPath& path) {
  // The root has no entry in a listing, so it is answered before place_of.
  if (path.empty()) return Result<uint8_t>{attr::kDirectory};
  auto place = place_of(path);
  if (!place) return Result<uint8_t>::fail(place.error);
  if (!place.value.index) return Result<uint8_t>::fail(Error::FileNotFound);
  const Place& p = place.value;
  return Result<uint8_t>{attributes_of(p.entry(), p.folder.relative, p.host())};
}

// An empty function means room is not counted, and HostFile::copy_into tells a diskette by it. The
// function holds its own copy of the root and walks the folder again on each call, so it sees
// files added since and does not need the drive.
ClustersFree HostDrive::clusters_free() const {
  if (!diskette_) return {};
  return [root = root_] {
    const uint32_t used = used_clusters_below(root);
    // The folder may hold more than a diskette could; without the test the unsigned difference
    // would wrap to a huge amount of room.
    return used >= kDisketteClusters ? 0u : kDisketteClusters - used;
  };
}

uint32_t HostDrive::used_clusters() const { return used_clusters_below(root_); }

// Opens an entry of the drive to write it. A link is followed only to a
// file inside the drive's folder (whose path then goes into target):
// writing, truncating or replacing anything outside through it is refused
// (EACCES).
int HostDrive::open_for_writing(const std::string& host, int flags,
                                std::string* target) const {
  // An ordinary file opens here at once, truncated if asked. Only ELOOP, the answer for a link
  // under O_NOFOLLOW, goes on to the slower way; target is filled only there.
  int fd = ::open(host.c_str(), flags | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  // O_TRUNC is held back because the link's end is not known yet: a file outside the folder would
  // be emptied before it could be refused. ftruncate does it once leads_inside has agreed.
  fd = ::open(host.c_str(), flags & ~O_TRUNC);
  if (fd < 0) return fd;
  if (!leads_inside(host, fd, target) ||
      ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)) {
    close(fd);
    // Set after close, which may change errno; the callers turn errno into a DOS error.
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Whether the file open on fd, reached through the link at host, lies in
// the drive's folder: its real path is below the real root, and it is
// the very file that was opened, not one swapped in since.
bool HostDrive::leads_inside(const std::string& host, int fd,
                             std::string* target) const {
  // realpath allocates both results, so each way out passes the two frees below; free accepts null
  // when either call failed.
  char* real = realpath(host.c_str(), nullptr);
  char* real_root = realpath(root_.c_str(), nullptr);
  bool inside = false;
  if (real != nullptr && real_root != nullptr) {
    const std::string reached_path(real);
    std::string prefix(real_root);
    // The closing slash keeps a neighbour out: without it "/disk/ab/x" would pass as lying below
    // "/disk/a".
    if (prefix.back() != '/') prefix += '/';
    struct stat reached {};
    struct stat opened {};
    inside = reached_path.compare(0, prefix.size(), prefix) == 0 &&
             stat(real, &reached) == 0 && fstat(fd, &opened) == 0 &&
             reached.st_dev == opened.st_dev && reached.st_ino == opened.st_ino;
    if (inside && target != nullptr) *target = reached_path;
  }
  std::free(real);
  std::free(real_root);
  return inside;
}

FileResult HostDrive::open(const DosPath& path, uint8_t access) {
  // Only the low three bits choose the access: 0 reads, 1 writes, 2 does both, and 3 to 7 are
  // refused. 0x42 therefore opens as 2.
  access &= 0x07;
  if (access > 2) return FileResult::fail(Error::InvalidAccess);
  if (path.empty()) return FileResult::fail(Error::AccessDenied);
  auto place = place_of(path);
  if (!place) return FileResult::fail(place.error);
  const Place& p = place.value;
  if (!p.index) return FileResult::fail(Error::FileNotFound);
  if (p.entry().kind != EntryKind::File)
    return FileResult::fail(Error::AccessDenied);
  const std::string host = p.host();
  if (access != 0 && is_read_only(host))
    return FileResult::fail(Error::AccessDenied);
  const int mode = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  // Non-blocking, so that a fifo put in the file's place never hangs us.
  const int flags = mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // Reading opens the name in its listed folder and follows a link wherever it leads; only writing
  // has to stay inside the drive.
  const int fd = access == 0 ? p.folder.open_entry(p.entry().host_name, flags)
                             : open_for_writing(host, flags);
  if (fd < 0) return FileResult::fail(open_error(errno));
  struct stat st {};
  // The open descriptor is asked, not the path, so the answer is about the file that will be used
  // even if the name was given to another meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileResult::fail(Error::AccessDenied);
  }
  // O_NONBLOCK means nothing to a regular file's reads and writes, so it
  // may stay.
  auto file =
      std::make_shared<HostFile>(fd, access != 1, access != 0, clusters_free());
  file->opened_with(st);
  return FileResult{std::move(file)};
}

FileResult HostDrive::create(const DosPath& path, uint8_t attributes) {
  if (path.empty()) return FileResult::fail(Error::AccessDenied);
  auto place = place_of(path);
  if (!place) return FileResult::fail(place.error);
  const Place& p = place.value;
  int fd = -1;
  std::string relative;
  std::string host;
  if (p.index) {
    if (p.entry().kind != EntryKind::File)
      return FileResult::fail(Error::AccessDenied);
    host = p.host();
    if (is_read_only(host)) return FileResult::fail(Error::AccessDenied);
    // If the entry is a link, host becomes the real path of the file it leads to, and that is the
    // path given to hold_until_stamped. relative keeps the entry's own name, under which its mark
    // is kept.
    fd = open_for_writing(
        host, O_RDWR | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, &host);
    relative = p.relative();
  } else {
    const std::string name = host_name_for(p.name);
    // Mode 0444 binds later opens only; this descriptor still writes the new file. The host's
    // umask may take more bits away.
    const mode_t mode = (attributes & attr::kReadOnly) ? 0444 : 0666;
    host = p.folder.host + "/" + name;
    // O_EXCL makes the call fail if the name has appeared since the folder was listed, instead of
    // opening a file the drive has not looked at.
    fd = p.folder.open_entry(
        name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) cache_.added(p.folder.host, name, EntryKind::File);
    relative = join(p.folder.relative, name);
  }
  if (fd < 0)
    return FileResult::fail(errno == ENOENT ? Error::PathNotFound
                                            : Error::AccessDenied);
  // A file made here is a regular one, opened blocking; one that existed
  // is checked, as a fifo may stand in its place.
  struct stat st {};
  if (p.index && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return FileResult::fail(Error::AccessDenied);
  }
  // Takes O_NONBLOCK off again once the file is known to be regular; F_SETFL ignores the access
  // mode in its argument.
  if (p.index) fcntl(fd, F_SETFL, O_RDWR);
  // The file is made either way; a mark the records cannot keep leaves it
  // as the host shows it.
  if (marked_system(relative) != bool(attributes & attr::kSystem))
    static_cast<void>(
        records_.mark_system(relative, attributes & attr::kSystem));
  auto file = std::make_shared<HostFile>(fd, true, true, clusters_free());
  file->hold_until_stamped(host);
  return FileResult{std::move(file)};
}

Status HostDrive::remove(const DosPath& path) {
  if (path.empty()) return Status{Error::FileNotFound};
  auto place = place_of(path);
  if (!place) return Status{place.error};
  const Place& p = place.value;
  if (!p.index) return Status{Error::FileNotFound};
  if (p.entry().kind != EntryKind::File) return Status{Error::AccessDenied};
  // Looked at and removed in the listed folder itself.
  const std::string host = p.host();
  // Copied, like relative below, before the cache hears of the removal, because p reads its names
  // out of the listing.
  const std::string name = p.entry().host_name;
  const int at = p.folder.listing->folder_fd();
  struct stat st {};
  // Flag 0 follows a link, so the read-only test judges the file behind it, while unlinkat takes
  // away the link itself. If this look fails, is_read_only asks again by path.
  const bool known = at >= 0 && fstatat(at, name.c_str(), &st, 0) == 0;
  if (is_read_only(host, known ? &st : nullptr))
    return Status{Error::AccessDenied};
  if ((at >= 0 ? unlinkat(at, name.c_str(), 0) : unlink(host.c_str())) != 0)
    return Status{open_error(errno)};
  const std::string relative = p.relative();
  cache_.removed(p.folder.host, name);
  // The file is gone; a mark left behind is set afresh when a file of its
  // name is made.
  if (marked_system(relative))
    static_cast<void>(records_.mark_system(relative, false));
  return {};
}

namespace {

// A host rename that never replaces what is at the target; where the file
// system cannot refuse a replacement itself, a target found there is
// refused here.
Status rename_host(const std::string& old_host, const std::string& new_host) {
  if (renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(),
                RENAME_NOREPLACE) == 0)
    return {};
  struct stat st {};
  // Worked out before lstat and rename can overwrite errno.
  const bool unsupported = errno == EINVAL || errno == ENOSYS;
  // The order matters: a refusal by renameat2 ends here with its own errno, a target found by
  // lstat stops the plain rename, and only then is that rename tried. EXDEV, from either rename,
  // tells the caller that the two places lie on different file systems.
  if (!unsupported || lstat(new_host.c_str(), &st) == 0 ||
      ::rename(old_host.c_str(), new_host.c_str()) != 0)
    return Status{errno == EXDEV ? Error::NotSameDevice : Error::AccessDenied};
  return {};
}

}  // namespace

// Renames a file or folder, or moves a file to another folder of the drive. An existing target is
// refused, and a folder may change only its name, not its parent.
Status HostDrive::rename(const DosPath& from, const DosPath& to) {
  if (from.empty()) return Status{Error::FileNotFound};
  if (to.empty()) return Status{Error::AccessDenied};
  auto source = place_of(from);
  if (!source) return Status{source.error};
  if (!source.value.index) return Status{Error::FileNotFound};
  auto target = place_of(to);
  if (!target) return Status{target.error};
  // Looked up again: the target's folder may be the source's, and its
  // listing the same one.
  source = place_of(from);
  if (!source || !source.value.index) return Status{Error::FileNotFound};
  const Place& s = source.value;
  const Place& t = target.value;
  if (t.index) return Status{Error::AccessDenied};
  const EntryKind kind = s.entry().kind;
  if (kind == EntryKind::Other) return Status{Error::AccessDenied};
  if (kind == EntryKind::Directory && s.folder.host != t.folder.host)
    return Status{Error::AccessDenied};
  // All old names are copied now, since the cache calls below change the listings that s and t
  // read from.
  const std::string old_host = s.host();
  const std::string old_relative = s.relative();
  const std::string old_name = s.entry().host_name;
  const std::string new_name = host_name_for(t.name);
  const std::string new_host = t.folder.host + "/" + new_name;
  if (const Status moved = rename_host(old_host, new_host); !moved)
    return moved;
  const std::string folder_from = s.folder.host;
  const std::string folder_to = t.folder.host;
  const std::string new_relative = join(t.folder.relative, new_name);
  // Within one folder the entry is renamed in a single call; between folders it leaves one listing
  // and joins the other.
  if (folder_from == folder_to) {
    cache_.renamed(folder_from, old_name, new_name, kind);
  } else {
    cache_.removed(folder_from, old_name);
    cache_.added(folder_to, new_name, kind);
  }
  // Listings kept under the folder's old path would describe a path that no longer leads to it.
  if (kind == EntryKind::Directory) cache_.forget(old_host);
  // The move is done and stays so; marks that cannot follow are lost,
  // never the file.
  static_cast<void>(records_.rename_marks(old_relative, new_relative));
  return {};
}

Status HostDrive::make_directory(const DosPath& path) {
  if (path.empty()) return Status{Error::AccessDenied};
  auto place = place_of(path);
  if (!place) return Status{place.error};
  const Place& p = place.value;
  if (p.index) return Status{Error::AccessDenied};
  // A new folder takes one cluster by the count in used_clusters_below, so at least one must be
  // free.
  if (diskette_ && used_clusters() >= kDisketteClusters)
    return Status{Error::AccessDenied};
  const std::string name = host_name_for(p.name);
  if (mkdir((p.folder.host + "/" + name).c_str(), 0777) != 0)
    return Status{errno == ENOENT ? Error::PathNotFound : Error::AccessDenied};
  cache_.added(p.folder.host, name, EntryKind::Directory);
  return {};
}

Status HostDrive::remove_directory(const DosPath& path) {
  if (path.empty()) return Status{Error::AccessDenied};
  auto place = place_of(path);
  if (!place) return Status{place.error};
  const Place& p = place.value;
  if (!p.index || p.entry().kind != EntryKind::Directory)
    return Status{Error::PathNotFound};
  const std::string host = p.host();
  const std::string name = p.entry().host_name;
  // rmdir itself refuses a folder that still holds anything, even entries a DOS search would not
  // show, and that comes back as AccessDenied.
  if (rmdir(host.c_str()) != 0)
    return Status{errno == ENOENT ? Error::PathNotFound : Error::AccessDenied};
  cache_.removed(p.folder.host, name);
  cache_.forget(host);
  return {};
}

// What the host says of a found entry; within a step the entry found
// again (the command looking up the match it was given) is not asked twice.
bool HostDrive::entry_stat(const Folder& folder, size_t index,
                           const std::string& host, struct stat& st) {
  const Listing* listing = folder.listing.get();
  // The answer is reused only for the same step, listing and index, and a failed look is
  // remembered like a good one. The kept listing pointer is compared, not followed, so it need not
  // still be valid.
  if (cache_.in_step() && last_stat_.step == cache_.step() &&
      last_stat_.listing == listing && last_stat_.index == index) {
    st = last_stat_.st;
    return last_stat_.present;
  }
  // Indexes 0 and 1 are the "." and ".." entries, which have no place in the listing; entry n of
  // the listing has index n + 2. Those two are looked up by full path.
  const int at = index >= 2 ? listing->folder_fd() : -1;
  const bool present =
      at >= 0
          ? fstatat(at, listing->at(index - 2).host_name.c_str(), &st, 0) == 0
          : stat(host.c_str(), &st) == 0;
  last_stat_ = EntryStat{listing, index, cache_.step(), st, present};
  return present;
}

// Tests one index of a search and fills found only on a match. What the listing and the marks tell
// is tested first, with the name, so that only entries which may match cost a look at the host;
// the attributes are then worked out again from that look.
bool HostDrive::try_entry(const Folder& folder, bool sub, size_t index,
                          const SearchStep& step, FoundEntry& found) {
  std::string host;
  uint8_t a = 0;
  Name11 name{};
  if (index < 2) {
    if (!sub) return false;
    name = dot_name(int(index) + 1);
    a = attr::kDirectory;
    host = folder.host;
    // The parent is the path up to its last slash: "/d/a/b" gives "/d/a". The root has no such
    // entries, so this does not climb out of the drive.
    if (index == 1) host = host.substr(0, host.rfind('/'));
  } else {
    const ListedEntry& e = folder.listing->at(index - 2);
    // A removed entry still fills its index, so it is skipped here and the entries after it keep
    // theirs.
    if (e.removed) return false;
    name = e.dos_name;
    a = attributes_of(e, folder.relative, "");
    host = folder.host + "/" + e.host_name;
  }
  if ((a & kAttributeBits & ~step.attributes) != 0) return false;
  if (!name_matches(step.pattern, name)) return false;
  struct stat st {};
  const bool present = entry_stat(folder, index, host, st);
  if (index >= 2) {
    // The host may have changed the entry since the folder was listed.
    const ListedEntry& e = folder.listing->at(index - 2);
    const bool still =
        present && (e.kind == EntryKind::Other ||
                    (e.kind == EntryKind::File) == S_ISREG(st.st_mode));
    // Changed in a copy, leaving the cached entry alone. A listed file that has gone or become a
    // folder turns into Other, which carries the system bit, so only a search that asks for system
    // entries still gets it.
    ListedEntry now = e;
    if (!still) now.kind = EntryKind::Other;
    a = attributes_of(now, folder.relative,
                      now.kind == EntryKind::File ? host : "", &st);
    if ((a & kAttributeBits & ~step.attributes) != 0) return false;
  }
  found.attributes = a;
  found.name = name;
  found.time = pack_host_time(present ? st.st_mtim.tv_sec : 0);
  // The size has 32 bits, so a 5 GB file shows 4294967295; whatever is not a regular file shows 0.
  found.size = present && S_ISREG(st.st_mode)
                   ? static_cast<uint32_t>(
                         std::min<uint64_t>(uint64_t(st.st_size), UINT32_MAX))
                   : 0;
  return true;
}

// A search's first step revalidates the folder; the next steps of the same
// search take the listing as it stands, so find next costs O(1). Each next
// match begins a step of the command's work; a new search for a pattern
// ends the steps.
Result<HostDrive::Folder> HostDrive::search_folder(const DosPath& folder_path,
                                                   const SearchStep& step) {
  Result<Folder> folder;
  // Index 0 starts a new search and so walks the path again. A later step for another folder than
  // the last one also takes the full walk.
  if (step.index > 0 && last_search_ && last_search_->first == folder_path) {
    folder.value = last_search_->second;
    folder.value.listing = cache_.peek(folder.value.host);
    if (!folder.value.listing) folder.error = Error::PathNotFound;
  } else {
    folder = folder_of(folder_path, folder_path.size());
  }
  // Remembered without its listing, so the next step takes whatever listing the cache then holds
  // for the folder. A failed lookup leaves the earlier search in place.
  if (folder)
    last_search_.emplace(
        folder_path, Folder{folder.value.host, folder.value.relative, nullptr});
  return folder;
}

// One name matches at most one entry: looked up, never scanned for.
Status HostDrive::find_exact(const Folder& f, bool sub, SearchStep& step,
                             FoundEntry& found) {
  std::optional<size_t> index;
  if (step.pattern == dot_name(1))
    index = 0;
  else if (step.pattern == dot_name(2))
    index = 1;
  else if (auto i = f.listing->find(step.pattern))
    index = *i + 2;
  // An index below step.index was passed already, so going on with the search does not give the
  // same entry twice.
  const bool hit =
      index && *index >= step.index && try_entry(f, sub, *index, step, found);
  // Ends the search, hit or not: the next call finds its index below this and returns NoMoreFiles.
  step.index = UINT32_MAX;
  return hit ? Status{} : Status{Error::NoMoreFiles};
}

Status HostDrive::find(const DosPath& folder_path, SearchStep& step,
                       FoundEntry& found) {
  const Result<Folder> folder = search_folder(folder_path, step);
  if (!folder) return Status{folder.error};
  const Folder& f = folder.value;
  const bool sub = !folder_path.empty();
  if (!has_wildcards(step.pattern)) return find_exact(f, sub, step, found);
  // Two more than the listing, for "." and "..". In a root with three entries end is 5: indexes 0
  // and 1 are turned down by try_entry, and a match at 2 leaves step.index at 3 for the next call.
  const size_t end = f.listing->size() + 2;
  for (size_t i = step.index; i < end; ++i) {
    if (try_entry(f, sub, i, step, found)) {
      step.index = static_cast<uint32_t>(i + 1);
      return {};
    }
  }
  step.index = static_cast<uint32_t>(std::min<size_t>(end, UINT32_MAX));
  return Status{Error::NoMoreFiles};
}

FreeSpace HostDrive::free_space() {
  if (diskette_) {
    // Called first because it may make the missing root, which would otherwise count as an empty
    // disk.
    if (!root_listing()) return FreeSpace{};
    const uint32_t used = used_clusters();
    const auto available = static_cast<uint16_t>(
        used >= kDisketteClusters ? 0 : kDisketteClusters - used);
    return FreeSpace{1, available, uint16_t(kDisketteCluster),
                     kDisketteClusters};
  }
  struct statvfs vfs {};
  if (statvfs(root_.c_str(), &vfs) != 0) return FreeSpace{};
  // Turns host blocks into 32 KB clusters: 80000 blocks of 4096 bytes are 10000. Larger disks are
  // held at kMostClusters before the count is cut to 16 bits.
  auto clusters = [&vfs](uint64_t blocks) {
    return static_cast<uint16_t>(
        std::min(blocks * vfs.f_frsize / kFixedCluster, kMostClusters));
  };
  // f_bavail leaves out the blocks kept for the superuser, so the room shown is what an ordinary
  // user can fill.
  return FreeSpace{kSectorsPerFixedCluster, clusters(vfs.f_bavail), 512,
                   clusters(vfs.f_blocks)};
}

Result<std::string> HostDrive::host_path(const DosPath& path) {
  // The root has no entry of its own, so its path is given once it can be listed.
  if (path.empty()) {
    if (!root_listing()) return Result<std::string>::fail(Error::PathNotFound);
    return Result<std::string>{root_};
  }
  auto place = place_of(path);
  if (!place) return Result<std::string>::fail(place.error);
  if (!place.value.index) return Result<std::string>::fail(Error::FileNotFound);
  return Result<std::string>{place.value.host()};
}

bool HostDrive::marked_system(const std::string& relative) {
  return records_.is_system(relative);
}

Result<std::string> HostDrive::volume_label() {
  return Result<std::string>{records_.label()};
}

Status HostDrive::set_volume_label(std::string_view label) {
  // Raised to capitals before the check, so lower-case letters are judged and stored as capitals.
  std::string upper = dos_upper(label);
  if (!valid_label(upper)) return Status{Error::InvalidData};
  // Makes a diskette's missing root, and passes on a change found there, before the records are
  // written; set_serial_number does the same.
  if (!root_listing()) return Status{Error::PathNotFound};
  return records_.set_label(std::move(upper));
}

Result<uint32_t> HostDrive::serial_number() {
  if (const auto kept = records_.serial()) return Result<uint32_t>{*kept};
  // A query writes nothing: until a format gives the disk a number of its
  // own, the number comes from its root.
  const uint64_t seed = std::hash<std::string>{}(root_);
  // Folds both halves of a 64-bit hash into 32 bits. The number stays the same for one root within
  // a run; std::hash promises no more than that.
  return Result<uint32_t>{uint32_t(seed ^ (seed >> 32))};
}

Status HostDrive::set_serial_number(uint32_t serial) {
  if (!root_listing()) return Status{Error::PathNotFound};
  return records_.set_serial(serial);
}

Status HostDrive::set_system_file(const DosPath& path, bool system) {
  if (path.empty()) return Status{Error::AccessDenied};
  auto place = place_of(path);
  if (!place) return Status{place.error};
  if (!place.value.index) return Status{Error::FileNotFound};
  // attributes_of looks at marks for files only, so a mark on a folder would show nowhere.
  if (place.value.entry().kind != EntryKind::File)
    return Status{Error::AccessDenied};
  return records_.mark_system(place.value.relative(), system);
}

}  // namespace dos
