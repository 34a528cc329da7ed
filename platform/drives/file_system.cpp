// The file services on DOS paths: each path is resolved to its drive and
// names, and the drive does the rest. The drive map, path parsing and
// the search record are parts of their own.
#include "platform/drives/file_system.h"

#include <algorithm>
#include <cstring>

#include "platform/drives/file_system_impl.h"

namespace dos {
namespace {

using FileResult = Result<std::shared_ptr<OpenFile>>;

// "C:\" before a path's names, and the longest file name with its
// backslash after them.
constexpr size_t kDriveRoom = 3;
constexpr size_t kFileNameRoom = 1 + 12;

// A folder DOS can use: not named as a device (DOS could reach it only by
// an alias), and with room for a file inside it: the file's whole path,
// drive included, within the path limit. The folder counts as resolved
// from the root, however its path was typed.
bool usable_folder(const DosPath& path) {
  if (path.empty() || device_named(display_name(path.back()).c_str()))
    return false;
  return kDriveRoom + dos_path_text(path).size() + kFileNameRoom <=
         size_t(kMaxPath);
}

}  // namespace

Status FileSystem::current_directory(uint8_t drive, char* out64) const {
  const uint8_t letter = impl_->letter_of(drive);
  if (!drive_exists(letter)) return Status{Error::InvalidDrive};
  const std::string text = dos_path_text(impl_->drives[letter].cwd);
  const size_t n = std::min<size_t>(text.size(), size_t(kMaxPath));
  std::memcpy(out64, text.data(), n);
  out64[n] = '\0';
  return {};
}

Status FileSystem::change_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  const auto& [letter, folder] = target.value;
  if (dos_path_text(folder).size() > size_t(kMaxPath) ||
      !impl_->drive(letter)->is_directory(folder))
    return Status{Error::PathNotFound};
  impl_->drives[letter].cwd = folder;
  return {};
}

FileResult FileSystem::open(const char* path, uint8_t access) {
  auto target = impl_->resolve(path);
  if (!target) return FileResult::fail(target.error);
  return impl_->drive(target.value.drive)->open(target.value.path, access);
}

FileResult FileSystem::create(const char* path, uint8_t attributes) {
  auto target = impl_->resolve(path);
  if (!target) return FileResult::fail(Error::PathNotFound);
  return impl_->drive(target.value.drive)
      ->create(target.value.path, attributes);
}

Status FileSystem::remove(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{target.error};
  return impl_->drive(target.value.drive)->remove(target.value.path);
}

Status FileSystem::rename(const char* old_path, const char* new_path) {
  auto from = impl_->resolve(old_path);
  if (!from) return Status{from.error};
  auto to = impl_->resolve(new_path);
  if (!to) return Status{Error::PathNotFound};
  if (from.value.drive != to.value.drive) return Status{Error::NotSameDevice};
  // A device name would leave the file reachable only by an alias.
  if (device_named(new_path)) return Status{Error::AccessDenied};
  return impl_->drive(from.value.drive)->rename(from.value.path, to.value.path);
}

Status FileSystem::make_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  if (!usable_folder(target.value.path)) return Status{Error::AccessDenied};
  return impl_->drive(target.value.drive)->make_directory(target.value.path);
}

Status FileSystem::remove_directory(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Status{Error::PathNotFound};
  const auto& [letter, folder] = target.value;
  if (folder.empty()) return Status{Error::AccessDenied};
  if (folder == impl_->drives[letter].cwd)
    return Status{Error::CurrentDirectory};
  return impl_->drive(letter)->remove_directory(folder);
}

Result<uint8_t> FileSystem::attributes(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Result<uint8_t>::fail(target.error);
  return impl_->drive(target.value.drive)->attributes(target.value.path);
}

FreeSpace FileSystem::free_space(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  return d ? d->free_space() : FreeSpace{};
}

Result<std::string> FileSystem::host_path(const char* path) {
  auto target = impl_->resolve(path);
  if (!target) return Result<std::string>::fail(target.error);
  return impl_->drive(target.value.drive)->host_path(target.value.path);
}

Result<std::string> FileSystem::volume_label(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Result<std::string>::fail(Error::InvalidDrive);
  return d->volume_label();
}

Status FileSystem::set_volume_label(uint8_t drive, const char* label) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Status{Error::InvalidDrive};
  return d->set_volume_label(label == nullptr ? "" : label);
}

Result<uint32_t> FileSystem::serial_number(uint8_t drive) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Result<uint32_t>::fail(Error::InvalidDrive);
  return d->serial_number();
}

Status FileSystem::set_serial_number(uint8_t drive, uint32_t serial) {
  Drive* d = impl_->drive(impl_->letter_of(drive));
  if (!d) return Status{Error::InvalidDrive};
  return d->set_serial_number(serial);
}

Status FileSystem::set_system_file(const char* path, bool system) {
  auto target = impl_->resolve(path);
  if (!target) return Status{target.error};
  return impl_->drive(target.value.drive)
      ->set_system_file(target.value.path, system);
}

}  // namespace dos
