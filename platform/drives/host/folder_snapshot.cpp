/*
 * Copies a folder tree into memory and writes it out again under another root, with contents,
 * links, permission bits and modification times. Reading walks the tree depth first and appends
 * each folder before what it holds; writing relies on that order, forwards to create parents first
 * and backwards to finish the deepest folders first. Reading stops at the first failure, while
 * writing goes on through the remaining entries and reports failure at the end.
 */
#include "platform/drives/host/folder_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/drives/host/listing.h"

namespace dos {
namespace {

constexpr int kReadFlags =
    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

bool read_all(int fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    // Zero is the end of the file. On an error the bytes already appended stay in the string, so
    // the caller must discard it.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    into.append(buffer, size_t(got));
  }
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the next one starts where it stopped. Zero
    // counts as failure, or the loop might never end.
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return false;
    done += size_t(put);
  }
  return true;
}

}  // namespace

Result<FolderSnapshot> FolderSnapshot::read(const std::string& root,
                                            uint64_t most_bytes) {
  FolderSnapshot snapshot;
  uint64_t taken = 0;
  Error error = Error::None;
  if (!snapshot.read_folder(root, "", most_bytes, taken, error))
    return Result<FolderSnapshot>::fail(error);
  return Result<FolderSnapshot>{std::move(snapshot)};
}

// One folder and everything below it, in the order they are listed.
bool FolderSnapshot::read_folder(const std::string& root,
                                 const std::string& relative,
                                 uint64_t most_bytes, uint64_t& taken,
                                 Error& error) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  const int fd = open(folder.c_str(), kReadFlags | O_DIRECTORY);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it.
    if (fd >= 0) close(fd);
    error = Error::ReadFault;
    return false;
  }
  bool all = true;
  while (const dirent* e = all ? readdir(dir) : nullptr) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path =
        relative.empty() ? std::string(name) : relative + "/" + e->d_name;
    struct stat st {};
    // Links are examined themselves, not what they point to, so the walk never descends through
    // one.
    all = fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Records that are not a plain file are no records: left behind.
    if (all && relative.empty() && name == kDiskRecordsName &&
        !S_ISREG(st.st_mode))
      continue;
    all = all && read_entry(dirfd(dir), e->d_name, path, st, error);
    // read_entry has just appended this entry, so back() is it. The total runs across all folders;
    // only file contents count, and exactly most_bytes still fits.
    if (all && entries_.back().kind == Kind::File) {
      taken += entries_.back().bytes.size();
      if (taken > most_bytes) error = Error::DiskFull;
      all = taken <= most_bytes;
    }
    if (all && S_ISDIR(st.st_mode))
      all = read_folder(root, path, most_bytes, taken, error);
  }
  closedir(dir);
  // A failed fstatat sets no error of its own; DiskFull or an error from a deeper folder is kept.
  if (!all && error == Error::None) error = Error::ReadFault;
  return all;
}

bool FolderSnapshot::read_entry(int folder_fd, const char* name,
                                const std::string& path, const struct stat& st,
                                Error& error) {
  // Starts out as a folder, so a directory passes both branches below with empty bytes. The mask
  // drops the file type and keeps the permission bits.
  Entry entry{path, Kind::Folder, st.st_mode & 07777, st.st_mtim, {}};
  // Holds for every early return below and is cleared only once the entry is complete.
  error = Error::ReadFault;
  if (S_ISLNK(st.st_mode)) {
    entry.kind = Kind::Link;
    char target[4096];
    const ssize_t n = readlinkat(folder_fd, name, target, sizeof target);
    // readlinkat does not report truncation, so a target that fills the buffer is refused as
    // possibly cut short.
    if (n < 0 || size_t(n) == sizeof target) return false;
    entry.bytes.assign(target, size_t(n));
  } else if (S_ISREG(st.st_mode)) {
    entry.kind = Kind::File;
    const int fd = openat(folder_fd, name, kReadFlags);
    const bool read = fd >= 0 && read_all(fd, entry.bytes);
    if (fd >= 0) close(fd);
    if (!read) return false;
  } else if (!S_ISDIR(st.st_mode)) {
    return false;  // a fifo, socket or device has nothing a diskette holds
  }
  error = Error::None;
  entries_.push_back(std::move(entry));
  return true;
}

Status FolderSnapshot::write(const std::string& root) const {
  bool all = true;
  for (const Entry& e : entries_) {
    const std::string path = root + "/" + e.path;
    if (e.kind == Kind::Folder) {
      // Owner-only rights for now, so that entries can be made inside even if the folder's own
      // mode is read-only. mkdir fails on a name that exists, so the root should not already hold
      // these entries.
      all = mkdir(path.c_str(), 0700) == 0 && all;
    } else if (e.kind == Kind::Link) {
      all = symlink(e.bytes.c_str(), path.c_str()) == 0 && all;
    } else {
      const int fd =
          open(path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      const bool written = fd >= 0 && write_all(fd, e.bytes);
      // UTIME_OMIT leaves the access time alone. The times are set after the data, since writing
      // would move them again.
      const timespec times[2] = {{0, UTIME_OMIT}, e.mtime};
      all =
          written && futimens(fd, times) == 0 && fchmod(fd, e.mode) == 0 && all;
      if (fd >= 0) all = close(fd) == 0 && all;
    }
  }
  // Folders last, deepest first: their rights may forbid what went in,
  // and every entry written moved their times.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    // With A, A/B and A/B/F in the list, A/B is finished before A, whose final mode might bar the
    // way to it.
    if (it->kind != Kind::Folder) continue;
    const std::string path = root + "/" + it->path;
    const timespec times[2] = {{0, UTIME_OMIT}, it->mtime};
    all = utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
          chmod(path.c_str(), it->mode) == 0 && all;
  }
  return all ? Status{} : Status{Error::AccessDenied};
}

}  // namespace dos
