// The disk tools' work on a host folder: emptying it, copying it whole,
// writing the system files and checking its entries. Nothing outside the
// drive's folder is ever touched.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/drives/dos_names.h"
#include "platform/drives/host/folder_snapshot.h"
#include "platform/drives/host/host_drive.h"

namespace dos {
namespace fs = std::filesystem;
namespace {

constexpr uint8_t kEverything =
    attr::kHidden | attr::kSystem | attr::kDirectory;

// Gives the owner the right to change every folder below (links are not
// followed), since a read-only folder does not stop a format on DOS.
void open_folders(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    open_folders(it->path());
}

// A file or folder the host keeps from every change (immutable or
// append-only), so that not even its owner can remove it.
bool host_locked(int folder_fd, const char* name, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  const int fd =
      openat(folder_fd, name,
             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  int flags = 0;
  const bool locked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  close(fd);
  return locked;
}

// Whether this user may remove entries from a folder, opening its rights
// first where it is the owner's.
bool may_change(const std::string& folder, const struct stat& st, uid_t euid) {
  return euid == 0 || st.st_uid == euid ||
         access(folder.c_str(), W_OK | X_OK) == 0;
}

// Whether everything inside a folder can be removed, looked at before
// anything is: a format or a copy onto the diskette then does all or
// nothing. Links are never followed.
bool removable_below(const std::string& folder, uid_t euid) {
  struct stat self {};
  if (lstat(folder.c_str(), &self) != 0 || !may_change(folder, self, euid))
    return false;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool all = true;
  while (const dirent* e = all ? readdir(dir) : nullptr) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // In a sticky folder only an entry's owner or the folder's removes it.
    const bool sticky_refused = (self.st_mode & S_ISVTX) != 0 && euid != 0 &&
                                euid != self.st_uid && euid != st.st_uid;
    all = !sticky_refused && !host_locked(dirfd(dir), e->d_name, st) &&
          (!S_ISDIR(st.st_mode) ||
           removable_below(folder + "/" + e->d_name, euid));
  }
  closedir(dir);
  return all;
}

// Bytes a file of this size takes in whole clusters.
uint64_t allocated(uint64_t size, uint32_t cluster) {
  return (size + cluster - 1) / cluster * cluster;
}

// What is wrong with a host entry. A long or dotted host name is no
// damage: the name has its alias (a dot-file is a hidden file).
std::optional<Finding> damage_of(const fs::path& host) {
  std::error_code ec;
  auto link = fs::symlink_status(host, ec);
  if (fs::is_symlink(link)) {
    (void)fs::status(host, ec);  // a loop or a missing target fails here
    if (ec) return Finding::LostLink;
  }
  bool folder = fs::is_directory(link);
  if (access(host.c_str(), folder ? (R_OK | X_OK) : R_OK) != 0)
    return Finding::Unreadable;
  return std::nullopt;
}

// A lost link is removed; nothing else is repaired on a host folder.
bool repair_entry(const fs::path& host, Finding damage) {
  std::error_code ec;
  return damage == Finding::LostLink && fs::remove(host, ec) && !ec;
}

// The DOS path a finding's text names.
DosPath path_of(const std::string& text) {
  DosPath path;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    if (auto name = parse_name(text.substr(start, end - start), false))
      path.push_back(*name);
    start = end + 1;
  }
  return path;
}

// The bytes of one allocation unit; 0 when the drive gives no figures.
uint32_t cluster_bytes(const FreeSpace& space) {
  if (space.sectors_per_cluster == 0xFFFF) return 0;
  return uint32_t{space.sectors_per_cluster} * space.bytes_per_sector;
}

}  // namespace

bool HostDrive::write_protected() {
  // A diskette folder the user may not change stands for a write-protected
  // diskette; one not made yet is not.
  std::error_code ec;
  return diskette_ && fs::exists(root_, ec) &&
         access(root_.c_str(), W_OK | X_OK) != 0;
}

std::string HostDrive::location() const {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(root_, ec);
  if (!root.has_filename() && root.has_relative_path())
    root = root.parent_path();
  return root.string();
}

Status HostDrive::empty() {
  if (!diskette_) return Status{Error::InvalidDrive};
  if (write_protected()) return Status{Error::WriteProtect};
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (!removable_below(root_, euid_)) return Status{Error::AccessDenied};
  bool all = true;
  fs::directory_iterator it(root_, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code each;
    open_folders(it->path());
    // remove_all never follows a link, so nothing outside is touched.
    fs::remove_all(it->path(), each);
    all = all && !each;
  }
  return Status{all && !ec ? Error::None : Error::AccessDenied};
}

Result<uint32_t> HostDrive::format(const FormatRequest& request) {
  if (request.system != nullptr &&
      clusters_needed(*request.system) > kDisketteClusters)
    return Result<uint32_t>::fail(Error::DiskFull);
  if (Status emptied = empty(); !emptied)
    return Result<uint32_t>::fail(emptied.error);
  if (!set_volume_label(request.label) || !set_serial_number(request.serial))
    return Result<uint32_t>::fail(Error::AccessDenied);
  if (request.system == nullptr) return Result<uint32_t>{0};
  return install_system(*request.system);
}

// The whole source is read before the target is touched, as a diskette
// fits in memory: a source that cannot be read leaves the target as it was.
Status HostDrive::copy_to(Drive& target) {
  auto* to = dynamic_cast<HostDrive*>(&target);
  if (to == nullptr || !diskette_ || !to->diskette_)
    return Status{Error::UnknownMedia};
  if (disk_holds(*this, *to) || disk_holds(*to, *this))
    return Status{Error::NotSameDevice};
  if (root_listing() && used_clusters() > kDisketteClusters)
    return Status{Error::DiskFull};
  auto source = FolderSnapshot::read(
      root_, uint64_t{kDisketteClusters} * kDisketteCluster);
  if (!source) return Status{source.error};
  if (Status emptied = to->empty(); !emptied) return emptied;
  return source.value.write(to->root_);
}

// Writes one system file through the drive's own services, so that the
// diskette's capacity holds.
Status HostDrive::write_file(const SystemFile& file) {
  const DosPath path{file.name};
  // A link in the file's place is removed, never written through.
  if (auto host = host_path(path); host) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(host.value, ec)))
      fs::remove(host.value, ec);
  }
  // To be written again; a mark that stays is set again below all the same.
  if (file.hidden) static_cast<void>(set_system_file(path, false));
  auto created = create(path, 0);
  if (!created) return Status{Error::DiskFull};
  auto written =
      created.value->write(reinterpret_cast<const uint8_t*>(file.bytes.data()),
                           static_cast<uint16_t>(file.bytes.size()));
  created.value.reset();
  if (!written || written.value != file.bytes.size())
    return Status{Error::DiskFull};
  if (file.hidden && !set_system_file(path, true))
    return Status{Error::DiskFull};
  if (auto host = host_path(path); host && file.program) {
    std::error_code ec;
    fs::permissions(host.value, fs::perms::owner_exec | fs::perms::group_exec,
                    fs::perm_options::add, ec);
  }
  return {};
}

// The clusters the system files take, less those of files of their names
// that they replace.
uint32_t HostDrive::clusters_needed(const SystemFiles& files) {
  uint64_t needed = 0;
  for (const SystemFile& file : files) {
    needed += allocated(file.bytes.size(), kDisketteCluster) / kDisketteCluster;
    const DosPath path{file.name};
    auto place = place_of(path);
    if (!place || !place.value.index ||
        place.value.entry().kind != EntryKind::File)
      continue;
    struct stat st {};
    if (lstat(place.value.host().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const uint64_t kept =
          allocated(uint64_t(st.st_size), kDisketteCluster) / kDisketteCluster;
      needed -= std::min(needed, kept);
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX));
}

Result<uint32_t> HostDrive::install_system(const SystemFiles& files) {
  if (!diskette_) return Result<uint32_t>::fail(Error::InvalidDrive);
  if (write_protected()) return Result<uint32_t>::fail(Error::WriteProtect);
  // The room first, so that a disk too full keeps what it holds.
  if (clusters_needed(files) > free_space().available_clusters)
    return Result<uint32_t>::fail(Error::DiskFull);
  uint64_t used = 0;
  for (const SystemFile& file : files) {
    if (Status written = write_file(file); !written)
      return Result<uint32_t>::fail(written.error);
    used += allocated(file.bytes.size(), kDisketteCluster);
  }
  return Result<uint32_t>{static_cast<uint32_t>(used)};
}

// Looks at the host entry behind one path a search found.
void HostDrive::check_entry(const DosPath& path, const std::string& text,
                            DiskCheck& check) {
  auto host = host_path(path);
  if (!host) return;
  if (auto damage = damage_of(host.value))
    check.findings.push_back({text, *damage});
}

// Walks one folder and everything below it, each level with its own
// search; with collect set, each entry is looked at for damage. Nothing is
// changed while a folder is being walked.
void HostDrive::check_folder(const DosPath& folder, const std::string& text,
                             DiskCheck& check, bool collect) {
  // As DOS counts it: the drive, the root's backslash and "*.*".
  if (3 + text.size() + 3 > size_t(kMaxPath)) {
    if (collect) check.findings.push_back({text, Finding::TooDeep});
    return;
  }
  SearchStep step{*parse_name("*.*", true), kEverything, 0};
  FoundEntry found;
  Status status = find(folder, step, found);
  if (!status && status.error != Error::NoMoreFiles &&
      status.error != Error::FileNotFound) {
    if (collect) check.findings.push_back({text, Finding::FolderUnreadable});
    return;
  }
  for (; status; status = find(folder, step, found)) {
    const std::string name = display_name(found.name);
    if (name == "." || name == "..") continue;
    DosPath path = folder;
    path.push_back(found.name);
    if (collect) check_entry(path, text + name, check);
    if (found.attributes & attr::kDirectory) {
      ++check.directories;
      check.directory_bytes += check.cluster_bytes;
      check_folder(path, text + name + "\\", check, collect);
    } else if (found.attributes & (attr::kHidden | attr::kSystem)) {
      ++check.hidden_files;
      check.hidden_bytes += allocated(found.size, check.cluster_bytes);
    } else {
      ++check.user_files;
      check.user_bytes += allocated(found.size, check.cluster_bytes);
    }
  }
}

// Entries inside a folder before the folder, so that each path still
// names its entry; returns how many were repaired.
uint32_t HostDrive::repair(std::vector<CheckFinding>& findings) {
  uint32_t repaired = 0;
  for (auto it = findings.rbegin(); it != findings.rend(); ++it) {
    if (it->kind == Finding::TooDeep || it->kind == Finding::FolderUnreadable)
      continue;
    auto host = host_path(path_of(it->path));
    if (!host) continue;
    const auto damage = damage_of(host.value);
    it->repaired = damage && repair_entry(host.value, *damage);
    repaired += it->repaired ? 1 : 0;
  }
  return repaired;
}

DiskCheck HostDrive::check(bool repair_too) {
  DiskCheck check;
  check.cluster_bytes = cluster_bytes(free_space());
  if (check.cluster_bytes == 0) check.cluster_bytes = kDisketteCluster;
  check_folder({}, "", check, true);
  // Repairs are made on diskettes only.
  if (repair_too && diskette_ && repair(check.findings) > 0) {
    // The figures are those of the disk as the repairs left it.
    DiskCheck after;
    after.cluster_bytes = check.cluster_bytes;
    check_folder({}, "", after, false);
    after.findings = std::move(check.findings);
    check = std::move(after);
  }
  take_figures(check);
  return check;
}

// The allocation units as the report gives them. A diskette that the host
// filled past its capacity is an error, with the excess. A fixed drive is
// a folder on a larger host disk: its total is what its files and folders
// take plus what is free, clamped as the free-space figures are, so that
// the report adds up.
void HostDrive::take_figures(DiskCheck& check) {
  const FreeSpace now = free_space();
  check.cluster_bytes = cluster_bytes(now);
  if (check.cluster_bytes == 0) return;
  check.total_clusters = now.total_clusters;
  check.free_clusters = now.available_clusters;
  if (diskette_) {
    const uint32_t used = used_clusters();
    if (used > kDisketteClusters)
      check.findings.push_back(
          {"", Finding::Overfull, false,
           uint64_t{used - kDisketteClusters} * kDisketteCluster});
    return;
  }
  const uint64_t in_use =
      (check.hidden_bytes + check.directory_bytes + check.user_bytes) /
      check.cluster_bytes;
  const uint64_t total =
      std::min<uint64_t>(in_use + now.available_clusters, kMostClusters);
  check.total_clusters = static_cast<uint32_t>(total);
  check.free_clusters = static_cast<uint32_t>(total - std::min(in_use, total));
  clamp_used_bytes(check, (total - check.free_clusters) * check.cluster_bytes);
}

// Files past the clamp cannot all be shown: the figures of what is in use
// are cut, user files first, so that they still add up to the total.
void HostDrive::clamp_used_bytes(DiskCheck& check, uint64_t room) {
  for (uint64_t* bytes :
       {&check.directory_bytes, &check.hidden_bytes, &check.user_bytes}) {
    *bytes = std::min(*bytes, room);
    room -= *bytes;
  }
}

}  // namespace dos
