#include "platform/dos/diskette.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/dos/dos_names.h"
#include "platform/dos/file_system.h"

namespace dos {
namespace fs = std::filesystem;
namespace {

// The host folder of a drive, or empty.
std::string drive_root(FileSystem& files, uint8_t drive) {
  if (!files.drive_exists(drive)) return {};
  const char root[] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
  auto host = files.host_path(root);
  return host ? host.value : std::string{};
}

// The host folder of a diskette drive, or empty.
std::string diskette_root(FileSystem& files, uint8_t drive) {
  return files.is_diskette(drive) ? drive_root(files, drive) : std::string{};
}

// Copies one entry with its rights and modification time; folders whole.
// A folder that cannot be listed fails the copy rather than arriving empty.
bool copy_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto status = fs::symlink_status(from, ec);
  if (ec) return false;
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to, ec);
    return !ec;
  }
  if (fs::is_directory(status)) {
    fs::create_directory(to, ec);
    if (ec) return false;
    bool all = true;
    fs::directory_iterator it(from, ec);
    if (ec) all = false;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      all = copy_entry(it->path(), to / it->path().filename()) && all;
    all = all && !ec;
    fs::permissions(to, status.permissions(), ec);
    fs::last_write_time(to, fs::last_write_time(from), ec);
    return all && !ec;
  }
  if (!fs::is_regular_file(status)) return true;  // fifos stay behind
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::last_write_time(to, fs::last_write_time(from), ec);
  fs::permissions(to, status.permissions(), ec);
  return !ec;
}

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

// A diskette folder the user may not change stands for a write-protected
// diskette; one not made yet is not.
bool write_protected(const std::string& root) {
  std::error_code ec;
  return fs::exists(root, ec) && access(root.c_str(), W_OK | X_OK) != 0;
}

// Whether a folder is the other or lies inside it.
bool holds(const fs::path& outer, const fs::path& inner) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end())
             .first == outer.end();
}

// A folder with its links resolved and no trailing separator; empty
// stays empty.
fs::path resolved(const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  fs::path root = fs::weakly_canonical(folder, ec);
  if (!root.has_filename() && root.has_relative_path())
    root = root.parent_path();
  return root;
}

}  // namespace

bool same_diskette(FileSystem& files, uint8_t first, uint8_t second) {
  if (first == second) return true;
  const fs::path one = resolved(diskette_root(files, first));
  const fs::path two = resolved(diskette_root(files, second));
  if (one.empty() || two.empty()) return false;
  return holds(one, two) || holds(two, one);
}

std::optional<uint8_t> drive_held(FileSystem& files, uint8_t drive) {
  const fs::path root = resolved(diskette_root(files, drive));
  if (root.empty()) return std::nullopt;
  for (uint8_t other = 0; other < 26; ++other) {
    if (other == drive) continue;
    const fs::path folder = resolved(drive_root(files, other));
    if (!folder.empty() && holds(root, folder)) return other;
  }
  return std::nullopt;
}

bool diskette_write_protected(FileSystem& files, uint8_t drive) {
  return write_protected(diskette_root(files, drive));
}

Status empty_diskette(FileSystem& files, uint8_t drive) {
  std::string root = diskette_root(files, drive);
  if (root.empty()) return Status{Error::InvalidDrive};
  if (write_protected(root)) return Status{Error::WriteProtect};
  if (drive_held(files, drive)) return Status{Error::AccessDenied};
  std::error_code ec;
  fs::create_directories(root, ec);
  bool all = true;
  fs::directory_iterator it(root, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code each;
    open_folders(it->path());
    // remove_all never follows a link, so nothing outside is touched.
    fs::remove_all(it->path(), each);
    all = all && !each;
  }
  return Status{all && !ec ? Error::None : Error::AccessDenied};
}

namespace {

// The two hidden system files and what they hold.
struct SystemFile {
  const char* name;
  const char* text;
};
constexpr SystemFile kSystemFiles[] = {
    {"VKBIOS.SYS", "Voskari system file: devices and start-up.\r\n"},
    {"VKDOS.SYS", "Voskari system file: the disk kernel.\r\n"},
};
constexpr uint32_t kCluster = 512;

uint32_t clusters_of(size_t bytes) {
  return static_cast<uint32_t>((bytes + kCluster - 1) / kCluster) * kCluster;
}

// Writes a whole file through DOS, so the diskette's capacity holds.
bool write_dos_file(FileSystem& files, const std::string& path,
                    const std::string& bytes) {
  auto created = files.create(path.c_str(), 0);
  if (!created) return false;
  auto written =
      created.value->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint16_t>(bytes.size()));
  return written && written.value == bytes.size();
}

// The interpreter on the diskette: a launcher of the one on Z:, quoted
// for the host's shell so that no path can change what it runs.
std::string interpreter_launcher(const std::string& host_interpreter) {
  std::string quoted = "'";
  for (char ch : host_interpreter)
    quoted += ch == '\'' ? "'\\''" : std::string(1, ch);
  quoted += "'";
  return "#!/bin/sh\nexec " + quoted + " \"$@\"\n";
}

}  // namespace

Result<uint32_t> transfer_system(FileSystem& files, uint8_t drive) {
  std::string root = diskette_root(files, drive);
  if (root.empty()) return Result<uint32_t>::fail(Error::InvalidDrive);
  if (write_protected(root)) return Result<uint32_t>::fail(Error::WriteProtect);
  auto interpreter = files.host_path("Z:\\COMMAND.COM");
  std::error_code missing;
  if (!interpreter || !fs::is_regular_file(interpreter.value, missing))
    return Result<uint32_t>::fail(Error::FileNotFound);
  std::string prefix = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  uint32_t used = 0;
  for (const SystemFile& file : kSystemFiles) {
    std::string path = prefix + file.name;
    files.set_system_file(path.c_str(), false);  // to be written again
    if (!write_dos_file(files, path, file.text) ||
        !files.set_system_file(path.c_str(), true))
      return Result<uint32_t>::fail(Error::DiskFull);
    used += clusters_of(std::char_traits<char>::length(file.text));
  }
  std::string launcher = interpreter_launcher(interpreter.value);
  std::string command = prefix + "COMMAND.COM";
  if (!write_dos_file(files, command, launcher))
    return Result<uint32_t>::fail(Error::DiskFull);
  if (auto host = files.host_path(command.c_str()); host) {
    std::error_code ec;
    fs::permissions(host.value, fs::perms::owner_exec | fs::perms::group_exec,
                    fs::perm_options::add, ec);
  }
  return Result<uint32_t>{used + clusters_of(launcher.size())};
}

Status copy_diskette(FileSystem& files, uint8_t source, uint8_t target) {
  std::string from = diskette_root(files, source);
  std::string to = diskette_root(files, target);
  if (from.empty() || to.empty()) return Status{Error::InvalidDrive};
  if (same_diskette(files, source, target)) return Status{Error::NotSameDevice};
  if (Status emptied = empty_diskette(files, target); !emptied) return emptied;
  std::error_code ec;
  fs::create_directories(from, ec);
  bool all = true;
  fs::directory_iterator it(from, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    all = copy_entry(it->path(), fs::path(to) / it->path().filename()) && all;
  return Status{all && !ec ? Error::None : Error::AccessDenied};
}

namespace {

// Which damage a host entry shows; the DOS name is what a search gave.
Damage damage_of(const fs::path& host, const std::string& dos_name) {
  std::error_code ec;
  auto link = fs::symlink_status(host, ec);
  if (fs::is_symlink(link)) {
    (void)fs::status(host, ec);  // a loop or a missing target fails here
    if (ec) return Damage::LostLink;
  }
  std::string host_name = host.filename().string();
  const std::string folded = ascii_upper(host_name);
  if (folded != dos_name) return Damage::NoDosName;
  bool folder = fs::is_directory(link);
  if (access(host.c_str(), folder ? (R_OK | X_OK) : R_OK) != 0)
    return Damage::Unreadable;
  return Damage::None;
}

bool repair(const fs::path& host, const std::string& dos_name, Damage damage) {
  std::error_code ec;
  if (damage == Damage::LostLink) return fs::remove(host, ec) && !ec;
  if (damage != Damage::NoDosName) return false;
  std::string lower;
  for (char ch : dos_name)
    lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  fs::path renamed = host.parent_path() / lower;
  if (fs::exists(fs::symlink_status(renamed, ec))) return false;
  fs::rename(host, renamed, ec);
  return !ec;
}

}  // namespace

EntryCheck check_entry(FileSystem& files, uint8_t drive, const char* path,
                       bool fix) {
  EntryCheck check;
  auto host = files.host_path(path);
  if (!host) return check;
  std::string text = path;
  std::string dos_name = text.substr(text.find_last_of(":\\") + 1);
  check.damage = damage_of(host.value, dos_name);
  if (fix && check.damage != Damage::None && files.is_diskette(drive))
    check.repaired = repair(host.value, dos_name, check.damage);
  return check;
}

}  // namespace dos
